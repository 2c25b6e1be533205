// The map zooms and scrolls under the palette: what is stored never
// depends on the zoom, the zoom follows the pointer and is remembered, an
// item pointed out by another window comes into view, and at 100 % over
// the whole map the window stays as it always was.

#include "MapWindow.h"

#include "mapitem/usrItem.h"
#include "platform/Twips.h"
#include "workspace/MapItemsLayer.h"
#include "workspace/MapPicture.h"

#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

void wheel(MapView *view, const QPointF &at, int delta, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
}

QPointF sceneAt(MapView *view, const QPointF &viewPoint)
{
    return view->viewportTransform().inverted().map(viewPoint);
}

QRectF visibleScene(MapView *view)
{
    return view->viewportTransform().inverted().mapRect(QRectF(view->viewport()->rect()));
}

// The view zoomed and centred on the hotel the tests put at (400, 300) px.
void zoomOnTheHotel(MapWindow &m, double zoom)
{
    m.view()->zoomAt(zoom, QPointF(0, 0));
    m.view()->centerOn(QPointF(436, 318));
}

// Where the view shows an item, in its viewport's pixels.
QRect shownAt(MapWindow &m, const map::ItemKey &key)
{
    return m.view()->viewportTransform().mapRect(m.scene()->itemsLayer()->sceneRect(*m.model()->item(key))).toRect();
}

} // namespace

class tst_MapView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A drag of an item stores the map's twips, whatever the zoom: the same
    // drag on the screen at 250 % moves it 1/2.5 as far on the map as at
    // 100 %. The view is scrolled so that the item is in the middle.
    void dragStoresTheSameTwipsAtAnyZoom_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("drag"); // screen pixels
        QTest::addColumn<QPointF>("stored"); // Left, Top, twips
        QTest::newRow("50 %") << 0.5 << QPoint(100, 50) << QPointF(6000 + 3000, 4500 + 1500);
        QTest::newRow("100 %") << 1.0 << QPoint(100, 50) << QPointF(6000 + 1500, 4500 + 750);
        QTest::newRow("200 %") << 2.0 << QPoint(100, 50) << QPointF(6000 + 750, 4500 + 375);
        QTest::newRow("250 %") << 2.5 << QPoint(100, 50) << QPointF(6000 + 600, 4500 + 300);
        QTest::newRow("250 %, back up") << 2.5 << QPoint(-50, -25) << QPointF(6000 - 300, 4500 - 150);
        QTest::newRow("400 %") << 4.0 << QPoint(100, 50) << QPointF(6000 + 375, 4500 + 187.5);
    }
    void dragStoresTheSameTwipsAtAnyZoom()
    {
        QFETCH(double, zoom);
        QFETCH(QPoint, drag);
        QFETCH(QPointF, stored);
        MapWindow m({{"usrHotel1", "Grand Hotel", 6000, 4500}});
        zoomOnTheHotel(m, zoom);
        testsupport::drag(m.item(QStringLiteral("usrHotel1")), drag);
        const QList<QVariantList> rows = m.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).at(2).toDouble(), stored.x());
        QCOMPARE(rows.at(0).at(3).toDouble(), stored.y());
    }

    // Zoomed and scrolled, the palette stays at its place in the window; a
    // hotel dragged from it keeps the icon's size on the screen and lies
    // under the pointer as it was grabbed, and is stored where the map
    // shows it.
    void placingFromThePinnedPalette()
    {
        MapWindow m;
        MapView *view = m.view();
        view->zoomAt(2, QPointF(0, 0));
        view->horizontalScrollBar()->setValue(300);
        view->verticalScrollBar()->setValue(120);
        usrItem *icon = m.scene()->paletteIcon(0);
        const QPoint home = platform::twipsPoint(0, 1320);
        QCOMPARE(view->mapFromScene(icon->pos()), home); // where the window has always had it
        const QPoint offset(30, 20); // where in the icon it is grabbed
        const QPoint grab = home + offset;
        const QPoint drop = grab + QPoint(250, 140);
        m.drag(m.inWindow(grab), m.inWindow(drop));
        const QList<QVariantList> rows = m.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).at(0).toString(), QStringLiteral("usrHotel1"));
        const map::MapItem *placed = m.model()->item(map::ItemKey{0, 1});
        QVERIFY(placed);
        QCOMPARE(QPointF(rows.at(0).at(2).toDouble(), rows.at(0).at(3).toDouble()), placed->rect.topLeft());
        const QRect shown = view->viewportTransform().mapRect(m.scene()->itemsLayer()->sceneRect(*placed)).toRect();
        QVERIFY2((shown.topLeft() - (drop - offset)).manhattanLength() <= 1, qPrintable(QStringLiteral("%1,%2").arg(shown.x()).arg(shown.y())));
        QCOMPARE(shown.size(), icon->boundingRect().size().toSize());
        // The fresh palette icon is pinned as the pressed one was.
        QCOMPARE(view->mapFromScene(m.scene()->paletteIcon(0)->pos()), home);
    }

    // Ctrl and the wheel zoom by one step a notch, keeping the map point
    // under the pointer; the wheel alone scrolls and leaves the zoom.
    void wheelZoomsAtThePointer()
    {
        MapWindow m;
        MapView *view = m.view();
        const QPointF at(420, 260);
        const QPointF under = sceneAt(view, at);
        wheel(view, at, 120, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.25);
        wheel(view, at, 240, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 2.0);
        QVERIFY2(QLineF(sceneAt(view, at), under).length() < 1, qPrintable(QString::number(QLineF(sceneAt(view, at), under).length())));
        wheel(view, at, -120, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.5);
        wheel(view, at, -120, Qt::NoModifier);
        QCOMPARE(view->zoom(), 1.5);
        // A fine wheel's pieces add up to one step.
        wheel(view, at, 60, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.5);
        wheel(view, at, 60, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 2.0);
    }

    // Ctrl and the wheel keep the map point under the pointer at every
    // step, in and out, also while the picture is smaller than the window
    // (the scene reaches past the picture then, as map programs allow).
    void wheelKeepsThePointAtEveryStep_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPointF>("at");
        QTest::newRow("the window smaller than the picture") << QSize(800, 600) << QPointF(420, 260);
        QTest::newRow("the picture smaller than the window") << QSize(1600, 1000) << QPointF(520, 380);
        QTest::newRow("near the picture's corner") << QSize(1600, 1000) << QPointF(140, 200);
    }
    void wheelKeepsThePointAtEveryStep()
    {
        QFETCH(QSize, window);
        QFETCH(QPointF, at);
        MapWindow m({}, window);
        MapView *view = m.view();
        const QPointF under = sceneAt(view, at);
        for (const int notch : {120, 120, 120, -120, -120, -120, -120, -120}) {
            wheel(view, at, notch, Qt::ControlModifier);
            QVERIFY2(QLineF(sceneAt(view, at), under).length() < 1,
                     qPrintable(QStringLiteral("at %1 %: %2 px away").arg(view->zoom() * 100).arg(QLineF(sceneAt(view, at), under).length() * view->zoom())));
        }
        QVERIFY(view->zoom() < 1);
    }

    // Items keep their size on the screen at any zoom, the middle of their
    // icon on their place of the map; at 100 % they lie where they always
    // did. The item pressed (lifted out of the map's layer) shows exactly
    // where the layer drew it.
    void itemsKeepTheirSizeOnTheScreen_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("16 %") << 0.16;
        QTest::newRow("50 %") << 0.5;
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("250 %") << 2.5;
        QTest::newRow("400 %") << 4.0;
    }
    void itemsKeepTheirSizeOnTheScreen()
    {
        QFETCH(double, zoom);
        MapWindow m({{"usrHotel1", "Grand Hotel", 6000, 4500}});
        MapView *view = m.view();
        zoomOnTheHotel(m, zoom);
        const QRect shown = shownAt(m, {0, 1});
        QCOMPARE(shown.size(), QSize(73, 36));
        const usrItem *lifted = m.item(QStringLiteral("usrHotel1"));
        const QPoint anchor = view->mapFromScene(QPointF(400, 300) + QPointF(lifted->anchor()));
        QVERIFY2((shown.topLeft() + lifted->anchor() - anchor).manhattanLength() <= 1,
                 qPrintable(QStringLiteral("%1,%2 against %3,%4").arg(shown.x()).arg(shown.y()).arg(anchor.x()).arg(anchor.y())));
        if (zoom == 1)
            QCOMPARE(shown.topLeft(), view->mapFromScene(QPointF(400, 300)));
        QCOMPARE(view->viewportTransform().mapRect(lifted->sceneBoundingRect()).toRect(), shown);
    }

    // The focus frame is the desktop's highlight between two lines of a
    // colour that stands out against it, a pixel each, at any zoom.
    void focusFrameStandsOut_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("200 %") << 2.0;
    }
    void focusFrameStandsOut()
    {
        QFETCH(double, zoom);
        MapWindow m({{"usrHotel1", "Grand Hotel", 6000, 4500}});
        MapView *view = m.view();
        zoomOnTheHotel(m, zoom);
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY(m.scene()->selected());
        const QRect item = shownAt(m, {0, 1});
        const QImage shot = view->viewport()->grab().toImage();
        const QColor highlight = m.scene()->palette().color(QPalette::Highlight);
        const QColor outline = qGray(highlight.rgb()) > 128 ? QColor(Qt::black) : QColor(Qt::white);
        const int y = item.center().y();
        QCOMPARE(shot.pixelColor(item.left() - 1, y), highlight);
        QCOMPARE(shot.pixelColor(item.left() - 2, y), highlight);
        QCOMPARE(shot.pixelColor(item.left() - 3, y), outline);
        QCOMPARE(shot.pixelColor(item.left(), y), outline);
        QCOMPARE(shot.pixelColor(item.center().x(), item.top() - 1), highlight);
        QCOMPARE(shot.pixelColor(item.right() + 1, y), highlight);
        QCOMPARE(shot.pixelColor(item.right() + 3, y), outline);
    }

    // An item let go over the palette's column is placed just right of it,
    // at any zoom, so that it never looks like a palette icon.
    void releasedOverThePaletteGoesRightOfIt_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("50 %") << 0.5;
        QTest::newRow("200 %") << 2.0;
    }
    void releasedOverThePaletteGoesRightOfIt()
    {
        QFETCH(double, zoom);
        MapWindow m({{"usrHotel1", "Grand Hotel", 6000, 4500}});
        zoomOnTheHotel(m, zoom);
        const map::MapItem *hotel = m.model()->item(map::ItemKey{0, 1});
        const QRect before = shownAt(m, {0, 1});
        testsupport::drag(m.item(QStringLiteral("usrHotel1")), QPoint(40 - before.left(), 0));
        const QRect after = shownAt(m, {0, 1});
        QVERIFY2(qAbs(after.left() - MapView::kPaletteWidth) <= 1, qPrintable(QString::number(after.left())));
        QCOMPARE(after.top(), before.top());
        QCOMPARE(QPointF(m.rows().at(0).at(2).toDouble(), m.rows().at(0).at(3).toDouble()), hotel->rect.topLeft());
    }

    // The palette fits whatever the window's height: as designed in a tall
    // window; closer together in a shorter one; in more columns when even
    // that does not hold it, the map kept clear of them. The hint wraps
    // within the palette's column, a larger font making it taller and the
    // icons going below it. Every icon is whole in the window and none
    // lies on another.
    void paletteFitsTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("pointSize"); // 0: the program's font
        QTest::addColumn<int>("fewestColumns");
        QTest::addColumn<int>("mostColumns");
        QTest::addColumn<bool>("asDesigned");
        QTest::newRow("tall") << QSize(1000, 800) << 0 << 1 << 1 << true;
        QTest::newRow("800 x 600 screen") << QSize(800, 540) << 0 << 1 << 1 << false;
        QTest::newRow("short") << QSize(800, 380) << 0 << 2 << 2 << false;
        QTest::newRow("very short") << QSize(800, 230) << 0 << 3 << 5 << false;
        QTest::newRow("a large font") << QSize(1000, 800) << 16 << 1 << 1 << false;
        QTest::newRow("a large font, short") << QSize(800, 420) << 16 << 2 << 4 << false;
    }
    void paletteFitsTheWindow()
    {
        QFETCH(QSize, window);
        QFETCH(int, pointSize);
        QFETCH(int, fewestColumns);
        QFETCH(int, mostColumns);
        QFETCH(bool, asDesigned);
        const QFont font = QApplication::font();
        if (pointSize) {
            QFont larger = font;
            larger.setPointSize(pointSize);
            QApplication::setFont(larger);
        }
        const auto restore = qScopeGuard([&] { QApplication::setFont(font); });
        MapWindow m({}, window);
        QCoreApplication::processEvents();
        MapView *view = m.view();
        MapScene *scene = m.scene();
        const int columns = scene->paletteWidth() / int(MapView::kPaletteWidth);
        QCOMPARE(scene->paletteWidth() % int(MapView::kPaletteWidth), 0);
        QVERIFY2(columns >= fewestColumns && columns <= mostColumns, qPrintable(QString::number(columns)));
        const QRect hint = view->viewportTransform().mapRect(scene->lblNode()->sceneBoundingRect()).toRect();
        QVERIFY2(hint.right() < MapView::kPaletteWidth, qPrintable(QString::number(hint.right())));
        QVERIFY(scene->lblNode()->heightForWidth(int(MapView::kPaletteWidth)) <= hint.height() + 1);
        QList<QRect> icons;
        for (int c = 0; c < data::kCategoryCount; ++c) {
            const usrItem *icon = scene->paletteIcon(c);
            const QRect at(view->mapFromScene(icon->pos()), icon->boundingRect().size().toSize());
            QVERIFY(at.right() < columns * MapView::kPaletteWidth);
            QVERIFY2(view->viewport()->rect().contains(at), qPrintable(QStringLiteral("%1 at %2,%3").arg(c).arg(at.x()).arg(at.y())));
            QVERIFY(at.top() > hint.bottom() || at.left() >= MapView::kPaletteWidth);
            for (const QRect &other : std::as_const(icons))
                QVERIFY(!other.intersects(at));
            icons << at;
            if (asDesigned)
                QCOMPARE(at.topLeft(), platform::twipsPoint(0, data::categories()[size_t(c)].paletteTop));
        }
        // The map's picture starts right of the palette.
        QVERIFY(view->mapFromScene(m.scene()->picMap()->pos()).x() >= scene->paletteWidth());
        // The last icon is there to be dragged: a market is placed.
        const QPoint from = icons.last().center();
        m.drag(m.inWindow(from), m.inWindow(QPoint(scene->paletteWidth() + 200, 100)));
        QCOMPARE(m.rows().size(), 1);
        QCOMPARE(m.rows().at(0).at(0).toString(), QStringLiteral("usrMarket1"));
    }

    // The zoom commands: in and out by steps, within the smallest and the
    // largest zoom; 100 %; the whole map picture in the window, clear of
    // the palette, without scroll bars.
    void zoomCommands()
    {
        MapWindow m;
        MapView *view = m.view();
        frmMain &w = m.main();
        w.menuCommand(QStringLiteral("mnuZoomIn"))->trigger();
        QCOMPARE(view->zoom(), 1.25);
        for (int i = 0; i < 40; ++i)
            w.menuCommand(QStringLiteral("mnuZoomIn"))->trigger();
        QCOMPARE(view->zoom(), MapView::kMaxZoom);
        for (int i = 0; i < 40; ++i)
            w.menuCommand(QStringLiteral("mnuZoomOut"))->trigger();
        QCOMPARE(view->zoom(), MapView::kMinZoom);
        w.menuCommand(QStringLiteral("mnuActualSize"))->trigger();
        QCOMPARE(view->zoom(), 1.0);

        w.menuCommand(QStringLiteral("mnuFitWindow"))->trigger();
        QVERIFY(view->zoom() < 1); // the picture is larger than the restored window
        QTRY_VERIFY(!view->horizontalScrollBar()->isVisible() && !view->verticalScrollBar()->isVisible());
        const QRectF shown = view->viewportTransform().mapRect(QRectF(m.scene()->picMap()->mapRect()));
        const QRectF room = QRectF(view->viewport()->rect()).adjusted(MapView::kPaletteWidth - 0.5, -0.5, 0.5, 0.5);
        QVERIFY2(room.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.left()).arg(shown.top())
                                                     .arg(shown.width()).arg(shown.height())));
    }

    // At 100 % over the whole map the window is as it always was: the scene
    // is the view, no scroll bar, the palette and the hint at their places,
    // and an item pointed out by the finder moves nothing.
    void homeIsAsItWas()
    {
        MapWindow m({{"usrBank1", "Bank", 9000, 6000}}, QSize(1280, 1000));
        MapView *view = m.view();
        QCOMPARE(view->sceneRect(), QRectF(QPointF(0, 0), QSizeF(view->viewport()->size())));
        QVERIFY(!view->horizontalScrollBar()->isVisible());
        QVERIFY(!view->verticalScrollBar()->isVisible());
        QCOMPARE(view->mapFromScene(QPointF(0, 0)), QPoint(0, 0));
        for (int c = 0; c < data::kCategoryCount; ++c) {
            const usrItem *icon = m.scene()->paletteIcon(c);
            QCOMPARE(QPointF(icon->Left(), icon->Top()), QPointF(0, data::categories()[size_t(c)].paletteTop));
        }
        m.model()->setBlinking(*map::ItemKey::fromCtlName(QStringLiteral("usrBank1")), true);
        QCOMPARE(view->mapFromScene(QPointF(0, 0)), QPoint(0, 0));
        // The laid-out box reaches past the window's bottom (as it does
        // under a title bar): the picture is what the view scrolls for.
        m.main().picMap()->setGeometry(QRect(73, 7, 1207, view->viewport()->height() + 30));
        m.scene()->setMapPicture({});
        QVERIFY(!view->verticalScrollBar()->isVisible());
        QCOMPARE(view->sceneRect(), QRectF(QPointF(0, 0), QSizeF(view->viewport()->size())));
    }

    // An item the finder points out comes into view first when it lies
    // outside the part of the zoomed map on the screen.
    void blinkingBringsTheItemIntoView()
    {
        MapWindow m({{"usrBank1", "Bank", 13500, 9000}, {"usrHotel1", "Hotel", 1500, 1500}});
        MapView *view = m.view();
        view->zoomAt(4, QPointF(0, 0));
        const QRectF bank = QRectF(900, 600, 73, 36);
        QVERIFY(!visibleScene(view).intersects(bank));
        m.model()->setBlinking(*map::ItemKey::fromCtlName(QStringLiteral("usrBank1")), true);
        QVERIFY(visibleScene(view).contains(bank));
        // One in view already: nothing moves.
        const int h = view->horizontalScrollBar()->value();
        const int v = view->verticalScrollBar()->value();
        m.model()->setBlinking(*map::ItemKey::fromCtlName(QStringLiteral("usrBank1")), false);
        m.model()->setBlinking(*map::ItemKey::fromCtlName(QStringLiteral("usrBank1")), true);
        QCOMPARE(view->horizontalScrollBar()->value(), h);
        QCOMPARE(view->verticalScrollBar()->value(), v);
    }

    // The middle button on the map moves the map; on an item it drags the
    // item, as every button does.
    void middleButton()
    {
        MapWindow m({{"usrHotel1", "Hotel", 6000, 4500}});
        MapView *view = m.view();
        view->zoomAt(2, QPointF(0, 0));
        view->horizontalScrollBar()->setValue(200);
        view->verticalScrollBar()->setValue(200);
        const QPoint empty(650, 560);
        QVERIFY(!m.scene()->itemsLayer()->itemAt(sceneAt(view, empty)));
        m.drag(m.inWindow(empty), m.inWindow(empty - QPoint(100, 50)), Qt::MiddleButton);
        QCOMPARE(view->horizontalScrollBar()->value(), 300);
        QCOMPARE(view->verticalScrollBar()->value(), 250);
        QCOMPARE(m.rows().at(0).at(2).toDouble(), 6000.0);

        testsupport::drag(m.item(QStringLiteral("usrHotel1")), QPoint(40, 20), Qt::MiddleButton);
        QCOMPARE(m.rows().at(0).at(2).toDouble(), 6000.0 + 300);
        QCOMPARE(view->horizontalScrollBar()->value(), 300);
    }

    // The map's commands come after the specified items of their menus,
    // with their captions and keys (Ctrl+V and Ctrl+P stay the snapshot's).
    void menuCommands_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("after"); // the last specified item of that menu
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QList<QKeySequence>>("keys");
        using Keys = QList<QKeySequence>;
        QTest::newRow("calibrate") << "mnuCalibrateScale" << "mnuFind" << "mnuFindBuild" << "标定比例尺…" << Keys{};
        QTest::newRow("picture") << "mnuMapPicture" << "mnuFind" << "mnuFindBuild" << "更换地图图片…" << Keys{};
        QTest::newRow("undo") << "mnuUndo" << "mnuFind" << "mnuFindBuild" << "撤销" << Keys{QKeySequence(QStringLiteral("Ctrl+Z"))};
        // Redo: Ctrl+Y as it always was, and GNOME's and KDE's Ctrl+Shift+Z.
        QTest::newRow("redo") << "mnuRedo" << "mnuFind" << "mnuFindBuild" << "重做"
                              << Keys{QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))};
        QTest::newRow("zoom in") << "mnuZoomIn" << "mnuVBar" << "mnuPrint" << "放大"
                                 << Keys{QKeySequence(QStringLiteral("Ctrl++")), QKeySequence(QStringLiteral("Ctrl+="))};
        QTest::newRow("zoom out") << "mnuZoomOut" << "mnuVBar" << "mnuPrint" << "缩小" << Keys{QKeySequence(QStringLiteral("Ctrl+-"))};
        QTest::newRow("100 %") << "mnuActualSize" << "mnuVBar" << "mnuPrint" << "实际大小" << Keys{QKeySequence(QStringLiteral("Ctrl+0"))};
        QTest::newRow("fit") << "mnuFitWindow" << "mnuVBar" << "mnuPrint" << "适合窗口" << Keys{};
    }
    void menuCommands()
    {
        QFETCH(QString, name);
        QFETCH(QString, menu);
        QFETCH(QString, after);
        QFETCH(QString, caption);
        QFETCH(QList<QKeySequence>, keys);
        MapWindow m;
        QAction *a = m.main().menuCommand(name);
        QVERIFY(a);
        QCOMPARE(a->text(), caption);
        // The desktop's own keys for the command may follow (Windows has
        // Alt+Shift+Backspace for redo besides).
        QCOMPARE(a->shortcuts().mid(0, keys.size()), keys);
        const QList<QAction *> items = m.main().findChild<QMenu *>(menu)->actions();
        QVERIFY(items.indexOf(a) > items.indexOf(m.main().menuCommand(after)));
    }

    // "图层" in 视图功能 after its specified items: one checked item for
    // each category, in the catalogue's order.
    void layersMenu()
    {
        MapWindow m;
        const QList<QAction *> view = m.main().findChild<QMenu *>(QStringLiteral("mnuVBar"))->actions();
        auto *layers = m.main().findChild<QMenu *>(QStringLiteral("mnuLayers"));
        QVERIFY(layers);
        QCOMPARE(layers->title(), QStringLiteral("图层"));
        QVERIFY(view.indexOf(layers->menuAction()) > view.indexOf(m.main().menuCommand(QStringLiteral("mnuPrint"))));
        QStringList captions;
        for (QAction *a : layers->actions()) {
            QVERIFY(a->isCheckable() && a->isChecked());
            captions << a->text();
        }
        QCOMPARE(captions, (QStringList{"酒店宾馆", "企业工厂", "行政区", "学校", "医院", "银行网点", "邮政网点", "住宅区",
                                        "矿产资源", "大型商场"}));
    }

    // The zoom is remembered between starts, as a percentage.
    void zoomIsRemembered()
    {
        testsupport::ProgramFolder folder;
        folder.createDatabase();
        {
            frmMain w;
            w.mapView()->zoomAt(2.5);
            QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapZoom")), QStringLiteral("250"));
        }
        frmMain again;
        QCOMPARE(again.mapView()->zoom(), 2.5);
        modIni::WriteIniValue(QStringLiteral("MapZoom"), QStringLiteral("nonsense"));
        frmMain third;
        QCOMPARE(third.mapView()->zoom(), 1.0);
    }
};

CITYINFO_REGISTER_TEST(tst_MapView)
#include "tst_mapview.moc"
