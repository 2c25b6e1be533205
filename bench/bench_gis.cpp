// GIS formats over 100,000 items (10,000 per category, each with a record):
// the export to GeoPackage and to GeoJSON against OGR writing the same
// points and fields in one transaction, and the import of the GeoJSON file
// against OGR reading it plus the same rows inserted in one transaction,
// all in the same run.

#include "BenchSupport.h"
#include "db/Session.h"

#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "db/Connection.h"
#include "exchange/ExportTables.h"
#include "exchange/GisExchange.h"
#include "exchange/ImportPlan.h"
#include "geo/GeorefStore.h"
#include "geo/GisWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace {

// The environment variable overrides the count only when it reads as a positive whole number.
// Unset, zero, negative or unreadable values all give 10,000. The import check in main expects ten
// times this number of items, so a value of 200 means 2,000 placed items.
const int kPerCategory = qEnvironmentVariableIntValue("BENCH_GIS_PER_CATEGORY") > 0
                             ? qEnvironmentVariableIntValue("BENCH_GIS_PER_CATEGORY")
                             : 10000;

// Three control points settle an affine fit exactly: it has six unknowns, and a point gives two
// equations. Going 8,000 across adds 16,000 to the easting (571000 to 587000), and going 6,000
// down takes 12,000 off the northing (2772000 to 2760000), because picture y grows downwards. main
// builds its frame from the same function that fill stores in the databases, so the two agree.
geo::Georeference kunming()
{
    std::vector<geo::ControlPoint> pts;
    for (const QPointF &p : {QPointF(0, 0), QPointF(8000, 0), QPointF(0, 6000)})
        pts.push_back({p, {571000 + 2 * p.x(), 2772000 - 2 * p.y()}, true});
    return *geo::makeGeoreference(geo::Method::Affine, 4543, geo::kCgcs2000, pts, QPointF(1125, 135), QSize(8000, 6000),
                                  nullptr);
}

// Makes a database with the georeference and the extras in place. With items false it stops there,
// which gives the import and its floor empty tables to insert into; with items true it goes on to
// the map items and their records. The first statement that fails ends the filling with false.
bool fill(const QString &path, bool items)
{
    return bench::fillDatabase(path, [items](QSqlDatabase &db) {
        QString why;
        // The tables as the program has them, with the triggers of several
        // clerks, so that the floor's inserts do what the import's do.
        if (!geo::writeGeoreference(db, kunming(), &why) || !db::ensureMapExtras(db, &why))
            return false;
        if (!items)
            return true;
        QSqlQuery map(db);
        map.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"));
        for (const data::Category &c : data::categories()) {
            // Table and column names cannot be bound as values, so the statement is built and
            // prepared anew for a category, then reused for its rows.
            QSqlQuery record(db);
            record.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                               .arg(data::bracketed(c.caption), data::bracketed(c.nameColumn),
                                    data::bracketed(c.columns.value(2))));
            for (int i = 1; i <= kPerCategory; ++i) {
                // The same name goes into tblMap and into the category's table, which is what
                // pairs an item with its record.
                const QString name = QStringLiteral("%1第%2号").arg(c.caption).arg(i);
                map.addBindValue(data::ctlName(c.key, i));
                map.addBindValue(name);
                // On the picture (its corner at 1125, 135 twips).
                map.addBindValue(1200.0 + (i * 53 + c.paletteTop) % 88000);
                // The third and fourth values are top and left. The remainder keeps left between
                // 1200 and 89199: i = 2000 gives 1200 + 74000 = 75200, and i = 3000 wraps to 1200
                // + 23000 = 24200. As 37 shares no factor with 88000, no left repeats within the
                // default 10,000 items of a category.
                map.addBindValue(1200.0 + (i * 37) % 88000);
                record.addBindValue(name);
                record.addBindValue(QStringLiteral("0871-%1").arg(6000000 + i));
                if (!map.exec() || !record.exec())
                    return false;
            }
        }
        return true;
    });
}

struct Prepared
{
    std::vector<geo::GisLayer> layers;
    // Indexed in step with layers and their features, so it must be worked out again whenever the
    // layers or the target coordinate system change.
    std::vector<std::vector<QPointF>> lonLat; // per layer, per feature
};

// The floor of a write: the same layers, fields, values and points (their
// coordinates worked out beforehand) written by OGR in one transaction.
double ogrWrite(const QString &file, const char *driverName, const Prepared &p, bool oneLayer, int epsg)
{
    // Creating the dataset and closing it both count in the time, as the export has to do both as
    // well.
    return bench::msOf([&] {
        GDALDriverH driver = GDALGetDriverByName(driverName);
        GDALDatasetH ds = GDALCreate(driver, file.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, epsg);
        // Makes x the longitude and y the latitude. Without it GDAL 3 follows the axis order of
        // the EPSG definition, which puts latitude first for geographic systems, and the points
        // below would be swapped.
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
        // FALSE asks for no emulated transaction: a driver that has none refuses the call and the
        // writing goes on without one. For GeoPackage it saves a commit per feature.
        GDALDatasetStartTransaction(ds, FALSE);
        OGRLayerH layer = nullptr;
        for (size_t l = 0; l < p.layers.size(); ++l) {
            const geo::GisLayer &gl = p.layers[l];
            if (oneLayer && gl.categoryKey.isEmpty())
                continue;
            // With oneLayer the layer is made once, at the first category, and later categories
            // append to it; otherwise each pass makes its own.
            if (!layer || !oneLayer) {
                // The layer options the export gives GeoJSON (RFC 7946).
                char **options = nullptr;
                if (oneLayer) {
                    options = CSLSetNameValue(options, "RFC7946", "YES");
                    options = CSLSetNameValue(options, "COORDINATE_PRECISION", "8");
                    options = CSLSetNameValue(options, "WRITE_NAME", "NO");
                }
                layer = GDALDatasetCreateLayer(ds, gl.name.toUtf8().constData(), srs, wkbPoint, options);
                // The driver has read the options by now, so the list is freed here. It is still
                // null when oneLayer is false, which CSLDestroy accepts.
                CSLDestroy(options);
                // One layer of every category has the fields of all of them.
                QStringList fields;
                // With oneLayer this gathers the fields of the layers that have a category key;
                // otherwise the address comparison picks just the current layer. A field name that
                // several categories share is created once.
                for (const geo::GisLayer &other : p.layers)
                    if (oneLayer ? !other.categoryKey.isEmpty() : &other == &gl)
                        for (const QString &f : other.fields)
                            if (!fields.contains(f))
                                fields << f;
                // Placed first so that its index is 0, which the feature loop relies on when it
                // sets the category.
                if (oneLayer)
                    fields.prepend(QStringLiteral("category"));
                for (const QString &f : fields) {
                    OGRFieldDefnH d = OGR_Fld_Create(f.toUtf8().constData(), OFTString);
                    // The layer keeps its own copy of the definition, so the caller still has to
                    // destroy this one.
                    OGR_L_CreateField(layer, d, TRUE);
                    OGR_Fld_Destroy(d);
                }
            }
            OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
            for (size_t i = 0; i < gl.features.size(); ++i) {
                OGRFeatureH f = OGR_F_Create(defn);
                if (oneLayer)
                    OGR_F_SetFieldString(f, 0, gl.name.toUtf8().constData());
                for (int k = 0; k < gl.fields.size(); ++k) {
                    const QVariant &v = gl.features[i].values.value(k);
                    // A null value leaves the field unset instead of writing an empty string. The
                    // index is looked up by name because in the merged layer a field's position
                    // differs from k.
                    if (!v.isNull())
                        OGR_F_SetFieldString(f, OGR_FD_GetFieldIndex(defn, gl.fields[k].toUtf8().constData()),
                                             v.toString().toUtf8().constData());
                }
                OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
                OGR_G_SetPoint_2D(g, 0, p.lonLat[l][i].x(), p.lonLat[l][i].y());
                // Hands the geometry over to the feature, so destroying the feature frees both; g
                // must not be destroyed separately.
                OGR_F_SetGeometryDirectly(f, g);
                if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE)
                    std::fprintf(stderr, "floor: a feature was not written\n");
                OGR_F_Destroy(f);
            }
        }
        GDALDatasetCommitTransaction(ds);
        OSRRelease(srs);
        // Closing flushes what the driver still holds and completes the file, so it has to stay
        // inside the timed part.
        GDALClose(ds);
    });
}

// The floor of the import: OGR reads every feature of the file, then the
// same rows go into tblMap and the category tables in one transaction.
double ogrReadAndInsert(const QString &file, const QString &dbPath)
{
    return bench::msOf([&] {
        struct Row
        {
            QString category, name, phone;
            double x, y;
        };
        std::vector<Row> rows;
        GDALDatasetH ds = GDALOpenEx(file.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        const int cat = OGR_FD_GetFieldIndex(defn, "category");
        const int name = OGR_FD_GetFieldIndex(defn, "名称");
        const int phone = OGR_FD_GetFieldIndex(defn, "电话");
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            // The geometry still belongs to the feature. Its coordinates and the field texts are
            // copied into the row before the feature is destroyed.
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            rows.push_back({QString::fromUtf8(OGR_F_GetFieldAsString(f, cat)),
                            QString::fromUtf8(OGR_F_GetFieldAsString(f, name)),
                            QString::fromUtf8(OGR_F_GetFieldAsString(f, phone)), OGR_G_GetX(g, 0), OGR_G_GetY(g, 0)});
            OGR_F_Destroy(f);
        }
        GDALClose(ds);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(dbPath);
        db.open();
        db.transaction();
        QSqlQuery map(db);
        map.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"));
        QHash<QString, int> next;
        for (const Row &r : rows) {
            const data::Category *c = nullptr;
            // The file's category field holds the caption, which leads back to the table, the name
            // column and the key.
            for (const data::Category &k : data::categories())
                if (k.caption == r.category)
                    c = &k;
            QSqlQuery record(db);
            record.prepare(QStringLiteral("INSERT INTO %1 (%2, 电话) VALUES (?, ?)")
                               .arg(data::bracketed(c->caption), data::bracketed(c->nameColumn)));
            // A key not seen before starts at 0 in the hash, so its first item gets number 1, as
            // in fill.
            map.addBindValue(data::ctlName(c->key, ++next[c->key]));
            map.addBindValue(r.name);
            // Top comes before left in tblMap, hence y before x. The coordinates go in as read:
            // the floor pays for reading and inserting, not for converting positions.
            map.addBindValue(r.y);
            map.addBindValue(r.x);
            map.exec();
            record.addBindValue(r.name);
            record.addBindValue(r.phone);
            record.exec();
        }
        db.commit();
        db.close();
        // The handle lets go of the connection before its name is removed, as Qt requires. The
        // name is then free for the next run.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("floor"));
    });
}

} // namespace

// Fills one city database, times its export to both formats, then times the import of the GeoJSON
// file from the first export run. Floor and program take turns within a run, so both see a similar
// load. The exit code is 0 only if the three reports pass; a failed filling of the city database
// ends the program with 1.
int main(int argc, char **argv)
{
    auto app = bench::makeApplication(argc, argv);
    // Must come before any driver is looked up by name or any file is opened through GDAL.
    GDALAllRegister();
    QTemporaryDir dir;
    const QString city = dir.filePath(QStringLiteral("city.mdb"));
    if (!fill(city, true))
        return 1;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(city);
    db.open();
    const geo::GeoFrame frame(kunming());

    // What the floors write: the export's own layers, with the points
    // worked out before the clock starts.
    Prepared p;
    {
        QList<exchange::Sheet> sheets;
        QSqlError e;
        exchange::readExportTables(db, &sheets, &e);
        p.layers = exchange::gisLayersOf(sheets);
    }
    {
        // Printed on its own because the timed export includes this reading while its floor starts
        // from layers held in memory; it shows how much of the difference is reading.
        QList<exchange::Sheet> sheets;
        QSqlError e;
        std::printf("(reading the export's tables alone: %.0f ms)\n",
                    bench::medianMs(3, [&] { exchange::readExportTables(db, &sheets, &e); }));
    }
    bool ok = true;
    for (const auto &[format, name, driver, epsg] :
         {std::tuple{geo::GisFormat::GeoPackage, "city.gpkg", "GPKG", geo::kCgcs2000},
          std::tuple{geo::GisFormat::GeoJson, "city.geojson", "GeoJSON", geo::kWgs84}}) {
        // The two formats use different coordinate systems, so the points are worked out again for
        // each.
        p.lonLat.clear();
        for (const geo::GisLayer &l : p.layers) {
            std::vector<QPointF> pts;
            for (const geo::GisFeature &f : l.features)
                pts.push_back(*frame.lonLatOfTwipsIn(f.twips, epsg));
            p.lonLat.push_back(std::move(pts));
        }
        // GeoJSON gets one layer with a category field, GeoPackage one layer per table.
        const bool merged = format == geo::GisFormat::GeoJson;
        std::vector<double> ours, floors;
        for (int run = 0; run < 3; ++run) {
            // The run number gives each write a new file. The import below opens the GeoJSON of
            // run 0 by this name, so the two patterns must change together.
            const QString a = dir.filePath(QStringLiteral("ours-%1-%2").arg(run).arg(QString::fromLatin1(name)));
            const QString b = dir.filePath(QStringLiteral("floor-%1-%2").arg(run).arg(QString::fromLatin1(name)));
            floors.push_back(ogrWrite(b, driver, p, merged, epsg));
            ours.push_back(bench::msOf([&] {
                QList<exchange::Sheet> sheets;
                QSqlError e;
                exchange::readExportTables(db, &sheets, &e);
                const geo::GisWriteResult r = geo::writeGis(a, format, exchange::gisLayersOf(sheets), frame);
                if (!r.ok)
                    std::fprintf(stderr, "export failed: %s\n", qPrintable(r.error));
            }));
        }
        ok &= bench::report(qPrintable(QStringLiteral("export of 100,000 items to %1").arg(QString::fromLatin1(name))),
                            bench::median(ours), bench::median(floors), 1.5);
    }

    // The import of the GeoJSON the export wrote.
    const QString json = dir.filePath(QStringLiteral("ours-0-city.geojson"));
    std::vector<double> ours, floors;
    for (int run = 0; run < 3; ++run) {
        const QString a = dir.filePath(QStringLiteral("import-ours-%1.mdb").arg(run));
        const QString b = dir.filePath(QStringLiteral("import-floor-%1.mdb").arg(run));
        // Both databases are made afresh, outside the timing, so no run meets rows left by an
        // earlier one.
        fill(a, false);
        fill(b, false);
        floors.push_back(ogrReadAndInsert(json, b));
        QSqlDatabase target = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("target"));
        target.setDatabaseName(a);
        target.open();
        ours.push_back(bench::msOf([&] {
            exchange::ImportPlan plan;
            exchange::ImportResult result;
            QString why;
            QElapsedTimer t;
            t.start();
            const bool planned = exchange::planGisImport(json, target, frame, &plan, &why);
            // With the variable set, the planning time is printed apart; the rest of the run is
            // mostly the commit.
            if (qEnvironmentVariableIsSet("BENCH_GIS_PARTS"))
                std::fprintf(stderr, "plan %lld ms\n", t.restart());
            // Lives inside the timed block, so it is gone before the connection it works on is
            // closed and removed.
            db::Session session(target);
            // A failed plan is never committed, as the test stops at planned. After a commit the
            // count is compared too, since an import can succeed and still place fewer items; the
            // plan's first three messages then help to explain it.
            if (!planned || !exchange::commitImport(session, plan, &result, &why))
                std::fprintf(stderr, "import failed: %s\n", qPrintable(why));
            else if (result.itemCount != 10 * kPerCategory)
                std::fprintf(stderr, "import placed %lld items: %s\n", qlonglong(result.itemCount),
                             qPrintable(plan.messages().mid(0, 3).join(QLatin1Char(' '))));
        }));
        target.close();
        target = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("target"));
    }
    ok &= bench::report("import of 100,000 GeoJSON points", bench::median(ours), bench::median(floors), 1.5);
    return ok ? 0 : 1;
}
