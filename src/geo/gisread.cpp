// cityinfo-gisread: reads a GIS file from outside for the program, in a
// process of its own, so that a damaged or hostile file that makes GDAL
// crash or run away takes this process down and not the clerk's window.
// The program gives it limits (memory, processor time) and reads what it
// writes: one JSON object a line on standard output.
//
//   cityinfo-gisread raster FILE  -> {"width", "height", "geotransform": [6]
//                                     or null, "epsg", "gcps": [[col, row, x, y], ...], "gcpEpsg"}
//   cityinfo-gisread vector FILE  -> per layer {"layer", "epsg", "fields": [...]},
//                                     then per feature {"v": [values], "g": [x, y] or null, "t": type}
//   cityinfo-gisread crs TEXT     -> {"epsg"}: a WKT or PROJ text (a .prj file's) identified
//
// Exit status 0 when the file was read, 1 with a line on standard error
// when it could not be.

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <cpl_conv.h>
#include <cpl_error.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void jsonString(std::string &out, const char *s)
{
    out += '"';
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s ? s : ""); *p; ++p) {
        switch (*p) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (*p < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", *p);
                out += buf;
            } else {
                out += char(*p);
            }
        }
    }
    out += '"';
}

void jsonNumber(std::string &out, double v)
{
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out += buf;
}

void emit(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// The EPSG code a system is identified as; 0 when none.
int epsgOf(OGRSpatialReferenceH srs)
{
    if (!srs)
        return 0;
    OGRSpatialReferenceH copy = OSRClone(srs);
    int code = 0;
    const char *auth = OSRGetAuthorityName(copy, nullptr);
    if (!auth || std::strcmp(auth, "EPSG") != 0)
        OSRAutoIdentifyEPSG(copy);
    auth = OSRGetAuthorityName(copy, nullptr);
    const char *id = OSRGetAuthorityCode(copy, nullptr);
    if (auth && id && std::strcmp(auth, "EPSG") == 0)
        code = std::atoi(id);
    if (!code) {
        // A definition that matches one EPSG system closely (an ESRI .prj).
        int count = 0;
        int *confidence = nullptr;
        OGRSpatialReferenceH *matches = OSRFindMatches(srs, nullptr, &count, &confidence);
        if (matches && count > 0 && confidence[0] >= 90) {
            const char *a = OSRGetAuthorityName(matches[0], nullptr);
            const char *c = OSRGetAuthorityCode(matches[0], nullptr);
            if (a && c && std::strcmp(a, "EPSG") == 0)
                code = std::atoi(c);
        }
        OSRFreeSRSArray(matches);
        CPLFree(confidence);
    }
    OSRDestroySpatialReference(copy);
    return code;
}

int epsgOfText(const char *text)
{
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    int code = 0;
    if (OSRSetFromUserInput(srs, text) == OGRERR_NONE)
        code = epsgOf(srs);
    OSRDestroySpatialReference(srs);
    return code;
}

int raster(const char *path)
{
    GDALAllRegister();
    // GeoTIFF alone: the map pictures that carry their place.
    static const char *const drivers[] = {"GTiff", nullptr};
    GDALDatasetH ds = GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!ds) {
        std::fprintf(stderr, "%s\n", CPLGetLastErrorMsg());
        return 1;
    }
    std::string line = "{\"width\":" + std::to_string(GDALGetRasterXSize(ds)) +
                       ",\"height\":" + std::to_string(GDALGetRasterYSize(ds)) + ",\"geotransform\":";
    double t[6];
    const char *wkt = GDALGetProjectionRef(ds);
    if (GDALGetGeoTransform(ds, t) == CE_None && wkt && *wkt) {
        line += '[';
        for (int i = 0; i < 6; ++i) {
            if (i)
                line += ',';
            jsonNumber(line, t[i]);
        }
        line += ']';
    } else {
        line += "null";
    }
    line += ",\"epsg\":" + std::to_string(wkt && *wkt ? epsgOfText(wkt) : 0);
    line += ",\"gcps\":[";
    const int n = GDALGetGCPCount(ds);
    const GDAL_GCP *gcps = GDALGetGCPs(ds);
    for (int i = 0; i < n && gcps; ++i) {
        if (i)
            line += ',';
        line += '[';
        jsonNumber(line, gcps[i].dfGCPPixel);
        line += ',';
        jsonNumber(line, gcps[i].dfGCPLine);
        line += ',';
        jsonNumber(line, gcps[i].dfGCPX);
        line += ',';
        jsonNumber(line, gcps[i].dfGCPY);
        line += ']';
    }
    const char *gcpWkt = GDALGetGCPProjection(ds);
    line += "],\"gcpEpsg\":" + std::to_string(n > 0 && gcpWkt && *gcpWkt ? epsgOfText(gcpWkt) : 0) + '}';
    emit(line);
    GDALClose(ds);
    return 0;
}

void field(std::string &line, OGRFeatureH f, int i, OGRFieldType type)
{
    if (!OGR_F_IsFieldSetAndNotNull(f, i)) {
        line += "null";
        return;
    }
    switch (type) {
    case OFTInteger:
    case OFTInteger64:
        line += std::to_string(OGR_F_GetFieldAsInteger64(f, i));
        break;
    case OFTReal:
        jsonNumber(line, OGR_F_GetFieldAsDouble(f, i));
        break;
    default:
        jsonString(line, OGR_F_GetFieldAsString(f, i));
    }
}

int vector(const char *path)
{
    GDALAllRegister();
    // The formats the import takes, and no other driver.
    static const char *const drivers[] = {"GPKG", "GeoJSON", "KML", "LIBKML", "ESRI Shapefile", "GPX", nullptr};
    GDALDatasetH ds = GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!ds) {
        std::fprintf(stderr, "%s\n", CPLGetLastErrorMsg());
        return 1;
    }
    for (int l = 0; l < GDALDatasetGetLayerCount(ds); ++l) {
        OGRLayerH layer = GDALDatasetGetLayer(ds, l);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        const int fields = OGR_FD_GetFieldCount(defn);
        std::string head = "{\"layer\":";
        jsonString(head, OGR_L_GetName(layer));
        head += ",\"epsg\":" + std::to_string(epsgOf(OGR_L_GetSpatialRef(layer))) + ",\"fields\":[";
        for (int i = 0; i < fields; ++i) {
            if (i)
                head += ',';
            jsonString(head, OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
        }
        head += "]}";
        emit(head);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            std::string line = "{\"v\":[";
            for (int i = 0; i < fields; ++i) {
                if (i)
                    line += ',';
                field(line, f, i, OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, i)));
            }
            line += "],\"g\":";
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            const OGRwkbGeometryType type = g ? wkbFlatten(OGR_G_GetGeometryType(g)) : wkbNone;
            if (type == wkbPoint && !OGR_G_IsEmpty(g)) {
                line += '[';
                jsonNumber(line, OGR_G_GetX(g, 0));
                line += ',';
                jsonNumber(line, OGR_G_GetY(g, 0));
                line += ']';
            } else {
                line += "null";
            }
            line += ",\"t\":";
            jsonString(line, g ? OGRGeometryTypeToName(type) : "");
            line += '}';
            emit(line);
            OGR_F_Destroy(f);
        }
    }
    GDALClose(ds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cityinfo-gisread raster|vector FILE | crs TEXT\n");
        return 2;
    }
    // Nothing from the network, however a file names it.
    CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", "none");
    CPLSetErrorHandler(CPLQuietErrorHandler);
    const std::string mode = argv[1];
    const std::string path = argv[2];
    // Only local files: a name that GDAL would read as a network or
    // archive address is refused.
    if (mode != "crs" && path.rfind("/vsi", 0) == 0) {
        std::fprintf(stderr, "not a local file\n");
        return 1;
    }
    if (mode == "raster")
        return raster(argv[2]);
    if (mode == "vector")
        return vector(argv[2]);
    if (mode == "crs") {
        std::string line = "{\"epsg\":" + std::to_string(epsgOfText(argv[2])) + "}";
        emit(line);
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
