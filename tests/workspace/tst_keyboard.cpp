// The map without the mouse: Tab chooses the items in CtlName order and a
// focus frame shows the chosen one, the arrow keys move it (stored after
// the last key, as a release), Enter opens its record; and the items as a
// screen reader finds them.

#include "MapWindow.h"

#include "map/MapHistory.h"
#include "mapitem/PendingRecordRequest.h"
#include "mapitem/usrItem.h"
#include "workspace/MapItemsLayer.h"

#include <QAccessible>

namespace {

std::optional<QString> chosen(MapWindow &m)
{
    const auto key = m.scene()->selected();
    return key ? std::optional<QString>(key->ctlName()) : std::nullopt;
}

void focusTheMap(MapWindow &m)
{
    m.main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m.main()));
    m.view()->setFocus(Qt::TabFocusReason);
    QVERIFY(m.view()->hasFocus());
}

const QList<ItemRow> kItems{{"usrMine1", "铜矿", 9000, 6000},
                            {"usrBank1", "Bank of the Lake", 7500, 4500},
                            {"usrHotel2", "Green Park Inn", 4500, 4500},
                            {"usrHotel1", "Grand Hotel", 3000, 3000}};

} // namespace

class tst_Keyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Tab goes through the shown items in CtlName order and round again,
    // Shift+Tab back; a hidden layer's items are passed by.
    void tabChoosesInCtlNameOrder()
    {
        MapWindow m(kItems);
        focusTheMap(m);
        QStringList order;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(m.view(), Qt::Key_Tab);
            order << chosen(m).value_or(QString());
        }
        QCOMPARE(order, (QStringList{"usrHotel1", "usrHotel2", "usrBank1", "usrMine1", "usrHotel1"}));
        QTest::keyClick(m.view(), Qt::Key_Backtab);
        QCOMPARE(chosen(m), QStringLiteral("usrMine1"));
        QVERIFY(m.view()->hasFocus());

        m.main().menuCommand(QStringLiteral("mnuLayerBank"))->trigger();
        QTest::keyClick(m.view(), Qt::Key_Backtab);
        QCOMPARE(chosen(m), QStringLiteral("usrHotel2"));
        QTest::keyClick(m.view(), Qt::Key_Tab);
        QCOMPARE(chosen(m), QStringLiteral("usrMine1"));
        // Hiding the chosen one's layer leaves nothing chosen.
        m.main().menuCommand(QStringLiteral("mnuLayerMine"))->trigger();
        QCOMPARE(chosen(m), std::nullopt);
    }

    // A click chooses an item (a click on the bare map chooses none); the
    // chosen item shows a focus frame around it once the keyboard is used
    // on the map, as the desktop shows its focus cues, and while the map
    // has the keyboard. A click alone leaves the map looking as it did.
    void focusFrame()
    {
        MapWindow m(kItems);
        const QGraphicsItem *frame = m.scene()->focusFrame();
        focusTheMap(m);
        m.drag(m.inWindow(QPoint(200 + 36, 200 + 30)), m.inWindow(QPoint(200 + 36, 200 + 30)));
        QCOMPARE(chosen(m), QStringLiteral("usrHotel1"));
        QVERIFY(m.view()->hasFocus());
        QVERIFY(!frame->isVisible());
        QTest::keyClick(m.view(), Qt::Key_Control); // no key for the map
        QVERIFY(!frame->isVisible());
        QTest::keyClick(m.view(), Qt::Key_Right);
        QVERIFY(frame->isVisible());
        QVERIFY(frame->sceneBoundingRect().contains(QRectF(201, 200, 73, 36)));
        m.view()->clearFocus();
        QVERIFY(!frame->isVisible());
        m.view()->setFocus(Qt::TabFocusReason);
        QVERIFY(frame->isVisible());
        m.drag(m.inWindow(QPoint(650, 550)), m.inWindow(QPoint(650, 550)));
        QCOMPARE(chosen(m), std::nullopt);
        QVERIFY(!frame->isVisible());
        QTest::keyClick(m.view(), Qt::Key_Tab);
        QCOMPARE(chosen(m), QStringLiteral("usrHotel1"));
        QVERIFY(frame->isVisible());
    }

    // Arrow keys move the chosen item a pixel, ten with Shift; the run of
    // keys is stored once, after the last; runs of the same item merge into
    // one step, undone at once.
    void arrowKeysMove()
    {
        MapWindow m(kItems);
        focusTheMap(m);
        QTest::keyClick(m.view(), Qt::Key_Tab);
        QCOMPARE(chosen(m), QStringLiteral("usrHotel1"));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(m.view(), Qt::Key_Right);
        QTest::keyClick(m.view(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(m.view(), Qt::Key_Up);
        const auto hotel = *map::ItemKey::fromCtlName(QStringLiteral("usrHotel1"));
        QCOMPARE(m.model()->item(hotel)->rect.topLeft(), QPointF(3000 + 45, 3000 + 150 - 15));
        QCOMPARE(m.row(QStringLiteral("usrHotel1")), (QVariantList{"usrHotel1", "Grand Hotel", 3000.0, 3000.0})); // not yet
        QTRY_COMPARE(m.row(QStringLiteral("usrHotel1")), (QVariantList{"usrHotel1", "Grand Hotel", 3045.0, 3135.0}));
        QCOMPARE(m.model()->history()->stack()->count(), 1);

        // Leaving the map stores at once.
        QTest::keyClick(m.view(), Qt::Key_Left, Qt::ShiftModifier);
        m.view()->clearFocus();
        QVERIFY(testsupport::settle());
        QCOMPARE(m.row(QStringLiteral("usrHotel1")), (QVariantList{"usrHotel1", "Grand Hotel", 2895.0, 3135.0}));
        QCOMPARE(m.model()->history()->stack()->count(), 1);
        QCOMPARE(m.model()->history()->stack()->undoText(), QStringLiteral("移动 Grand Hotel"));

        m.main().menuCommand(QStringLiteral("mnuUndo"))->trigger();
        QVERIFY(testsupport::settle());
        QCOMPARE(m.row(QStringLiteral("usrHotel1")), (QVariantList{"usrHotel1", "Grand Hotel", 3000.0, 3000.0}));
        QCOMPARE(m.model()->item(hotel)->rect.topLeft(), QPointF(3000, 3000));
    }

    // Enter opens the chosen item's record as its double-click does.
    void enterOpensTheRecord()
    {
        MapWindow m(kItems);
        frmMain &w = m.main();
        QStringList asked;
        connect(&w, &frmMain::recordWindowRequested, this, [&asked](const data::Category &c) {
            asked << c.key + QLatin1Char('|') + PendingCtlName + QString::number(PendingCtlIndex) + QLatin1Char('|') +
                         PendingItemName + QLatin1Char('|') + PendingFilter;
        });
        focusTheMap(m);
        QTest::keyClick(m.view(), Qt::Key_Return);
        QVERIFY(asked.isEmpty()); // nothing chosen yet
        QTest::keyClick(m.view(), Qt::Key_Tab);
        QTest::keyClick(m.view(), Qt::Key_Tab);
        QTest::keyClick(m.view(), Qt::Key_Enter);
        QCOMPARE(asked, QStringList{"usrHotel|usrHotel2|Green Park Inn|[名称]='Green Park Inn'"});
        QCOMPARE(PendingCtlName, QString());
    }

    // A screen reader finds the map as a list of its items, each named by
    // its caption and category, where it shows, focused when chosen; a
    // hidden layer's items are there, invisible.
    void accessibleItems()
    {
        MapWindow m(kItems);
        focusTheMap(m);
        QAccessibleInterface *map = QAccessible::queryAccessibleInterface(m.view());
        QVERIFY(map);
        QCOMPARE(map->role(), QAccessible::List);
        QCOMPARE(map->childCount(), 4);
        QStringList names;
        for (int i = 0; i < map->childCount(); ++i)
            names << map->child(i)->text(QAccessible::Name);
        QCOMPARE(names, (QStringList{"Grand Hotel（酒店宾馆）", "Green Park Inn（酒店宾馆）", "Bank of the Lake（银行网点）",
                                     "铜矿（矿产资源）"}));
        QAccessibleInterface *hotel = map->child(0);
        QCOMPARE(hotel->role(), QAccessible::ListItem);
        QCOMPARE(hotel->parent(), map);
        QCOMPARE(map->indexOfChild(hotel), 0);
        const QRect onScreen(m.view()->viewport()->mapToGlobal(QPoint(200, 200)), QSize(73, 36));
        QCOMPARE(hotel->rect(), onScreen);
        QCOMPARE(map->childAt(onScreen.center().x(), onScreen.center().y()), hotel);
        // Lifted out of the layer, as a press leaves it, it is found the same.
        QVERIFY(m.item(QStringLiteral("usrHotel1")));
        QCOMPARE(map->childAt(onScreen.center().x(), onScreen.center().y()), hotel);
        QVERIFY(!hotel->state().focused);

        QTest::keyClick(m.view(), Qt::Key_Tab);
        QVERIFY(hotel->state().focused);
        QCOMPARE(map->focusChild(), hotel);
        m.main().menuCommand(QStringLiteral("mnuLayerBank"))->trigger();
        QVERIFY(map->child(2)->state().invisible);
        QVERIFY(!hotel->state().invisible);
    }
};

CITYINFO_REGISTER_TEST(tst_Keyboard)
#include "tst_keyboard.moc"
