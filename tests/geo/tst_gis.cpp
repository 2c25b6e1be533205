// GIS formats out and in: the export read back by GDAL's own tools
// (ogrinfo lists the layers, counts and systems; a point comes back within
// a centimetre), the import of each format and of CSV with longitude and
// latitude, its problems by feature, a damaged file, a full disk.

#include "TestSupport.h"

#include "exchange/GisExchange.h"
#include "exchange/ImportPlan.h"
#include "geo/GeorefStore.h"
#include "geo/GisWriter.h"
#include "geo/Proj.h"
#include "platform/ScriptedPrompter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include "db/Database.h"
#include "db/Session.h"

#include <QSqlDatabase>
#include <memory>
#include <QStandardPaths>
#include <cmath>
#include <unistd.h>

using namespace exchange;

namespace {

// 2 m a pixel, north up, near Kunming; the picture 1000 x 800 pixels with
// its corner at (1125, 135) twips on the map.
geo::Georeference kunming(int display = geo::kCgcs2000)
{
    std::vector<geo::ControlPoint> pts;
    // Three control points give six equations, exactly the six unknowns of an affine fit, so
    // nothing is left to adjust: pixel (1000, 0) lands on 573000, 2772000 and pixel (0, 800) on
    // 571000, 2770400. Northing falls as the pixel row grows, hence the minus sign.
    for (const QPointF &p : {QPointF(0, 0), QPointF(1000, 0), QPointF(0, 800)})
        pts.push_back({p, {571000 + 2 * p.x(), 2772000 - 2 * p.y()}, true});
    return *geo::makeGeoreference(geo::Method::Affine, 4543, display, pts, QPointF(1125, 135), QSize(1000, 800), nullptr);
}

// Gives what the program printed, errors after output, so that a failed check shows GDAL's own
// complaint. Callers judge by this text alone; a program that cannot start gives an empty string,
// in which no expected text is found.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// A city database in a folder of its own, with two ways in: the raw connection `db` for planning
// an import, and the program's own Database or Session, made when first asked for. `folder` must
// stay declared before `path`, because members are initialised in that order and the path comes
// from the folder.
struct City
{
    testsupport::ProgramFolder folder;
    QString path;
    QSqlDatabase db;
    platform::ScriptedPrompter prompts;
    std::unique_ptr<db::Session> session;
    std::unique_ptr<db::Database> opened;
    QObject answers;

    // The database of the program's kind, for the commands.
    db::Database *database()
    {
        // Opened at the first call only, so rows a test inserts beforehand are already there. The
        // open finishes through the event loop, and settling here lets the caller hand the pointer
        // straight to a command.
        if (!opened) {
            opened = std::make_unique<db::Database>();
            db::Target target;
            target.path = path;
            opened->open(target, &answers, [](const db::Opened &) {});
            testsupport::settle(opened.get());
        }
        return opened.get();
    }
    db::Session &onConnection()
    {
        // Wraps the open connection `db`, so it must be gone before that connection is closed; the
        // destructor sees to it.
        if (!session)
            session = std::make_unique<db::Session>(db);
        return *session;
    }

    explicit City(bool georeferenced = true, bool withItems = true, int display = geo::kCgcs2000)
        : path(folder.createDatabase())
    {
        if (withItems) {
            // The third and fourth values are top and then left, the other way round from
            // lonLatOfItem(left, top): usrHotel1 has top 1500 and left 3000, and the tests look
            // for it at (3000, 1500).
            testsupport::exec(path, QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel1', '翠湖宾馆', 1500, 3000, 540, 1095), "
                                                   "('usrHotel2', '春城饭店', 4500, 6000, 540, 1095), "
                                                   "('usrFactory1', '卷烟厂', 3000, 9000, 540, 1095), "
                                                   "('usrShool1', '第一中学', 6000, 1500, 540, 1095)"));
            // Three hotel records but only two hotel icons: the last record has no row in tblMap.
            // The exports are therefore expected to hold 2 hotels and 4 items in all, since a
            // record without a place gives no feature.
            testsupport::exec(path, QStringLiteral("INSERT INTO 酒店宾馆 (名称, 电话, 级别) VALUES ('翠湖宾馆', '0871-5155111', '四星'), "
                                                   "('春城饭店', '0871-3163333', NULL), ('没有图标的宾馆', '1', NULL)"));
            testsupport::exec(path, QStringLiteral("INSERT INTO 企业工厂 (企业名称, 排污指标) VALUES ('卷烟厂', '一级')"));
            testsupport::exec(path, QStringLiteral("INSERT INTO 学校 (名称, 重点实验室) VALUES ('第一中学', '物理')"));
        }
        // The connection name is fixed, and Qt replaces a connection when the same name is added
        // again. Two City objects must therefore not be alive at once; roundTrip ends its first
        // one in a block before making the second.
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gis"));
        db.setDatabaseName(path);
        db.open();
        if (georeferenced) {
            QString why;
            geo::writeGeoreference(db, kunming(display), &why);
        }
    }
    ~City()
    {
        // The order matters. The users of the database go first, while `answers` and `db` still
        // exist; then the connection closes; then the member's own handle is emptied, since Qt
        // complains of a connection still in use if removeDatabase finds a handle left.
        opened.reset();
        session.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("gis"));
    }
    QString file(const QString &name) const { return folder.file(name); }
};

// The lon/lat the item of that corner stands for, in the display system.
QPointF lonLatOfItem(double left, double top, int epsg = geo::kCgcs2000)
{
    // Uses the same georeference that City stores, so the expected place is worked out without
    // reading the database. The point is the item's anchor, not its corner: anchorOf turns left
    // and top into the spot the icon stands for.
    const geo::GeoFrame frame(kunming());
    return *frame.lonLatOfTwipsIn(geo::GeoFrame::anchorOf(left, top), epsg);
}

// "POINT (x y)" of the feature that has `field = value`, through ogrinfo.
std::optional<QPointF> pointIn(const QString &file, const QString &layer, const QString &where)
{
    const QString out = run(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-q"),
                                                         QStringLiteral("-where"), where, file, layer});
    // Takes the first point printed and only its first two numbers. The Z and whatever follows the
    // second number are optional, so "POINT (102.7 25.0)" and "POINT Z (102.7 25.0 0)" both give
    // (102.7, 25.0). No match gives nullopt, which the caller reports along with the whole
    // listing.
    const auto m = QRegularExpression(QStringLiteral("POINT (?:Z )?\\(([-0-9.e]+) ([-0-9.e]+)[ 0-9.e-]*\\)")).match(out);
    if (!m.hasMatch())
        return std::nullopt;
    return QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

} // namespace

// Qt Test runs the private slots in turn and feeds a test from the slot of the same name ending in
// _data, once per row. Tests that need a database build their own City, so no rows or files pass
// from one to the next.
class tst_Gis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase keeps Qt Test from running the other tests, so a missing tool
        // shows up once, by name, and not as many empty listings.
        if (QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty())
            QFAIL("gdal-bin (ogrinfo) is needed: scripts/install-deps");
    }

    // Each format as GDAL reads it: the layers, their counts and systems,
    // and the hotel 翠湖宾馆 where it is, within a centimetre.
    void exportReadByOgrinfo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");  // what ogrinfo opens
        QTest::addColumn<QString>("layer"); // where the hotel is
        QTest::addColumn<QString>("where"); // finds it there
        QTest::addColumn<int>("epsg");
        QTest::addColumn<int>("hotels");    // features of that layer
        // The expected numbers follow the layout of each format. GeoPackage, KML and shapefiles
        // have a layer per category, so the hotel's layer counts 2; GeoJSON and GPX put every item
        // in one layer, so it counts 4. GeoPackage and shapefiles keep the display system, 4490,
        // while the other three come out in 4326.
        QTest::newRow("GeoPackage") << "city.gpkg" << "city.gpkg" << "酒店宾馆" << "\"名称\" = '翠湖宾馆'" << 4490 << 2;
        QTest::newRow("GeoJSON") << "city.geojson" << "city.geojson" << "city" << "\"名称\" = '翠湖宾馆'" << 4326 << 4;
        QTest::newRow("KML") << "city.kml" << "city.kml" << "酒店宾馆" << "name = '翠湖宾馆'" << 4326 << 2;
        // The name asked for is not a file that gets opened here: city.shp becomes one shapefile
        // per category, with the category added to the base name.
        QTest::newRow("Shapefile") << "city.shp" << "city_酒店宾馆.shp" << "city_酒店宾馆" << "\"名称\" = '翠湖宾馆'" << 4490 << 2;
        QTest::newRow("GPX") << "city.gpx" << "city.gpx" << "waypoints" << "name = '翠湖宾馆'" << 4326 << 4;
    }
    void exportReadByOgrinfo()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, layer);
        QFETCH(QString, where);
        QFETCH(int, epsg);
        QFETCH(int, hotels);
        City city;
        // The answer has to be queued before the export starts, as the closing message takes it
        // from the script.
        city.prompts.answer(platform::vbOK);
        runGisExport(nullptr, city.database(), city.file(name), *geo::gisFormatOf(name));
        // The export returns nothing and goes on in the event loop. Its files and its message may
        // be looked at only after settling.
        QVERIFY(testsupport::settle());
        // value(0) gives an empty entry if no message was shown, so a silent export fails this
        // check and does not read past the end of the list.
        QVERIFY2(city.prompts.shown().value(0).text.startsWith(QStringLiteral("已导出4个图标")),
                 qPrintable(city.prompts.shown().value(0).text));
        const QString summary = run(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-so"),
                                                               city.file(file), layer});
        QVERIFY2(summary.contains(QStringLiteral("Feature Count: %1").arg(hotels)), qPrintable(summary));
        // This is how WKT 2 spells an identifier, the form ogrinfo prints a layer's system in.
        QVERIFY2(summary.contains(QStringLiteral("ID[\"EPSG\",%1]").arg(epsg)), qPrintable(summary));
        const auto p = pointIn(city.file(file), layer, where);
        QVERIFY2(p, qPrintable(run(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), city.file(file), layer})));
        // The hotel's left and top, taken to the system this format is written in. Comparing in
        // the wrong system would test the conversion against itself or miss it altogether.
        const QPointF expected = lonLatOfItem(3000, 1500, epsg);
        // Measured in metres on the ground, because a difference in degrees means a different
        // length east and north.
        QVERIFY2(geo::geodesicMetres(*p, expected) < 0.01, qPrintable(QString::number(geo::geodesicMetres(*p, expected))));
        // Nothing is left aside.
        const QStringList left = QDir(city.folder.path()).entryList({QStringLiteral(".cityinfo-export-*")},
                                                                    QDir::AllEntries | QDir::Hidden);
        // The pattern begins with a dot, so the listing needs QDir::Hidden; without it a leftover
        // would go unseen and the check would pass.
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }

    // The GeoPackage has a layer per category and one of every item; the
    // shapefiles say UTF-8 and keep their cut field names apart.
    void layersAndFieldNames()
    {
        City city;
        // Two exports follow and each shows one message, so two answers are queued.
        city.prompts.answer(platform::vbOK);
        city.prompts.answer(platform::vbOK);
        runGisExport(nullptr, city.database(), city.file(QStringLiteral("city.gpkg")), geo::GisFormat::GeoPackage);
        QVERIFY(testsupport::settle());
        const QString layers = run(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-q"),
                                                              city.file(QStringLiteral("city.gpkg"))});
        // 大型商场 has no item in this city and must still be listed: an empty category keeps its
        // layer. 全部图标 is the extra layer that holds all 4 items.
        for (const QString &l : {QStringLiteral("酒店宾馆"), QStringLiteral("企业工厂"), QStringLiteral("大型商场"),
                                 QStringLiteral("全部图标")})
            QVERIFY2(layers.contains(l), qPrintable(layers));
        QVERIFY(run(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-so"),
                                                city.file(QStringLiteral("city.gpkg")), QStringLiteral("全部图标")})
                    .contains(QStringLiteral("Feature Count: 4")));

        runGisExport(nullptr, city.database(), city.file(QStringLiteral("city.shp")), geo::GisFormat::Shapefile);
        QVERIFY(testsupport::settle());
        // The .cpg file beside a shapefile names the encoding of its text. Without it a reader has
        // to guess, and Chinese names may come out garbled. A line end after the name is allowed.
        QCOMPARE(testsupport::readAll(city.file(QStringLiteral("city_酒店宾馆.cpg"))).trimmed(), QByteArray("UTF-8"));
        const QString school = run(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"),
                                                              city.file(QStringLiteral("city_学校.shp"))});
        // 重点实验室 takes 15 bytes in UTF-8, three to a character. Three characters make 9 bytes and a
        // fourth would make 12, over the limit of 10, so the field is called 重点实.
        QVERIFY2(school.contains(QStringLiteral("重点实 (String) = 物理")), qPrintable(school));
        QVERIFY(QFileInfo::exists(city.file(QStringLiteral("city_大型商场.shp"))));
    }

    // The documented mapping: whole characters within 10 bytes, a clash
    // cut further and numbered.
    void shapefileFieldNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("cut");
        QTest::newRow("short and Latin") << QStringList{"编号", "CtlName", "电话"} << QStringList{"编号", "CtlName", "电话"};
        QTest::newRow("four characters") << QStringList{"电子邮箱", "房间数目"} << QStringList{"电子邮", "房间数"};
        // Both names cut to 人口分, 9 bytes. The first keeps it; the second gets a 1, which just fits
        // as the tenth byte.
        QTest::newRow("a clash") << QStringList{"人口分布", "人口分类"} << QStringList{"人口分", "人口分1"};
        // Both names cut to "population", already 10 bytes. The second has to give up its last
        // letter to make room for the digit: "populatio1".
        QTest::newRow("long Latin") << QStringList{"population_total", "population_share"}
                                    << QStringList{"population", "populatio1"};
    }
    void shapefileFieldNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, cut);
        QCOMPARE(geo::shapefileFieldNames(names), cut);
    }

    // Without a georeference the GIS formats are refused, pointing to
    // 地图配准…, and nothing is written.
    void refusedWithoutGeoreference()
    {
        // The four items are there, only the georeference is missing, so the refusal cannot come
        // from an empty map.
        City city(false);
        city.prompts.answer(platform::vbOK);
        runGisExport(nullptr, city.database(), city.file(QStringLiteral("city.gpkg")), geo::GisFormat::GeoPackage);
        QVERIFY(testsupport::settle());
        QVERIFY(city.prompts.shown().value(0).text.contains(QStringLiteral("地图配准…")));
        QVERIFY(!QFileInfo::exists(city.file(QStringLiteral("city.gpkg"))));
    }

    // A disk that fills up: the old file stays as it was and nothing is
    // left beside it (a tmpfs of 96 KB, which only root may mount).
    void fullDiskKeepsTheOldFile()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        City city;
        const QString small = city.file(QStringLiteral("small"));
        QDir().mkpath(small);
        QVERIFY(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                            QStringLiteral("-o"), QStringLiteral("size=96k"),
                                                            QStringLiteral("tmpfs"), small}) == 0);
        // Made only once the mount has succeeded, and declared after `city`, so it runs first at
        // the end: the small disk is unmounted before the folder that holds it goes. It also runs
        // when a QVERIFY below returns early.
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {small}); });
        const QString target = small + QStringLiteral("/city.gpkg");
        QVERIFY(testsupport::writeAll(target, "the old file"));
        // 40 rounds of 100 rows. Round 0 counts x from 0 to 99 and makes usrBank1 to usrBank100;
        // round 39 ends with x = 3999 and usrBank4000, so no name comes twice. With over 4000
        // points of at least 29 bytes each, the geometries alone pass 96 KB.
        for (int i = 0; i < 40; ++i) // enough rows to fill the disk
            testsupport::exec(city.path, QStringLiteral("INSERT INTO tblMap SELECT 'usrBank' || (x + 1), 'bank' || x, "
                                                        "1500 + x, 3000 + x, 540, 1095 FROM (WITH RECURSIVE n(x) AS "
                                                        "(SELECT %1 UNION ALL SELECT x + 1 FROM n WHERE x < %2) "
                                                        "SELECT x FROM n)").arg(i * 100).arg(i * 100 + 99));
        city.prompts.answer(platform::vbOK);
        runGisExport(nullptr, city.database(), target, geo::GisFormat::GeoPackage);
        QVERIFY(testsupport::settle());
        QVERIFY2(city.prompts.shown().value(0).text.startsWith(QStringLiteral("没有导出")),
                 qPrintable(city.prompts.shown().value(0).text));
        QCOMPARE(testsupport::readAll(target), QByteArray("the old file"));
        // Hidden entries are listed too, so an unfinished file or a journal left on the full disk
        // would be found here.
        QCOMPARE(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"city.gpkg"});
    }

    // Export, then import into an empty georeferenced city: every item
    // comes back at its place (to a hundredth of a twip) with its record.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        // There is no shapefile row: that export is a file per category, while planGisImport reads
        // the one path it is given.
        QTest::newRow("GeoPackage") << "city.gpkg";
        QTest::newRow("GeoJSON") << "city.geojson";
        QTest::newRow("KML") << "city.kml";
        QTest::newRow("GPX") << "city.gpx";
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        QString exported;
        {
            City city;
            city.prompts.answer(platform::vbOK);
            runGisExport(nullptr, city.database(), city.file(name), *geo::gisFormatOf(name));
        QVERIFY(testsupport::settle());
            exported = QDir::temp().filePath(QStringLiteral("cityinfo-roundtrip-") + name);
            // QFile::copy does not overwrite, so a copy left by a broken run would make the next
            // line fail.
            QDir().remove(exported);
            QVERIFY(QFile::copy(city.file(name), exported));
            // A KML file's icons stay behind: the import needs none.
        }
        const auto cleanup = qScopeGuard([&] { QFile::remove(exported); });
        // The first city has closed the connection named "gis" by now, so this one can take the
        // name. It has the same georeference but no items or records, so whatever is found later
        // came from the file.
        City empty(true, false);
        const geo::GeoFrame frame(kunming());
        ImportPlan plan;
        QString why;
        // The import has two steps: planning reads the file and sorts out what can be placed, and
        // commitImport below writes the plan. Checking the plan in between tells a reading error
        // from a writing one.
        QVERIFY2(planGisImport(exported, empty.db, frame, &plan, &why), qPrintable(why));
        QVERIFY2(plan.skippedCount() == 0, qPrintable(plan.messages().join(QLatin1Char('\n'))));
        QCOMPARE(plan.itemCount(), 4);
        ImportResult result;
        QVERIFY2(commitImport(empty.onConnection(), plan, &result, &why), qPrintable(why));
        const auto rows = testsupport::query(empty.path, QStringLiteral("SELECT ItemName, Left, Top FROM tblMap ORDER BY ItemName"));
        QCOMPARE(rows.size(), 4);
        // Left first, then top, as in the SELECT above. A name that is not in the table gives (0,
        // 0), far from every item here, so a garbled name fails as well.
        const QHash<QString, QPointF> expected{{QStringLiteral("翠湖宾馆"), {3000, 1500}},
                                               {QStringLiteral("春城饭店"), {6000, 4500}},
                                               {QStringLiteral("卷烟厂"), {9000, 3000}},
                                               {QStringLiteral("第一中学"), {1500, 6000}}};
        for (const QVariantList &r : rows) {
            const QPointF want = expected.value(r[0].toString());
            QVERIFY2(std::abs(r[1].toDouble() - want.x()) < 0.01 && std::abs(r[2].toDouble() - want.y()) < 0.01,
                     qPrintable(QStringLiteral("%1 %2 %3").arg(r[0].toString()).arg(r[1].toDouble()).arg(r[2].toDouble())));
        }
        // For GPX and KML only the place, the name and the category are checked; the other two
        // formats must bring the phone number back as well.
        if (!name.endsWith(QStringLiteral(".gpx")) && !name.endsWith(QStringLiteral(".kml")))
            QCOMPARE(testsupport::query(empty.path, QStringLiteral("SELECT 电话 FROM 酒店宾馆 WHERE 名称 = '翠湖宾馆'"))
                         .value(0).value(0).toString(),
                     QStringLiteral("0871-5155111"));
        // Asked of every format: the factory must land in the table of its own category, under
        // that table's own name column, 企业名称.
        QCOMPARE(testsupport::query(empty.path, QStringLiteral("SELECT count(*) FROM 企业工厂 WHERE 企业名称 = '卷烟厂'"))
                     .value(0).value(0).toInt(), 1);
    }

    // What the preview says of features it cannot place, by feature.
    void problemsByFeature()
    {
        City city(true, false);
        // GeoJSON coordinates are longitude and latitude in WGS 84, so the place is asked for in
        // that system and not in the display system.
        const QPointF inside = lonLatOfItem(3000, 1500, geo::kWgs84);
        const auto feature = [](const QJsonObject &props, const QJsonValue &geometry) {
            return QJsonObject{{"type", "Feature"}, {"properties", props}, {"geometry", geometry}};
        };
        const auto point = [](double x, double y) {
            return QJsonObject{{"type", "Point"}, {"coordinates", QJsonArray{x, y}}};
        };
        // The first feature is good and the other four are each wrong in one way: a line, a place
        // off the picture, no category, an unknown category. One degree east is about 100 km at
        // this latitude, while the picture is 2 km wide.
        QJsonArray features{
            feature({{"category", "酒店宾馆"}, {"名称", "好宾馆"}, {"电话", "123"}}, point(inside.x(), inside.y())),
            feature({{"category", "酒店宾馆"}, {"名称", "路"}},
                    QJsonObject{{"type", "LineString"}, {"coordinates", QJsonArray{QJsonArray{inside.x(), inside.y()},
                                                                                   QJsonArray{inside.x() + 0.01, inside.y()}}}}),
            feature({{"category", "酒店宾馆"}, {"名称", "远方宾馆"}}, point(inside.x() + 1, inside.y())),
            feature({{"名称", "无类别"}}, point(inside.x(), inside.y())),
            feature({{"category", "飞机场"}, {"名称", "机场"}}, point(inside.x(), inside.y())),
        };
        const QString path = city.file(QStringLiteral("in.geojson"));
        QVERIFY(testsupport::writeAll(path, QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", features}}).toJson()));
        ImportPlan plan;
        QString why;
        // Features that cannot be placed do not fail the plan: it succeeds, keeps 1 item and
        // counts 4 as skipped. The messages count features from 1, so the line, second in the
        // array, is 第2行.
        QVERIFY2(planGisImport(path, city.db, geo::GeoFrame(kunming()), &plan, &why), qPrintable(why));
        const QString messages = plan.messages().join(QLatin1Char('\n'));
        QCOMPARE(plan.itemCount(), 1);
        QCOMPARE(plan.skippedCount(), 4);
        // Two spellings of the geometry type are accepted, with and without the space.
        QVERIFY2(messages.contains(QStringLiteral("第2行：几何类型是 Line String，不是点")) ||
                     messages.contains(QStringLiteral("第2行：几何类型是 LineString，不是点")), qPrintable(messages));
        QVERIFY2(messages.contains(QStringLiteral("第3行：位置在地图图片以外")), qPrintable(messages));
        QVERIFY2(messages.contains(QStringLiteral("第4行：缺少类别")), qPrintable(messages));
        QVERIFY2(messages.contains(QStringLiteral("第5行：未知类别“飞机场”")), qPrintable(messages));
    }

    // A shapefile without its .prj has no known system; a damaged file
    // is reported, not read (and the reader's crash would be its own).
    void unknownSystemAndDamagedFiles()
    {
        City city;
        city.prompts.answer(platform::vbOK);
        runGisExport(nullptr, city.database(), city.file(QStringLiteral("city.shp")), geo::GisFormat::Shapefile);
        QVERIFY(testsupport::settle());
        QVERIFY(QFile::remove(city.file(QStringLiteral("city_酒店宾馆.prj"))));
        ImportPlan plan;
        QString why;
        const geo::GeoFrame frame(kunming());
        // An unknown system is a remark in the plan and not an error, so planning must still
        // return true.
        QVERIFY2(planGisImport(city.file(QStringLiteral("city_酒店宾馆.shp")), city.db, frame, &plan, &why), qPrintable(why));
        QVERIFY2(plan.messages().join(QLatin1Char('\n')).contains(QStringLiteral("坐标系未知")),
                 qPrintable(plan.messages().join(QLatin1Char('\n'))));

        const QString gpkg = city.file(QStringLiteral("bad.gpkg"));
        // Begins with the text a SQLite file begins with, then 4096 bytes that make no sense as a
        // database. The name and the first bytes promise a GeoPackage; the contents do not keep to
        // it.
        QByteArray bytes = "SQLite format 3";
        bytes.append(4096, char(0xa5));
        QVERIFY(testsupport::writeAll(gpkg, bytes));
        QVERIFY(!planGisImport(gpkg, city.db, frame, &plan, &why));
        // Either outcome will do: the reader reports the file as damaged, or the reader itself
        // ends abnormally and that is reported.
        QVERIFY2(why.contains(QStringLiteral("不能识别或已损坏")) || why.contains(QStringLiteral("异常终止")), qPrintable(why));
        const QString json = city.file(QStringLiteral("bad.geojson"));
        // Cut off in the middle of a string, as a broken download would be. Only the refusal is
        // checked, not its wording.
        QVERIFY(testsupport::writeAll(json, "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feat"));
        QVERIFY(!planGisImport(json, city.db, frame, &plan, &why));
    }

    // CSV with longitude and latitude columns places items where the
    // degrees are; without a georeference it says what is missing.
    void csvWithLongitudeLatitude()
    {
        City city(true, false);
        const QPointF ll = lonLatOfItem(4500, 3000);
        // Nine decimals of a degree are about 0.1 mm on the ground. With six the rounding alone
        // could move the point by some 5 cm, too much for a check to a hundredth of a twip.
        const QByteArray csv = QStringLiteral("类别,名称,经度,纬度,电话\n酒店宾馆,经纬宾馆,%1,%2,555\n")
                                   .arg(ll.x(), 0, 'f', 9).arg(ll.y(), 0, 'f', 9).toUtf8();
        const geo::GeoFrame frame(kunming());
        ImportPlan plan;
        QString why;
        QVERIFY2(planImport(csv, city.db, &plan, &why, &frame), qPrintable(why));
        QCOMPARE(plan.itemCount(), 1);
        QVERIFY(std::abs(plan.rows[0].left - 4500) < 0.01 && std::abs(plan.rows[0].top - 3000) < 0.01);
        // The same bytes without a frame: planning still succeeds, but the row cannot be placed,
        // so there is no item and the message gives the reason.
        QVERIFY(planImport(csv, city.db, &plan, &why, nullptr));
        QCOMPARE(plan.itemCount(), 0);
        QVERIFY(plan.messages().join(QLatin1Char('\n')).contains(QStringLiteral("地图没有配准")));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included
// after it for the slots to be found.
CITYINFO_TEST_MAIN(tst_Gis)
#include "tst_gis.moc"
