// 经度/纬度 in the record windows of a georeferenced map: the place of the
// record's item, read-only; empty for a record no item carries; no strip
// on a map without a georeference.

#include "RecordsFixture.h"

#include "geo/GeorefStore.h"
#include "records/RecordCoordinates.h"
#include "records/DataControl.h"

#include <QSqlDatabase>

namespace {

// Three control points that are not on one line fix an affine transform exactly. Each pixel covers
// 2 map units, and y is subtracted because pixel rows run downwards: pixel (1000, 0) maps to
// (573000, 2772000) and (0, 800) to (571000, 2770400).
geo::Georeference kunming()
{
    std::vector<geo::ControlPoint> pts;
    for (const QPointF &p : {QPointF(0, 0), QPointF(1000, 0), QPointF(0, 800)})
        pts.push_back({p, {571000 + 2 * p.x(), 2772000 - 2 * p.y()}, true});
    return *geo::makeGeoreference(geo::Method::Affine, 4543, geo::kCgcs2000, pts, QPointF(1125, 135), QSize(1000, 800),
                                  nullptr);
}

void georeference(const QString &path)
{
    {
        // A connection name of its own keeps this apart from the default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("coordinates"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QString why;
        QVERIFY2(geo::writeGeoreference(db, kunming(), &why), qPrintable(why));
        db.close();
    }
    // Qt wants no QSqlDatabase object left on a connection when it is removed, hence the inner
    // block that destroys db first.
    QSqlDatabase::removeDatabase(QStringLiteral("coordinates"));
}

} // namespace

// Checks the coordinate strip with and without a stored georeference, using the same item on the
// map.
class tst_Coordinates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordWindowShowsThePlace()
    {
        // The georeference is written in the prepare step, so it is in the database before the
        // main window opens. Only the first of the two records has an item on the map.
        RecordsFixture f({{QStringLiteral("usrHotel1"), QStringLiteral("翠湖宾馆")}}, [](const QString &db) {
            georeference(db);
            addRecords(db, QStringLiteral("酒店宾馆"), QStringLiteral("名称"),
                       {QStringLiteral("翠湖宾馆"), QStringLiteral("没有图标的宾馆")});
        });
        records::RecordWindow *w = f.openFromMenu("usrHotel");
        QVERIFY(w && w->coordinates());
        // The first item stands at (3000, 2100) twips; its icon's centre is the place.
        const QPointF expected = *geo::GeoFrame(kunming()).lonLatOfTwips(geo::GeoFrame::anchorOf(3000, 2100));
        // The expected place is worked out from a freshly built georeference, so this also covers
        // storing it and reading it back. Both sides are compared as text with six decimals.
        QCOMPARE(w->coordinates()->txtLongitude()->text(), QString::number(expected.x(), 'f', 6));
        QCOMPARE(w->coordinates()->txtLatitude()->text(), QString::number(expected.y(), 'f', 6));
        QVERIFY(w->coordinates()->txtLongitude()->isReadOnly());
        const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-artifacts");
        QDir().mkpath(shots);
        w->grab().save(shots + QStringLiteral("/record-window-coordinates.png"));
        // Moving to the record without an item must clear the fields, not leave the previous place
        // standing.
        QVERIFY(w->datPrimaryRS()->MoveNext());
        QCOMPARE(w->nameField()->text(), QStringLiteral("没有图标的宾馆"));
        QCOMPARE(w->coordinates()->txtLongitude()->text(), QString());
        // The columns of the category table are as they were.
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM pragma_table_info('酒店宾馆')")).toInt(), 6);
        w->close();
    }

    void noStripWithoutGeoreference()
    {
        RecordsFixture f({{QStringLiteral("usrHotel1"), QStringLiteral("翠湖宾馆")}});
        records::RecordWindow *w = f.openFromMenu("usrHotel");
        QVERIFY(w);
        QVERIFY(!w->coordinates());
        // Looking for the widget by object name shows that no strip was built at all, beyond
        // coordinates() returning null.
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("picCoordinates")));
        w->close();
    }
};

CITYINFO_REGISTER_TEST(tst_Coordinates)
#include "tst_coordinates.moc"
