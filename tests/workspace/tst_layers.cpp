// The layers: a category hidden from the "图层" menu is neither drawn nor
// pressed, nor in the snapshot; the finder still lists its items, pointing
// one out shows the layer again, and the layers are remembered.

#include "MapWindow.h"

#include "mapitem/usrItem.h"
#include "tools/frmMapFind.h"
#include "tools/ItemListView.h"
#include "workspace/MapItemsLayer.h"
#include "workspace/MapPicture.h"

#include <QImageReader>

namespace {

// The hotel and the bank in the view's pixels, at 100 %.
const QRect kHotel(400, 300, 73, 36);
const QRect kBank(500, 300, 73, 36);

QImage snapshot(frmMain &w)
{
    if (!w.GetPic())
        return {};
    QImageReader reader(frmMain::snapshotPath());
    reader.setDecideFormatFromContent(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// What the snapshot shows of a rectangle of the view.
QImage shotOf(const QImage &shot, frmMain &w, const QRect &inView)
{
    return shot.copy(inView.translated(-w.picMap()->geometry().topLeft()));
}

QStringList checkedLayers(frmMain &w)
{
    QStringList on;
    for (const data::Category &c : data::categories())
        if (w.menuCommand(QStringLiteral("mnuLayer") + c.menuName.mid(3))->isChecked())
            on << c.key;
    return on;
}

} // namespace

class tst_Layers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The hotels' layer hidden: the hotel is not drawn (the snapshot shows
    // the picture where it lay), a press there presses nothing, and the bank
    // beside it is drawn and dragged as before.
    void hiddenItemsAreNotDrawnNorPressed()
    {
        MapWindow m({{"usrHotel1", "Grand Hotel", 6000, 4500}, {"usrBank1", "Bank", 7500, 4500}});
        frmMain &w = m.main();
        const QImage before = snapshot(w);
        QVERIFY(!before.isNull());
        QAction *hotels = w.menuCommand(QStringLiteral("mnuLayerHotel"));
        QVERIFY(hotels->isCheckable() && hotels->isChecked());
        hotels->trigger();
        QVERIFY(!m.model()->isCategoryShown(0));

        const QImage after = snapshot(w);
        const QImage picture = w.picMap()->picture().convertToFormat(QImage::Format_RGB32);
        const QPoint pictureAt = w.picMap()->geometry().topLeft() + w.picMap()->contentsRect().topLeft();
        QVERIFY(shotOf(before, w, kHotel) != shotOf(after, w, kHotel));
        QCOMPARE(shotOf(after, w, kHotel), picture.copy(kHotel.translated(-pictureAt)));
        QCOMPARE(shotOf(after, w, kBank), shotOf(before, w, kBank));

        QVERIFY(!m.scene()->itemsLayer()->itemAt(kHotel.center()));
        m.drag(m.inWindow(kHotel.center()), m.inWindow(kHotel.center() + QPoint(0, 100)));
        m.drag(m.inWindow(kBank.center()), m.inWindow(kBank.center() + QPoint(0, 100)));
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrBank1", "Bank", 7500.0, 4500.0 + 1500}, {"usrHotel1", "Grand Hotel", 6000.0, 4500.0}}));

        // Shown again, it is drawn and pressed again.
        hotels->trigger();
        QCOMPARE(shotOf(snapshot(w), w, kHotel), shotOf(before, w, kHotel));
        m.drag(m.inWindow(kHotel.center()), m.inWindow(kHotel.center() + QPoint(15, 0)));
        QCOMPARE(m.rows().at(1).at(2).toDouble(), 6000.0 + 225);
    }

    // An item lifted out of the layer (it was pressed a moment ago) hides
    // with its layer all the same.
    void aLiftedItemHidesWithItsLayer()
    {
        MapWindow m({{"usrHotel1", "Grand Hotel", 6000, 4500}});
        usrItem *lifted = m.item(QStringLiteral("usrHotel1"));
        QVERIFY(lifted->isVisible());
        m.main().menuCommand(QStringLiteral("mnuLayerHotel"))->trigger();
        QVERIFY(!lifted->isVisible());
        m.drag(m.inWindow(kHotel.center()), m.inWindow(kHotel.center() + QPoint(50, 50)));
        QCOMPARE(m.rows().at(0).at(2).toDouble(), 6000.0);
    }

    // A drag from the palette of a hidden layer shows the layer again
    // first: the new item is seen and stored where it was dropped, never a
    // hidden item left unsaved at the palette.
    void paletteDragShowsItsLayer()
    {
        MapWindow m;
        frmMain &w = m.main();
        constexpr int schools = 3; // usrShool, in the palette's order
        w.menuCommand(QStringLiteral("mnuLayerShool"))->trigger();
        QVERIFY(!m.model()->isCategoryShown(schools));
        const QPoint palette = m.inWindow(platform::twipsPoint(1095 / 2, data::categories()[size_t(schools)].paletteTop + 180));
        m.drag(palette, palette + QPoint(300, 20));
        QVERIFY(m.model()->isCategoryShown(schools));
        QVERIFY(w.menuCommand(QStringLiteral("mnuLayerShool"))->isChecked());
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapLayers")), QStringLiteral("1111111111"));
        QCOMPARE(m.rows().size(), 1);
        QCOMPARE(m.rows().at(0).at(0).toString(), QStringLiteral("usrShool1"));
        QCOMPARE(m.rows().at(0).at(2).toDouble(), 300.0 * 15);
        QVERIFY(m.item(QStringLiteral("usrShool1"))->isVisible());
    }

    // The finder lists a hidden item; pointing it out shows its layer again
    // (the menu and the settings follow).
    void pointingOutShowsTheLayer()
    {
        MapWindow m({{"usrHotel1", "Grand Hotel", 6000, 4500}});
        frmMain &w = m.main();
        w.menuCommand(QStringLiteral("mnuLayerHotel"))->trigger();
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapLayers")), QStringLiteral("0111111111"));
        frmMapFind finder(&w, m.model());
        QVERIFY(testsupport::settle());
        QCOMPARE(finder.items().model()->rowCount(), 1);
        QCOMPARE(finder.items().model()->index(0, 0).data().toString(), QStringLiteral("Grand Hotel"));
        tools::viewItem(m.model(), QStringLiteral("keyusrHotel1"), true);
        QVERIFY(m.model()->isCategoryShown(0));
        QVERIFY(w.menuCommand(QStringLiteral("mnuLayerHotel"))->isChecked());
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapLayers")), QStringLiteral("1111111111"));
        QVERIFY(m.scene()->itemsLayer()->itemAt(kHotel.center()));
    }

    // Hidden layers are remembered between starts; a value that is not
    // ten digits shows what it does not name.
    void layersAreRemembered_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{"usrHotel", "usrFactory", "usrGov", "usrShool", "usrHospital",
                              "usrBank", "usrPost", "usrHouse", "usrMine", "usrMarket"};
        QTest::newRow("none stored") << QString() << all;
        QTest::newRow("two hidden") << "0101111111"
                                    << QStringList{"usrFactory", "usrShool", "usrHospital", "usrBank", "usrPost",
                                                   "usrHouse", "usrMine", "usrMarket"};
        QTest::newRow("short") << "10" << QStringList(all.mid(0, 1) + all.mid(2));
    }
    void layersAreRemembered()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, shown);
        testsupport::ProgramFolder folder;
        folder.createDatabase();
        if (!stored.isEmpty())
            modIni::WriteIniValue(QStringLiteral("MapLayers"), stored);
        frmMain w;
        QCOMPARE(checkedLayers(w), shown);
        for (int c = 0; c < data::kCategoryCount; ++c)
            QCOMPARE(w.mapModel()->isCategoryShown(c), shown.contains(data::categories()[size_t(c)].key));
    }
};

CITYINFO_REGISTER_TEST(tst_Layers)
#include "tst_layers.moc"
