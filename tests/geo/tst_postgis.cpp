// The live PostGIS layer on the server: cityinfo-initdb --postgis makes it;
// a drag in the program puts the item's point where the georeference says;
// a geometry changed by SQL, as a desktop GIS writes it, moves the item on
// the clerk's map through the server's announcements.

#include "MapInput.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/ServerLogin.h"
#include "app/clsCurrentDb.h"
#include "app/modIni.h"
#include "geo/Proj.h"
#include "map/MapModel.h"
#include "mapitem/usrItem.h"
#include "platform/ScriptedPrompter.h"
#include "workspace/GeoStatus.h"
#include "workspace/GeorefCommands.h"
#include "workspace/MapScene.h"
#include "workspace/frmMain.h"

#include <QProcess>

namespace {

geo::Georeference kunming()
{
    std::vector<geo::ControlPoint> pts;
    // The 0.1 * p.y() term leans the picture: pixel (0, 800) lies 80 m east of where a straight
    // map would have it, at 571080. The server's calculation must therefore use the cross terms
    // too. All four points lie exactly on one affine map, (900, 700) on 572870, 2770600, so the
    // fourth adds no residual.
    for (const QPointF &p : {QPointF(0, 0), QPointF(1000, 0), QPointF(0, 800), QPointF(900, 700)})
        pts.push_back({p, {571000 + 2 * p.x() + 0.1 * p.y(), 2772000 - 2 * p.y()}, true});
    return *geo::makeGeoreference(geo::Method::Affine, 4543, geo::kCgcs2000, pts, QPointF(1125, 135), QSize(1000, 800),
                                  nullptr);
}

QPointF lonLatOf(double left, double top)
{
    return *geo::GeoFrame(kunming()).lonLatOfTwips(geo::GeoFrame::anchorOf(left, top));
}

} // namespace

// The tests share one server but each works in a database of its own, so neither sees the other's
// georeference.
class tst_Postgis : public QObject
{
    Q_OBJECT
    TestServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.isValid(), "no test server: CITYINFO_TEST_SERVER names no folder written by start.sh");
    }

    void liveLayerBothWays()
    {
        testsupport::ProgramFolder folder;
        PasswordFile login(m_server.password());
        platform::ScriptedPrompter prompts;
        const QString database = m_server.freshName(QStringLiteral("gis"));
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/cityinfo-initdb");
        // The tool is run as an administrator would run it, from beside the test program, and must
        // end with code 0.
        QCOMPARE(QProcess::execute(tool, {QStringLiteral("--server"), m_server.serverText(database),
                                          QStringLiteral("--user"), m_server.user(), QStringLiteral("--postgis")}),
                 0);
        QCOMPARE(m_server.query(database, QStringLiteral("SELECT count(*) FROM pg_extension WHERE extname = 'postgis'"))
                     .value(0).value(0).toInt(), 1);
        // Top comes before left in the values, so the item is at left 3000, top 1500. It is stored
        // before any georeference on purpose: storing one later must fill in points for rows
        // already there.
        QVERIFY(m_server.exec(database, QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel1', '翠湖宾馆', 1500, 3000, 540, 1095)")));
        // No georeference yet: no point.
        QVERIFY(m_server.query(database, QStringLiteral("SELECT geom FROM tblMap")).value(0).value(0).isNull());

        // Written before frmMain is made, so that the window works on this database.
        modIni::WriteIniValue(QStringLiteral("SqlServer"), m_server.serverText(database));
        modIni::WriteIniValue(QStringLiteral("SqlUser"), m_server.user());
        frmMain w;
        w.show();
        {
            bool stored = false;
            // The result comes later through the callback, which holds `stored` by reference.
            // Settling inside the block lets the callback run while the variable still exists.
            georefcommands::store(&w, kunming(), [&stored](bool ok) { stored = ok; });
            QVERIFY(testsupport::settle());
            QVERIFY(stored);
        }
        // Asks the server afresh at each call, so every check sees what is stored and not what the
        // program believes.
        const auto point = [&] {
            const auto r = m_server.query(database, QStringLiteral("SELECT ST_X(geom), ST_Y(geom), ST_SRID(geom), "
                                                                   "ST_AsText(geom) FROM tblMap WHERE CtlName = 'usrHotel1'"));
            return r.value(0);
        };
        // A missing row or a NULL geometry turns into (0, 0), thousands of kilometres away, and so
        // counts as not near.
        const auto near = [](const QVariantList &row, const QPointF &lonLat) {
            return geo::geodesicMetres(QPointF(row.value(0).toDouble(), row.value(1).toDouble()), lonLat) < 0.01;
        };
        // The georeference gives the stored items their points.
        QVERIFY2(near(point(), lonLatOf(3000, 1500)), qPrintable(point().value(3).toString()));
        QCOMPARE(point().value(2).toInt(), 4490);

        // A drag in the program: the point follows.
        usrItem *hotel = w.mapScene()->item(QStringLiteral("usrHotel"), 1);
        testsupport::drag(hotel, QPoint(40, 30));
        const QPointF dropped(hotel->Left(), hotel->Top());
        // A pixel is 15 twips: 40 pixels right are 600 and 30 down are 450, from (3000, 1500) to
        // (3600, 1950).
        QCOMPARE(dropped, QPointF(3600, 1950));
        QVERIFY2(near(point(), lonLatOf(3600, 1950)), qPrintable(point().value(3).toString()));

        // A desktop GIS moves the point: the row's place follows, and the
        // clerk's map shows the move.
        const QPointF target = lonLatOf(6000, 4500);
        // Sent over the test's own connection, not the program's, so the window can learn of it
        // only from the server.
        QVERIFY(m_server.exec(database, QStringLiteral("UPDATE tblMap SET geom = ST_SetSRID(ST_MakePoint(%1, %2), 4490) "
                                                       "WHERE CtlName = 'usrHotel1'")
                                            .arg(target.x(), 0, 'f', 10).arg(target.y(), 0, 'f', 10)));
        // Read straight after the update, without waiting: the server itself turns the point back
        // into left and top. `left` is a reserved word in PostgreSQL and must be quoted.
        const auto row = m_server.query(database, QStringLiteral("SELECT \"left\", \"top\" FROM tblMap WHERE CtlName = 'usrHotel1'")).value(0);
        QVERIFY2(std::abs(row.value(0).toDouble() - 6000) < 0.05 && std::abs(row.value(1).toDouble() - 4500) < 0.05,
                 qPrintable(QStringLiteral("%1 %2").arg(row.value(0).toDouble()).arg(row.value(1).toDouble())));
        // The announcement reaches the window through the event loop, so the check is repeated for
        // up to 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(w.mapModel()->item(*map::ItemKey::from("usrHotel", "1"))->rect.left() - 6000) < 0.05,
                                 5000);

        // 清除配准: the points go; a geometry written then is refused.
        {
            bool stored = false;
            // No value instead of a georeference means clearing it.
            georefcommands::store(&w, std::nullopt, [&stored](bool ok) { stored = ok; });
            QVERIFY(testsupport::settle());
            QVERIFY(stored);
        }
        QVERIFY(point().value(3).isNull());
        // The point is well formed and in the right system, 4490, so what makes the update fail is
        // the missing georeference.
        QVERIFY(!m_server.exec(database, QStringLiteral("UPDATE tblMap SET geom = ST_SetSRID(ST_MakePoint(102.7, 25.0), 4490)")));
        // The current database and the remembered passwords belong to the whole process; they are
        // dropped so that the next test connects anew to its own database.
        releaseCurrentDb();
        app::forgetServerPasswords();
    }

    // A database made without the layer still takes a georeference: the
    // table is made with its first write, and no layer without PostGIS.
    void withoutTheLayer()
    {
        testsupport::ProgramFolder folder;
        PasswordFile login(m_server.password());
        platform::ScriptedPrompter prompts;
        const QString database = m_server.newCityDatabase();
        // Makes the database look like one that has never had a georeference table. The window
        // must still open on it, merely without a frame.
        QVERIFY(m_server.exec(database, QStringLiteral("DROP TABLE tblGeoref")));
        modIni::WriteIniValue(QStringLiteral("SqlServer"), m_server.serverText(database));
        modIni::WriteIniValue(QStringLiteral("SqlUser"), m_server.user());
        frmMain w;
        w.show();
        QVERIFY(!w.geoStatus()->frame());
        {
            bool stored = false;
            georefcommands::store(&w, kunming(), [&stored](bool ok) { stored = ok; });
            QVERIFY(testsupport::settle());
            QVERIFY(stored);
        }
        // 4543 is the system kunming() was fitted in, so the row is the one just stored and the
        // table has been made again.
        QCOMPARE(m_server.query(database, QStringLiteral("SELECT fitsrid FROM tblgeoref")).value(0).value(0).toInt(), 4543);
        // PostgreSQL folds unquoted names to lower case, so the catalogue has to be asked for
        // 'tblmap'; 'tblMap' would give 0 whether or not the column existed.
        QCOMPARE(m_server.query(database, QStringLiteral("SELECT count(*) FROM information_schema.columns "
                                                         "WHERE table_name = 'tblmap' AND column_name = 'geom'"))
                     .value(0).value(0).toInt(), 0);
        releaseCurrentDb();
        app::forgetServerPasswords();
    }
};

CITYINFO_TEST_MAIN(tst_Postgis)
#include "tst_postgis.moc"
