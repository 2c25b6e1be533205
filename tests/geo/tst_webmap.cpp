// 发布网页…: the folder opens offline in headless Chromium: no script
// errors, as many markers as items, the popup of an item with its
// record's phone; a large picture comes in tiles. The screenshots are kept
// with the test artifacts.

#include "TestSupport.h"

#include "exchange/ExportTables.h"
#include "exchange/GisExchange.h"
#include "geo/GeorefStore.h"
#include "geo/WebMap.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

// Tests the publishing of a web map from end to end: a small database is filled, georeferenced and
// written out as a folder, and that folder is opened in a real browser. publish() does the
// building and leaves the page's path and the item count in a Published. The page test then reads
// what the page reports about itself in the attributes of its status element, taken by regular
// expression from the DOM that Chromium prints. A second test publishes twice into one folder to
// see that nothing of the first run stays.
QString artifacts()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-artifacts");
    QDir().mkpath(dir);
    return dir;
}

// Headless Chromium on a page of a file: the DOM after its scripts ran
// (`dump`), or a screenshot.
QString chromium(const QString &url, const QStringList &what, int budgetMs = 15000)
{
    // A fresh profile for each run, so no cache or setting of an earlier one plays a part; it is
    // deleted when the function returns.
    QTemporaryDir profile;
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                     QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                     QStringLiteral("--user-data-dir=") + profile.path(),
                     QStringLiteral("--virtual-time-budget=%1").arg(budgetMs), QStringLiteral("--window-size=1280,900")};
    if (geteuid() == 0)
        args << QStringLiteral("--no-sandbox"); // Chromium will not start as root without it
    QProcess p;
    p.start(QStringLiteral("chromium"), args + what + QStringList{url});
    // The budget above counts the page's virtual time, this limit real time. A browser that fails
    // to start or hangs is not reported here: the caller finds the page's attributes missing from
    // the output.
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Works on the serialised page; [^>]* keeps a match inside one tag. A missing attribute gives a
// null string, which toInt() turns into 0, so a page that never ran cannot match the three items
// expected.
QString attribute(const QString &dom, const QString &name)
{
    const auto m = QRegularExpression(QStringLiteral("id=\"status\"[^>]*%1=\"([^\"]*)\"").arg(name)).match(dom);
    if (m.hasMatch())
        return m.captured(1);
    // Attributes may come before the id.
    const auto n = QRegularExpression(QStringLiteral("<div[^>]*%1=\"([^\"]*)\"[^>]*id=\"status\"").arg(name)).match(dom);
    return n.hasMatch() ? n.captured(1) : QString();
}

struct Published
{
    testsupport::ProgramFolder folder;
    QString index;
    int items = 0;
};

// A city of a few items with records, georeferenced, published with a
// picture of the given size.
void publish(Published *p, const QSize &pictureSize)
{
    const QString path = p->folder.createDatabase();
    // Markup in the first hotel's name shows whether the page escapes it. Only this hotel gets a
    // record, under the same name; the other two items are published without one.
    testsupport::exec(path, QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel1', '翠湖<b>宾馆</b>', 1500, 3000, 540, 1095), "
                                           "('usrHotel2', '春城饭店', 4500, 6000, 540, 1095), "
                                           "('usrShool1', '第一中学', 6000, 1500, 540, 1095)"));
    testsupport::exec(path, QStringLiteral("INSERT INTO 酒店宾馆 (名称, 电话, 级别) VALUES ('翠湖<b>宾馆</b>', '0871-5155111', '四星')"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("web"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    std::vector<geo::ControlPoint> pts;
    // Three points not on one line fix an affine transform exactly. Here a pixel is 2 units of
    // ground, and y is subtracted because picture rows run down while northings run up: pixel
    // (1000, 0) is at (573000, 2772000), pixel (0, 800) at (571000, 2770400).
    for (const QPointF &q : {QPointF(0, 0), QPointF(1000, 0), QPointF(0, 800)})
        pts.push_back({q, {571000 + 2 * q.x(), 2772000 - 2 * q.y()}, true});
    const auto g = geo::makeGeoreference(geo::Method::Affine, 4543, geo::kCgcs2000, pts, QPointF(1125, 135),
                                         pictureSize, nullptr);
    const geo::GeoFrame frame(*g);
    QList<exchange::Sheet> sheets;
    QSqlError error;
    QVERIFY(exchange::readExportTables(db, &sheets, &error));
    geo::WebMapInput in;
    in.title = QStringLiteral("昆明市卫星影象图");
    // The shipped satellite picture, tiled across the size asked for.
    const QImage shipped(QStringLiteral(":/map/satellite.jpg"));
    // The pixels are uninitialised until the fillRect below covers all of them; its image brush
    // repeats the shipped picture as often as the size needs.
    in.picture = QImage(pictureSize, QImage::Format_RGB32);
    QPainter painter(&in.picture);
    painter.fillRect(in.picture.rect(), QBrush(shipped));
    painter.end();
    in.originTwips = QPointF(1125, 135);
    in.items = exchange::webMapItemsOf(sheets);
    // Only a pointer is handed over, so the frame has to live until writeWebMap returns.
    in.frame = &frame;
    for (const data::Category &c : data::categories())
        in.categories.append({c.key, c.caption, QImage(QStringLiteral(":/icons/%1.png").arg(c.key))});
    p->items = int(in.items.size());
    const geo::WebMapResult r = geo::writeWebMap(p->folder.file(QStringLiteral("web")), in);
    QVERIFY2(r.ok, qPrintable(r.error));
    p->index = r.index;
    db.close();
    // The last handle must go before removeDatabase, or Qt warns that the connection is still in
    // use. publishedAgain opens the same name a second time.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("web"));
}

} // namespace

class tst_WebMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase keeps Qt Test from running the other tests, so a missing
        // browser is an error, not a skip.
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            QFAIL("chromium is needed: scripts/install-deps");
    }

    // The page loads without script errors, shows every item, and the
    // popup of the hotel holds its phone; the hotel's name is text, not
    // markup. data.geojson carries WGS 84 points.
    void pageInChromium_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("tiled");
        QTest::newRow("one picture") << QSize(1000, 800) << false;
        QTest::newRow("tiles") << QSize(5000, 1200) << true;
    }
    void pageInChromium()
    {
        QFETCH(QSize, picture);
        QFETCH(bool, tiled);
        Published p;
        publish(&p, picture);
        const QDir web = QFileInfo(p.index).dir();
        QCOMPARE(QFileInfo::exists(web.filePath(QStringLiteral("map.jpg"))), !tiled);
        if (tiled) {
            // The numbers fit tiles of 256 pixels: 5000 / 256 = 19.5 gives columns 0 to 19 and
            // 1200 / 256 = 4.7 rows 0 to 4, so 19/4 is the last tile and column 20 must not exist.
            // Zoom 5 is the first to hold the width, 256 * 32 = 8192 against 4096 at zoom 4; at
            // zoom 0 the picture shrinks to about 156 by 38 and fits one tile.
            const int native = geo::nativeZoomOf(picture);
            QCOMPARE(native, 5);
            QVERIFY(QFileInfo::exists(web.filePath(QStringLiteral("tiles/5/19/4.jpg"))));
            QVERIFY(!QFileInfo::exists(web.filePath(QStringLiteral("tiles/5/20/0.jpg"))));
            QVERIFY(QFileInfo::exists(web.filePath(QStringLiteral("tiles/0/0/0.jpg"))));
        }
        for (const QString &f : {QStringLiteral("leaflet/leaflet.js"), QStringLiteral("leaflet/leaflet.markercluster.js"),
                                 QStringLiteral("leaflet/libjs-leaflet.copyright"),
                                 QStringLiteral("leaflet/libjs-leaflet.markercluster.copyright"),
                                 QStringLiteral("icons/usrHotel.png"), QStringLiteral("data.geojson")})
            QVERIFY2(QFileInfo::exists(web.filePath(f)), qPrintable(f));
        // GeoJSON puts longitude first, so this fails on swapped axes as well as on projected
        // metres.
        QVERIFY(testsupport::readAll(web.filePath(QStringLiteral("data.geojson"))).contains("\"coordinates\":[102.7"));

        const QString url = QUrl::fromLocalFile(p.index).toString() + QStringLiteral("#popup=usrHotel1");
        const QString dom = chromium(url, {QStringLiteral("--dump-dom")});
        // Copied before the checks on the DOM, since a failing one ends the test at once.
        if (qEnvironmentVariableIsSet("WEBMAP_KEEP"))
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), web.path(), QStringLiteral("/tmp/wm/")});
        QCOMPARE(attribute(dom, QStringLiteral("data-ready")), QStringLiteral("yes"));
        QVERIFY2(attribute(dom, QStringLiteral("data-errors")) == QStringLiteral("0"),
                 qPrintable(attribute(dom, QStringLiteral("data-error-text"))));
        QCOMPARE(attribute(dom, QStringLiteral("data-items")).toInt(), p.items);
        QCOMPARE(attribute(dom, QStringLiteral("data-markers")).toInt(), p.items);
        QVERIFY2(dom.contains(QStringLiteral("0871-5155111")), "the popup shows no phone");
        // A name set as text is serialised with its angle brackets escaped; set as markup it would
        // come out as a real b element.
        QVERIFY(dom.contains(QStringLiteral("翠湖&lt;b&gt;宾馆&lt;/b&gt;")));
        QVERIFY(dom.contains(QStringLiteral("酒店宾馆 2 处")));
        const QString shot = artifacts() + QStringLiteral("/webmap-%1.png").arg(tiled ? "tiles" : "picture");
        // A picture left by an earlier run would otherwise pass the size check even if Chromium
        // wrote nothing.
        QFile::remove(shot);
        chromium(url, {QStringLiteral("--screenshot=") + shot});
        QVERIFY(QFileInfo(shot).size() > 0);
    }

    // Publishing again replaces the folder whole.
    void publishedAgain()
    {
        Published p;
        publish(&p, QSize(600, 400));
        const QDir web = QFileInfo(p.index).dir();
        // A file the publisher knows nothing of: it goes only if the folder is replaced, not if
        // files are merely written over.
        QVERIFY(testsupport::writeAll(web.filePath(QStringLiteral("stale.txt")), "old"));
        publish(&p, QSize(600, 400));
        QVERIFY(!QFileInfo::exists(web.filePath(QStringLiteral("stale.txt"))));
        QVERIFY(QFileInfo::exists(web.filePath(QStringLiteral("index.html"))));
        // No working folder may stay beside the published one. The names begin with a dot, so
        // without QDir::Hidden the list would be empty whatever was there.
        QCOMPARE(QDir(p.folder.path()).entryList({QStringLiteral(".cityinfo-web-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }
};

CITYINFO_TEST_MAIN(tst_WebMap)
#include "tst_webmap.moc"
