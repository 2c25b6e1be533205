/*
 * Writes layers of map points to GIS files through GDAL. writeGis lets targetsOf decide which
 * layers go into which file, then one Writer creates each file in a temporary folder, sending
 * every feature through addPoint, which converts its place and counts it in step. GeoPackage, KML
 * and Shapefile keep a layer per GisLayer (writeLayer); GeoJSON and GPX put all categories into
 * one (writeMerged). Only when every dataset is closed without error are the files renamed into
 * the target folder. filesOf names both the staged and the final files, so the naming rules have
 * to stay in one place.
 */
#include "GisWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace geo {

// Only what follows the last dot counts: map.shp gives Shapefile, map.shp.zip gives nullopt.
std::optional<GisFormat> gisFormatOf(const QString &path)
{
    const QString s = QFileInfo(path).suffix().toLower();
    if (s == QStringLiteral("gpkg"))
        return GisFormat::GeoPackage;
    if (s == QStringLiteral("geojson"))
        return GisFormat::GeoJson;
    if (s == QStringLiteral("kml"))
        return GisFormat::Kml;
    if (s == QStringLiteral("shp"))
        return GisFormat::Shapefile;
    if (s == QStringLiteral("gpx"))
        return GisFormat::Gpx;
    return std::nullopt;
}

// The result has one name for each input, in the same order, so writeLayer can go on using the
// position in it as the index of the value.
QStringList shapefileFieldNames(const QStringList &names)
{
    const auto cut = [](const QString &name, int bytes) {
        QString out;
        for (const QChar &c : name) {
            // Measured in UTF-8 bytes, not in characters: of 人口分布 the first three make 9 bytes and
            // the fourth would make 12, so the cut ends at 人口分.
            if ((out + c).toUtf8().size() > bytes)
                break;
            out += c;
        }
        return out;
    };
    QStringList out;
    QSet<QString> taken;
    for (const QString &name : names) {
        QString n = cut(name, 10);
        // Names are compared without letter case, so Name and name become Name and name1. The
        // number counts towards the 10 bytes: 人口分1 is just 10, but with the two digits of 10 only
        // 8 bytes are left for the text, which gives 人口10.
        for (int i = 1; taken.contains(n.toLower()); ++i) {
            const QString number = QString::number(i);
            n = cut(name, 10 - int(number.size())) + number;
        }
        taken.insert(n.toLower());
        out << n;
    }
    return out;
}

namespace {

// Drops only the last extension, so city.2.kml gives city.2. The KML's icon folder and the
// shapefiles are named from this.
QString baseOf(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

// Leaves out the layer of every item, which has an empty key and would write each item a second
// time. The pointers lead into `layers`, which must stay unchanged while they are in use.
QList<const GisLayer *> categoryLayers(const std::vector<GisLayer> &layers)
{
    QList<const GisLayer *> out;
    for (const GisLayer &l : layers)
        if (!l.categoryKey.isEmpty())
            out << &l;
    return out;
}

// One dataset to create. The name has no folder, so the same target serves for the temporary
// folder and for the final one.
struct Target
{
    QString name;               // the file's name in the folder
    QList<const GisLayer *> layers;
};

// What goes into which file.
QList<Target> targetsOf(const QString &path, GisFormat format, const std::vector<GisLayer> &layers)
{
    const QString file = QFileInfo(path).fileName();
    QList<Target> out;
    switch (format) {
    case GisFormat::GeoPackage: {
        Target t{file, {}};
        for (const GisLayer &l : layers)
            t.layers << &l;
        out << t;
        break;
    }
    case GisFormat::GeoJson:
    case GisFormat::Kml:
    case GisFormat::Gpx:
        out << Target{file, categoryLayers(layers)};
        break;
    case GisFormat::Shapefile:
        // Each category becomes a dataset of its own: exporting to map.shp with the category 酒店宾馆
        // makes map_酒店宾馆.shp and no map.shp.
        for (const GisLayer *l : categoryLayers(layers))
            out << Target{baseOf(path) + QLatin1Char('_') + l->name + QStringLiteral(".shp"), {l}};
        break;
    }
    return out;
}

// Expects a name that ends in the four characters .shp, as targetsOf makes it. Not all of these
// files need to exist after writing; writeGis passes over those that do not.
QStringList shapefileSiblings(const QString &shp)
{
    const QString base = shp.chopped(4);
    return {shp, base + QStringLiteral(".shx"), base + QStringLiteral(".dbf"), base + QStringLiteral(".prj"),
            base + QStringLiteral(".cpg")};
}

// GDAL keeps one last message for each thread and later calls may replace it, so take it right
// after the call that failed.
QString lastError()
{
    return QString::fromUtf8(CPLGetLastErrorMsg());
}

// One dataset being written; closed (and flushed) when it goes.
struct Dataset
{
    GDALDatasetH ds = nullptr;
    ~Dataset()
    {
        if (ds)
            GDALClose(ds);
    }
    // Many drivers write their last data only on closing, so a full disk may show up first here.
    // Old errors are cleared beforehand so that only those of closing count, and warnings pass.
    // Setting `ds` to null keeps the destructor from closing it again; the destructor serves the
    // early returns, where the result no longer matters.
    bool close()
    {
        CPLErrorReset();
        GDALClose(ds);
        ds = nullptr;
        return CPLGetLastErrorType() < CE_Failure;
    }
};

struct Srs
{
    OGRSpatialReferenceH h = OSRNewSpatialReference(nullptr);
    explicit Srs(int epsg)
    {
        OSRImportFromEPSG(h, epsg);
        // EPSG defines systems such as 4326 and 4490 with latitude first. This order makes x the
        // longitude, as addPoint sets it; without it GDAL could swap the two in the written file.
        OSRSetAxisMappingStrategy(h, OAMS_TRADITIONAL_GIS_ORDER);
    }
    // Drops only this reference: a layer that still holds the system keeps it alive.
    ~Srs() { OSRRelease(h); }
};

const char *driverOf(GisFormat f)
{
    switch (f) {
    case GisFormat::GeoPackage:
        return "GPKG";
    case GisFormat::GeoJson:
        return "GeoJSON";
    case GisFormat::Kml:
        // The FOLDER option and the icon styles that writeLayer sets are meant for LIBKML, not for
        // GDAL's simpler KML driver. A GDAL built without it makes Writer::write report the
        // missing driver.
        return "LIBKML";
    case GisFormat::Shapefile:
        return "ESRI Shapefile";
    case GisFormat::Gpx:
        return "GPX";
    }
    return "";
}

int epsgFor(GisFormat f, const GeoFrame &frame)
{
    // GeoJSON (RFC 7946), KML and GPX speak WGS 84.
    return f == GisFormat::GeoPackage || f == GisFormat::Shapefile ? frame.displayEpsg() : kWgs84;
}

// One Writer serves all the files of an export, so that the count and the cancelling run across
// them. It keeps a reference to the frame, which must outlive it.
class Writer
{
public:
    Writer(GisFormat format, const GeoFrame &frame, const std::function<bool(qint64)> &progress, const QString &base)
        : m_format(format), m_frame(frame), m_progress(progress), m_base(base), m_epsg(epsgFor(format, frame))
    {
    }

    // On false, `r` holds either an error or the cancelled mark, and a partly written file may
    // remain in the temporary folder.
    bool write(const QString &file, const QList<const GisLayer *> &layers, GisWriteResult *r)
    {
        GDALDriverH driver = GDALGetDriverByName(driverOf(m_format));
        if (!driver)
            return fail(r, QStringLiteral("GDAL 没有 %1 驱动").arg(QString::fromLatin1(driverOf(m_format))));
        CPLErrorReset();
        Dataset d;
        d.ds = GDALCreate(driver, file.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        if (!d.ds)
            return fail(r, lastError());
        // The system declared in the file and the one place() converts to both come from m_epsg;
        // they must stay the same, or the points would lie in another system than the file says.
        const Srs srs(m_epsg);
        const bool single = m_format == GisFormat::GeoJson || m_format == GisFormat::Gpx;
        if (single) {
            if (!writeMerged(d.ds, srs.h, layers, r))
                return false;
        } else {
            // A GeoPackage is one SQLite file: all its layers in one transaction.
            const bool transaction = m_format == GisFormat::GeoPackage;
            // FALSE asks for a real transaction only and refuses one that GDAL would have to
            // emulate.
            if (transaction && GDALDatasetStartTransaction(d.ds, FALSE) != OGRERR_NONE)
                return fail(r, lastError());
            for (const GisLayer *l : layers)
                if (!writeLayer(d.ds, srs.h, *l, r)) {
                    if (transaction)
                        GDALDatasetRollbackTransaction(d.ds);
                    return false;
                }
            if (transaction && GDALDatasetCommitTransaction(d.ds) != OGRERR_NONE)
                return fail(r, lastError());
        }
        // Closed here and not left to the destructor, which could not report a failure.
        if (!d.close())
            return fail(r, lastError());
        return true;
    }

    bool cancelled() const { return m_cancelled; }

private:
    bool fail(GisWriteResult *r, const QString &why)
    {
        r->error = why.isEmpty() ? QStringLiteral("GDAL 没有写成文件") : why;
        return false;
    }

    std::optional<QPointF> place(const QPointF &twips) const
    {
        return m_frame.lonLatOfTwipsIn(twips, m_epsg);
    }

    // Counts on across layers and files and asks `progress` at each full thousand: 2500 features
    // call it at 1000 and 2000, and fewer than 1000 never do. With two shapefiles of 600 features
    // each, the call comes during the second. Cancelling leaves the error text empty, which is why
    // writeGis looks at `cancelled` before it adds a file name to the error.
    bool step(GisWriteResult *r)
    {
        ++r->features;
        if (m_progress && r->features % 1000 == 0 && !m_progress(r->features)) {
            m_cancelled = true;
            r->cancelled = true;
            return false;
        }
        return true;
    }

    // A null value is written as an explicit null, not as 0 or empty text.
    bool setValue(OGRFeatureH f, int index, const QVariant &v, bool integer)
    {
        if (v.isNull())
            OGR_F_SetFieldNull(f, index);
        else if (integer)
            OGR_F_SetFieldInteger64(f, index, v.toLongLong());
        else
            OGR_F_SetFieldString(f, index, v.toString().toUtf8().constData());
        return true;
    }

    // A place that cannot be converted ends the whole export, so no item is dropped silently. The
    // feature stays the caller's to destroy.
    bool addPoint(OGRLayerH layer, OGRFeatureH f, const QPointF &twips, GisWriteResult *r)
    {
        const auto p = place(twips);
        if (!p)
            return fail(r, QStringLiteral("一个图标的位置不能换算成经纬度"));
        OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(g, 0, p->x(), p->y());
        // Hands the geometry over to the feature, which frees it; destroying it here as well would
        // free it twice.
        OGR_F_SetGeometryDirectly(f, g);
        if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE)
            return fail(r, lastError());
        return step(r);
    }

    bool writeLayer(GDALDatasetH ds, OGRSpatialReferenceH srs, const GisLayer &l, GisWriteResult *r)
    {
        char **options = nullptr;
        if (m_format == GisFormat::Shapefile)
            options = CSLSetNameValue(options, "ENCODING", "UTF-8");
        if (m_format == GisFormat::Kml)
            options = CSLSetNameValue(options, "FOLDER", "YES");
        // A shapefile gets its name from the dataset's path, so the layer's caption is not needed
        // there. A layer without a caption is called items.
        const QByteArray layerName = m_format == GisFormat::Shapefile ? QByteArray() : l.name.toUtf8();
        OGRLayerH layer = GDALDatasetCreateLayer(ds, layerName.isEmpty() ? "items" : layerName.constData(), srs,
                                                 wkbPoint, options);
        CSLDestroy(options);
        if (!layer)
            return fail(r, lastError());
        QStringList names = l.fields;
        if (m_format == GisFormat::Shapefile)
            names = shapefileFieldNames(names);
        const int nameField = l.nameField;
        int kmlName = -1;
        if (m_format == GisFormat::Kml) {
            // Created before the record's fields so that it has index 0, where the feature loop
            // below writes the name.
            OGRFieldDefnH d = OGR_Fld_Create("name", OFTString);
            OGR_L_CreateField(layer, d, TRUE);
            OGR_Fld_Destroy(d);
            kmlName = 0;
        }
        for (int i = 0; i < names.size(); ++i) {
            OGRFieldDefnH d = OGR_Fld_Create(names[i].toUtf8().constData(), l.integer.value(i) ? OFTInteger64 : OFTString);
            const OGRErr e = OGR_L_CreateField(layer, d, TRUE);
            OGR_Fld_Destroy(d);
            if (e != OGRERR_NONE)
                return fail(r, lastError());
        }
        // The path is relative to the .kml file, for example map_icons/usrHotel.png, and must
        // match the icon names made in filesOf and writeGis.
        const QByteArray style = QStringLiteral("SYMBOL(id:\"%1_icons/%2.png\")").arg(m_base, l.categoryKey).toUtf8();
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        // KML's extra name field moves the record's fields along by one: value 3 goes to field 4
        // there, and to field 3 in the other formats.
        const int offset = kmlName >= 0 ? 1 : 0;
        for (const GisFeature &feature : l.features) {
            OGRFeatureH f = OGR_F_Create(defn);
            // value(i) gives an empty QVariant past the end of the list, so a record with too few
            // values gets nulls in the remaining fields.
            for (int i = 0; i < names.size(); ++i)
                setValue(f, i + offset, feature.values.value(i), l.integer.value(i));
            if (kmlName >= 0) {
                if (nameField >= 0)
                    setValue(f, 0, feature.values.value(nameField), false);
                OGR_F_SetStyleString(f, style.constData());
            }
            // The result is kept first so that the feature is destroyed on failure and cancelling
            // too.
            const bool ok = addPoint(layer, f, feature.twips, r);
            OGR_F_Destroy(f);
            if (!ok)
                return false;
        }
        return true;
    }

    // GeoJSON and GPX: every category in one layer, its caption in a field.
    bool writeMerged(GDALDatasetH ds, OGRSpatialReferenceH srs, const QList<const GisLayer *> &layers,
                     GisWriteResult *r)
    {
        char **options = nullptr;
        if (m_format == GisFormat::GeoJson) {
            options = CSLSetNameValue(options, "RFC7946", "YES");
            // A millimetre at the equator; RFC 7946 leaves the precision to the writer.
            options = CSLSetNameValue(options, "COORDINATE_PRECISION", "8");
            options = CSLSetNameValue(options, "WRITE_NAME", "NO");
        }
        const bool gpx = m_format == GisFormat::Gpx;
        OGRLayerH layer = GDALDatasetCreateLayer(ds, gpx ? "waypoints" : "cityinfo", srs, wkbPoint, options);
        CSLDestroy(options);
        if (!layer)
            return fail(r, lastError());
        // GPX has its own fields: name, the category as the type, the
        // record's fields as the waypoint's extensions.
        QStringList fields;
        if (gpx)
            fields << QStringLiteral("name") << QStringLiteral("type");
        else
            fields << QStringLiteral("category");
        // Collects the fields of all layers in order of first appearance, each name once. For
        // GeoJSON, layers with 编号, 名称 and 编号, 电话 give category, 编号, 名称, 电话. GPX leaves out the
        // field that names the item, because its value goes into name.
        for (const GisLayer *l : layers)
            for (int i = 0; i < l->fields.size(); ++i)
                if (!fields.contains(l->fields[i]) && !(gpx && i == l->nameField))
                    fields << l->fields[i];
        if (!gpx) {
            for (const QString &f : std::as_const(fields)) {
                // A merged column can have only one type for all layers, so the field's name
                // decides it here, not a layer's `integer` list.
                OGRFieldDefnH d = OGR_Fld_Create(f.toUtf8().constData(),
                                                 f == QStringLiteral("编号") ? OFTInteger64 : OFTString);
                const OGRErr e = OGR_L_CreateField(layer, d, TRUE);
                OGR_Fld_Destroy(d);
                if (e != OGRERR_NONE)
                    return fail(r, lastError());
            }
        } else {
            for (const QString &f : fields.mid(2)) {
                OGRFieldDefnH d = OGR_Fld_Create(f.toUtf8().constData(), OFTString);
                OGR_L_CreateField(layer, d, TRUE);
                OGR_Fld_Destroy(d);
            }
        }
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        // Indexes are asked from the layer because a GPX layer brings fields of its own, so a
        // position in `fields` is not a position in the layer.
        const auto at = [&](const QString &f) { return OGR_FD_GetFieldIndex(defn, f.toUtf8().constData()); };
        const int nameAt = at(QStringLiteral("name"));
        const int typeAt = at(gpx ? QStringLiteral("type") : QStringLiteral("category"));
        for (const GisLayer *l : layers) {
            // Entry i is the column for value i of this layer's records, looked up once per layer
            // and not for every feature.
            QList<int> indexes;
            for (int i = 0; i < l->fields.size(); ++i)
                indexes << (gpx && i == l->nameField ? nameAt : at(l->fields[i]));
            const QByteArray caption = l->name.toUtf8();
            for (const GisFeature &feature : l->features) {
                OGRFeatureH f = OGR_F_Create(defn);
                OGR_F_SetFieldString(f, typeAt, caption.constData());
                for (int i = 0; i < indexes.size(); ++i)
                    if (indexes[i] >= 0)
                        setValue(f, indexes[i], feature.values.value(i),
                                 !gpx && l->integer.value(i));
                const bool ok = addPoint(layer, f, feature.twips, r);
                OGR_F_Destroy(f);
                if (!ok)
                    return false;
            }
        }
        return true;
    }

    GisFormat m_format;
    const GeoFrame &m_frame;
    std::function<bool(qint64)> m_progress;
    QString m_base;
    int m_epsg;
    bool m_cancelled = false;
};

// Called with the temporary and with the final folder. Both lists must come out equally long and
// in the same order, because writeGis pairs them by index.
QStringList filesOf(const QString &folder, GisFormat format, const Target &t, const QString &base,
                    const QList<const GisLayer *> &layers)
{
    const QString main = QDir(folder).filePath(t.name);
    if (format == GisFormat::Shapefile)
        return shapefileSiblings(main);
    QStringList files{main};
    if (format == GisFormat::Kml)
        for (const GisLayer *l : layers)
            files << QDir(folder).filePath(base + QStringLiteral("_icons/") + l->categoryKey + QStringLiteral(".png"));
    return files;
}

} // namespace

// Uses the same targetsOf and filesOf as writeGis, so the names agree. For a shapefile it lists
// all five parts, even one the driver may not write.
QStringList gisFileNames(const QString &path, GisFormat format, const std::vector<GisLayer> &layers)
{
    const QString folder = QFileInfo(path).absolutePath();
    QStringList out;
    for (const Target &t : targetsOf(path, format, layers))
        out << filesOf(folder, format, t, baseOf(path), t.layers);
    return out;
}

GisWriteResult writeGis(const QString &path, GisFormat format, const std::vector<GisLayer> &layers,
                        const GeoFrame &frame, const std::function<bool(qint64)> &progress)
{
    GisWriteResult r;
    GDALAllRegister();
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Beside the target, so that putting the files in place is a rename.
    QTemporaryDir aside(QDir(folder).filePath(QStringLiteral(".cityinfo-export-XXXXXX")));
    // The temporary folder deletes itself with its contents when `aside` goes out of scope, so
    // each early return below also clears the staged files away.
    if (!aside.isValid()) {
        r.error = QStringLiteral("不能在 %1 中写文件: %2").arg(QDir::toNativeSeparators(folder), aside.errorString());
        return r;
    }
    const QString base = baseOf(path);
    Writer writer(format, frame, progress, base);
    const QList<Target> targets = targetsOf(path, format, layers);
    for (const Target &t : targets) {
        if (!writer.write(aside.filePath(t.name), t.layers, &r)) {
            if (!r.cancelled)
                r.error = QStringLiteral("%1: %2").arg(t.name, r.error);
            return r;
        }
    }
    QStringList staged, finals;
    for (const Target &t : targets) {
        staged << filesOf(aside.path(), format, t, base, t.layers);
        finals << filesOf(folder, format, t, base, t.layers);
    }
    if (format == GisFormat::Kml) {
        QDir(aside.path()).mkpath(base + QStringLiteral("_icons"));
        // A KML export has exactly one target, so the first one holds all the categories.
        for (const GisLayer *l : targets.value(0).layers)
            if (!l->icon.save(QDir(aside.path()).filePath(base + QStringLiteral("_icons/") + l->categoryKey +
                                                           QStringLiteral(".png")))) {
                r.error = QStringLiteral("图标文件写不成");
                return r;
            }
        // rename() does not create folders, so the icon folder must exist before the loop. This is
        // the first change made in the target folder apart from the temporary one.
        QDir(folder).mkpath(base + QStringLiteral("_icons"));
    }
    for (qsizetype i = 0; i < staged.size(); ++i) {
        if (!QFileInfo::exists(staged[i]))
            continue; // a shapefile part the driver did not need
        // rename() replaces the old file in one step.
        if (std::rename(QFile::encodeName(staged[i]).constData(), QFile::encodeName(finals[i]).constData()) != 0) {
            r.error = QStringLiteral("%1 没有放到位: %2").arg(QDir::toNativeSeparators(finals[i]),
                                                           QString::fromLocal8Bit(std::strerror(errno)));
            return r;
        }
        // Added only after its rename, so if a later file fails, the list still names those
        // already in place.
        r.files << finals[i];
    }
    r.ok = true;
    return r;
}

} // namespace geo
