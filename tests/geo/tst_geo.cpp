// The map on the earth: transformations fitted to control points, PROJ's
// coordinate systems and geodesics, and the georeference kept in the
// database.

#include "TestSupport.h"

#include "db/GeoSchema.h"
#include "geo/GeorefStore.h"
#include "geo/Georeference.h"
#include "geo/Proj.h"
#include "geo/Transform.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cmath>
#include <random>

using namespace geo;

namespace {

// A picture 2000 x 1500 pixels of Kunming, 2 m a pixel, turned by `degrees`,
// in CGCS2000 / 3-degree Gauss-Kruger CM 102E.
Homography kunming(double degrees, double shear = 0, double tilt = 0)
{
    const double a = degrees * M_PI / 180, s = 2;
    return Homography({s * std::cos(a), s * std::sin(a) + shear, 570000, s * std::sin(a), -s * std::cos(a),
                       2772000, tilt, 0, 1});
}

std::vector<ControlPoint> pointsOf(const Homography &h, int n, double noise = 0, unsigned seed = 1)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> x(0, 2000), y(0, 1500);
    std::normal_distribution<double> err(0, noise > 0 ? noise : 1);
    std::vector<ControlPoint> pts;
    for (int i = 0; i < n; ++i) {
        const QPointF p(x(gen), y(gen));
        QPointF w = *h.map(p);
        if (noise > 0)
            w += QPointF(err(gen), err(gen));
        pts.push_back({p, w, true});
    }
    return pts;
}

QString tool(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A city database as one made before georeferences existed: no tblGeoref.
QString oldDatabase(const testsupport::ProgramFolder &folder)
{
    const QString path = folder.file(QStringLiteral("old.mdb"));
    testsupport::ProgramFolder::createDatabase(path);
    testsupport::exec(path, QStringLiteral("DROP TABLE tblGeoref"));
    return path;
}

} // namespace

class tst_Geo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points made by a transformation of each kind come back exactly from
    // the fewest points, and with their noise from many.
    void fitRecoversTransformation_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("shear");
        QTest::addColumn<double>("tilt");
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("noise");
        QTest::newRow("helmert, 2 points") << int(Method::Helmert) << 17.0 << 0.0 << 0.0 << 2 << 0.0;
        QTest::newRow("helmert, north up, noisy") << int(Method::Helmert) << 0.0 << 0.0 << 0.0 << 12 << 0.5;
        QTest::newRow("affine, 3 points, sheared") << int(Method::Affine) << -30.0 << 0.3 << 0.0 << 3 << 0.0;
        QTest::newRow("affine, noisy") << int(Method::Affine) << 5.0 << 0.1 << 0.0 << 20 << 1.0;
        QTest::newRow("projective, 4 points") << int(Method::Projective) << 10.0 << 0.2 << 1e-5 << 4 << 0.0;
        QTest::newRow("projective, noisy") << int(Method::Projective) << 10.0 << 0.2 << 1e-5 << 30 << 0.3;
    }
    void fitRecoversTransformation()
    {
        QFETCH(int, method);
        QFETCH(double, degrees);
        QFETCH(double, shear);
        QFETCH(double, tilt);
        QFETCH(int, points);
        QFETCH(double, noise);
        const Homography truth = kunming(degrees, shear, tilt);
        const auto pts = pointsOf(truth, points, noise);
        const auto f = fit(Method(method), pts);
        QVERIFY(f);
        QCOMPARE(int(f->residuals.size()), points);
        QCOMPARE(f->redundancy, 2 * points - parameterCount(Method(method)));
        // Within the noise (3 sigma over the picture), or a millimetre.
        const double tolerance = noise > 0 ? 3 * noise : 1e-3;
        for (const QPointF &p : {QPointF(0, 0), QPointF(2000, 0), QPointF(1000, 750), QPointF(2000, 1500)}) {
            const QPointF d = *f->toWorld.map(p) - *truth.map(p);
            QVERIFY2(std::hypot(d.x(), d.y()) < tolerance, qPrintable(QString::number(std::hypot(d.x(), d.y()))));
        }
        if (noise == 0)
            QVERIFY(f->rms < 1e-3);
        else
            QVERIFY(f->rms > noise * 0.3 && f->rms < noise * 2);
        // The inverse takes the world back to the pixel.
        const QPointF back = *f->toWorld.inverted()->map(*f->toWorld.map(QPointF(123, 456)));
        QVERIFY(std::hypot(back.x() - 123, back.y() - 456) < 1e-6);
    }

    // A point switched off shows its residual but counts in nothing.
    void disabledPointKeepsResidualOnly()
    {
        auto pts = pointsOf(kunming(12), 5);
        pts[2].world += QPointF(40, -30); // a point typed wrong: 50 m off
        pts[2].enabled = false;
        const auto f = fit(Method::Affine, pts);
        QVERIFY(f);
        QVERIFY(f->rms < 1e-3);
        QVERIFY(std::abs(f->residuals[2] - 50) < 1e-3);
        QCOMPARE(f->redundancy, 2 * 4 - 6);
        pts[2].enabled = true;
        QVERIFY(fit(Method::Affine, pts)->rms > 5);
    }

    // Points that determine nothing are refused, not turned into a
    // transformation that maps everything onto a line.
    void degeneratePointsRefused_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("what");
        QTest::newRow("helmert, one point") << int(Method::Helmert) << "one";
        QTest::newRow("helmert, one point twice") << int(Method::Helmert) << "twice";
        QTest::newRow("affine, two points") << int(Method::Affine) << "two";
        QTest::newRow("affine, on a line") << int(Method::Affine) << "line";
        QTest::newRow("projective, three points") << int(Method::Projective) << "three";
        QTest::newRow("projective, on a line") << int(Method::Projective) << "line";
    }
    void degeneratePointsRefused()
    {
        QFETCH(int, method);
        QFETCH(QString, what);
        const Homography h = kunming(0);
        std::vector<ControlPoint> pts;
        const auto add = [&](double x, double y) { pts.push_back({{x, y}, *h.map({x, y}), true}); };
        if (what == "one")
            add(10, 10);
        if (what == "twice") {
            add(10, 10);
            add(10, 10);
        }
        if (what == "two") {
            add(10, 10);
            add(500, 700);
        }
        if (what == "three") {
            add(10, 10);
            add(500, 700);
            add(1500, 100);
        }
        if (what == "line")
            for (int i = 0; i < 6; ++i)
                add(100 * i, 50 * i);
        QVERIFY(!fit(Method(method), pts));
    }

    // The dialog's advice: a similarity for points that are one, the
    // affine for a sheared picture, and why.
    void suggestion_data()
    {
        QTest::addColumn<double>("shear");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("expected");
        QTest::newRow("similar picture") << 0.0 << 8 << int(Method::Helmert);
        QTest::newRow("sheared picture") << 0.4 << 8 << int(Method::Affine);
        // Three points fix an affine exactly: only the similarity is checked.
        QTest::newRow("three points") << 0.0 << 3 << int(Method::Helmert);
    }
    void suggestion()
    {
        QFETCH(double, shear);
        QFETCH(int, points);
        QFETCH(int, expected);
        QString why;
        const auto m = suggestedMethod(pointsOf(kunming(20, shear), points, 0.2), &why);
        QVERIFY(m);
        QCOMPARE(int(*m), expected);
        QVERIFY(why.contains(methodCaption(Method(expected))));
    }

    // The fit's system comes from the points: the CGCS2000 3-degree zone
    // or the UTM zone.
    void projectedSystem_data()
    {
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("lat");
        QTest::addColumn<int>("datum");
        QTest::addColumn<int>("expected");
        QTest::newRow("Kunming, CGCS2000") << 102.71 << 25.04 << kCgcs2000 << 4543;
        QTest::newRow("Beijing, CGCS2000") << 116.39 << 39.9 << kCgcs2000 << 4548;
        QTest::newRow("zone edge 103.5E") << 103.49 << 25.0 << kCgcs2000 << 4544 - 1;
        QTest::newRow("outside China's zones") << 10.0 << 50.0 << kCgcs2000 << 0;
        QTest::newRow("Kunming, WGS 84") << 102.71 << 25.04 << kWgs84 << 32648;
        QTest::newRow("Sydney, WGS 84") << 151.2 << -33.9 << kWgs84 << 32756;
        QTest::newRow("past the poles' zones") << 0.0 << 89.0 << kWgs84 << 0;
    }
    void projectedSystem()
    {
        QFETCH(double, lon);
        QFETCH(double, lat);
        QFETCH(int, datum);
        QFETCH(int, expected);
        QCOMPARE(projectedSystemFor({lon, lat}, datum), expected);
        if (expected) {
            QVERIFY(!isGeographic(expected));
            QCOMPARE(geographicBaseOf(expected), datum);
        }
    }

    // Our conversion agrees with PROJ's own cs2cs, longitude first.
    void conversionMatchesCs2cs()
    {
        const CrsTransform t(kCgcs2000, 4543);
        QVERIFY(t.isValid());
        const QPointF lonLat(102.712345, 25.043210);
        const QPointF en = *t.forward(lonLat);
        const QStringList out = tool(QStringLiteral("cs2cs"),
                                     {QStringLiteral("-f"), QStringLiteral("%.4f"), QStringLiteral("EPSG:4490"),
                                      QStringLiteral("EPSG:4543")},
                                     "25.043210 102.712345\n")
                                    .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QVERIFY(out.size() >= 2);
        // cs2cs speaks EPSG's order: northing, then easting.
        QVERIFY(std::abs(en.x() - out[1].toDouble()) < 1e-3);
        QVERIFY(std::abs(en.y() - out[0].toDouble()) < 1e-3);
        const QPointF back = *t.inverse(en);
        QVERIFY(std::abs(back.x() - lonLat.x()) < 1e-9 && std::abs(back.y() - lonLat.y()) < 1e-9);
        QVERIFY(crsName(4543).contains(QStringLiteral("102E")));
        QVERIFY(!isKnownCrs(999999));
        QVERIFY(!CrsTransform(kCgcs2000, 999999).isValid());
    }

    // Geodesics agree with PROJ's geod tool.
    void geodesicMatchesGeod()
    {
        const QPointF a(102.70, 25.00), b(102.75, 25.06);
        const QString out = tool(QStringLiteral("geod"),
                                 {QStringLiteral("+ellps=GRS80"), QStringLiteral("-I"), QStringLiteral("+units=m"),
                                  QStringLiteral("-f"), QStringLiteral("%.4f")},
                                 "25.00 102.70 25.06 102.75\n");
        const QStringList parts = out.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QVERIFY(parts.size() >= 3);
        QVERIFY(std::abs(geodesicMetres(a, b) - parts[2].toDouble()) < 1e-3);
        QCOMPARE(geodesicMetres(a, a), 0.0);
    }

    // From a map point to longitude/latitude and back; a picture turned
    // 30 degrees has north 30 degrees off its up; its scale is 2 m a pixel.
    void frameOnATurnedPicture()
    {
        const Homography h = kunming(30);
        const auto g = makeGeoreference(Method::Helmert, 4543, kCgcs2000, pointsOf(h, 6), QPointF(1125, 135),
                                        QSize(2000, 1500), nullptr);
        QVERIFY(g);
        const GeoFrame frame(*g);
        QVERIFY(frame.isValid());
        const QPointF twips(1125 + 15 * 1000, 135 + 15 * 700);
        QCOMPARE(frame.pixelOfTwips(twips), QPointF(1000, 700));
        const QPointF lonLat = *frame.lonLatOfTwips(twips);
        QVERIFY(lonLat.x() > 102 && lonLat.x() < 104 && lonLat.y() > 24 && lonLat.y() < 26);
        const QPointF back = *frame.twipsOfLonLat(lonLat);
        QVERIFY(std::hypot(back.x() - twips.x(), back.y() - twips.y()) < 1e-4);
        const QPointF en = *frame.projectedOfTwips(twips);
        QVERIFY(std::hypot(en.x() - h.map({1000, 700})->x(), en.y() - h.map({1000, 700})->y()) < 1e-3);
        // Grid north and true north differ by the meridian convergence
        // (about 0.3 degrees here); the picture's turn dominates.
        const double north = *frame.northAngleAt(twips);
        QVERIFY2(std::abs(north - 30) < 1, qPrintable(QString::number(north)));
        const double perTwip = *frame.metresPerTwipAt(twips);
        QVERIFY2(std::abs(perTwip * 15 - 2) < 0.01, qPrintable(QString::number(perTwip * 15)));
        // WGS 84 is CGCS2000 to a few centimetres.
        const QPointF wgs = *frame.lonLatOfTwipsIn(twips, kWgs84);
        QVERIFY(std::abs(wgs.x() - lonLat.x()) < 1e-6 && std::abs(wgs.y() - lonLat.y()) < 1e-6);
    }

    // The georeference is the map's: written, read back by another
    // connection, cleared. A database made before it existed reads as
    // having none and gets the table with the first write.
    void storedInTheDatabase_data()
    {
        QTest::addColumn<bool>("oldDatabase");
        QTest::newRow("made with the table") << false;
        QTest::newRow("made before it") << true;
    }
    void storedInTheDatabase()
    {
        QFETCH(bool, oldDatabase);
        testsupport::ProgramFolder folder;
        const QString path = oldDatabase ? ::oldDatabase(folder) : folder.createDatabase();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("geo-store"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        std::optional<Georeference> read;
        QString why;
        QVERIFY2(readGeoreference(db, &read, &why), qPrintable(why));
        QVERIFY(!read);
        QVERIFY(clearGeoreference(db, &why)); // nothing to clear

        auto pts = pointsOf(kunming(8), 5, 0.5);
        pts[1].enabled = false;
        const auto g = makeGeoreference(Method::Affine, 4543, kWgs84, pts, QPointF(1125, 135), QSize(2000, 1500), nullptr);
        QVERIFY(db.transaction());
        QVERIFY2(writeGeoreference(db, *g, &why), qPrintable(why));
        QVERIFY(db.commit());
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT count(*), FitSrid, DisplaySrid FROM tblGeoref")).value(0),
                 (QVariantList{1, 4543, 4326}));

        QVERIFY(readGeoreference(db, &read, &why));
        QVERIFY(read);
        QCOMPARE(int(read->method), int(Method::Affine));
        QCOMPARE(read->originTwips, QPointF(1125, 135));
        QCOMPARE(read->pictureSize, QSize(2000, 1500));
        QCOMPARE(int(read->points.size()), 5);
        QVERIFY(!read->points[1].enabled);
        QCOMPARE(read->points[3].world, pts[3].world);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(read->toWorld.coefficients()[size_t(i)], g->toWorld.coefficients()[size_t(i)]);

        QVERIFY(clearGeoreference(db, &why));
        QVERIFY(readGeoreference(db, &read, &why));
        QVERIFY(!read);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("geo-store"));
    }

    // A row that names no method we know is reported, not used.
    void damagedRowReported()
    {
        testsupport::ProgramFolder folder;
        const QString path = folder.createDatabase();
        QStringList zeros;
        for (int i = 0; i < 18; ++i)
            zeros << (i % 4 == 0 ? QStringLiteral("1") : QStringLiteral("0"));
        QVERIFY(testsupport::exec(path, QStringLiteral("INSERT INTO tblGeoref VALUES (1, 'magic', 4543, 4490, %1, 0, 0, 1, 1, '[]')")
                                            .arg(zeros.join(QLatin1Char(',')))));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("geo-damaged"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        std::optional<Georeference> read;
        QString why;
        QVERIFY(!readGeoreference(db, &read, &why));
        QVERIFY(why.contains(QStringLiteral("magic")));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("geo-damaged"));
    }
};

CITYINFO_TEST_MAIN(tst_Geo)
#include "tst_geo.moc"
