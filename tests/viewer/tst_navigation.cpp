// Moving around in the picture: drag mode, scroll bars, keys, the floating
// zoom toolbar, and the scroll-bar colour hook.

#include "ViewerFixture.h"

#include "viewer/HookedScrollBar.h"
#include "viewer/InputCodes.h"
#include "viewer/MessageWindow.h"
#include "viewer/ScrollBarAdapter.h"
#include "viewer/ViewerResources.h"
#include "viewer/modScrollFix.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

using namespace viewertest;

namespace {
// This is the size given to each host control. A scene picks its picture size from it, so that the
// wanted scroll ranges come out exactly.
constexpr QSize kControl(300, 200);

// Standard cursors have no pixmap, so two different ones would match on an empty image; requiring
// a bitmap shape on one side rules that out. The pixmaps are turned into images because QPixmap
// has no comparison of content.
bool samePointer(const QCursor &a, const QCursor &b)
{
    return a.shape() == Qt::BitmapCursor && a.hotSpot() == b.hotSpot()
        && a.pixmap().toImage() == b.pixmap().toImage();
}

// A window that records what reaches its own procedure.
class RecordingWindow : public MessageWindow
{
public:
    struct Message
    {
        quint32 message;
        quintptr wParam;
        qintptr lParam;
    };
    QList<Message> received;

protected:
    qintptr handleMessage(quint32 message, quintptr wParam, qintptr lParam) override
    {
        received.append({message, wParam, lParam});
        // The answer encodes message and wParam, so a test can tell that this window answered and
        // to what: message 0x0F with wParam 2 gives 15002. lParam is not part of it and has to be
        // checked in the received list.
        return qintptr(message) * 1000 + qintptr(wParam);
    }
};

// Keeps the program's one hook state as it was around a test.
struct HookStateGuard
{
    // The members copy the state when the guard is created, so it has to be declared before the
    // test changes either variable. Declared ahead of the windows too, it is destroyed after them
    // and restores last.
    WindowHandle window = modScrollFix::HookedWindow;
    WindowProcedure previous = modScrollFix::PreviousWindowProc;
    // This also runs when a failed check returns early from the test. It restores the two
    // variables only and does not change the procedure of any window; unhooking is left to the
    // test.
    ~HookStateGuard()
    {
        modScrollFix::HookedWindow = window;
        modScrollFix::PreviousWindowProc = previous;
    }
};
} // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the test of the
// same name. Tests that need a control build a new Scene, so no bar position or drag carries over
// from one row to the next. The mouse pointer and the hook variables are shared by the whole
// program; tests that set the hook variables themselves hold a HookStateGuard.
class tst_Navigation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dragStart_data();
    void dragStart();
    void dragMoves_data();
    void dragMoves();
    void dragWithOnlyTheVerticalBar();
    void dragModeOffDuringDrag();
    void wheelScrolls_data();
    void wheelScrolls();

    void barSteps();
    void thumbDragMovesOnRelease_data();
    void thumbDragMovesOnRelease();
    void barRejectsValuesItCannotHold_data();
    void barRejectsValuesItCannotHold();

    void keyFocusRule_data();
    void keyFocusRule();
    void keysOnTheSurfaceOnlyGoToTheHost();
    void doubleClicks();

    void toolbarFollowsThePointer();
    void toolbarStaysAsItWas_data();
    void toolbarStaysAsItWas();
    void toolbarButtonsMirrorAllowFlags();
    void toolbarButtonClicks();

    void hookAnswersOnlyTheColourRequest_data();
    void hookAnswersOnlyTheColourRequest();
    void hookInstallAndRemove();
    void scrollBarsPaintThroughTheHook();

private:
    struct Scene
    {
        // The host owns the control, and the two adapters below are borrowed from that control, so
        // they are valid only as long as this Scene lives.
        std::unique_ptr<Host> host;
        ScrollBarAdapter *h = nullptr;
        ScrollBarAdapter *v = nullptr;
    };
    // Drag mode is on unless the caller says otherwise; the wheel, bar, key and toolbar tests pass
    // false so that drag mode plays no part in them.
    Scene scene(int hRange, int vRange, bool panActive = true);

    // The scene pictures are saved here, and the directory is removed with the test object.
    QTemporaryDir m_dir;
};

tst_Navigation::Scene tst_Navigation::scene(int hRange, int vRange, bool panActive)
{
    Scene s;
    s.host = std::make_unique<Host>(kControl);
    // The picture size is worked out backwards from the ranges: scene(300, 300) gives both bars a
    // maximum of -300, and a range of 0 leaves that direction without a visible bar.
    const QSize picture = pictureForRanges(kControl, hRange, vRange);
    // The ranges are part of the file name, so scenes of different sizes never share a file, while
    // a repeated size writes to the same path again.
    s.host->ctl()->LoadImage(savePicture(m_dir.filePath(QStringLiteral("scene-%1-%2.bmp").arg(hRange).arg(vRange)),
                                         picture));
    s.host->ctl()->setPanActive(panActive);
    s.h = s.host->ctl()->horizontalBar();
    s.v = s.host->ctl()->verticalBar();
    return s;
}

// Only the left button alone starts a drag, and only with a bar to scroll.
void tst_Navigation::dragStart_data()
{
    QTest::addColumn<int>("button");
    // This is the set of buttons held at the moment of the press, the pressed one included. In the
    // third row the left button goes down while the right is held, so the set is more than the
    // left button and no drag may start.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<bool>("drags");

    QTest::newRow("left") << int(Qt::LeftButton) << int(Qt::LeftButton) << false << true;
    QTest::newRow("right") << int(Qt::RightButton) << int(Qt::RightButton) << false << false;
    QTest::newRow("left with right held") << int(Qt::LeftButton) << int(Qt::LeftButton | Qt::RightButton) << false
                                          << false;
    QTest::newRow("left, picture fits the view") << int(Qt::LeftButton) << int(Qt::LeftButton) << true << false;
}

void tst_Navigation::dragStart()
{
    QFETCH(int, button);
    QFETCH(int, buttons);
    QFETCH(bool, fits);
    QFETCH(bool, drags);

    // With both ranges 0 there is nothing to scroll, yet the surface must still show the ready
    // pointer, since that depends on drag mode and not on the bars.
    Scene s = fits ? scene(0, 0) : scene(300, 300);
    QWidget *surface = s.host->surface();
    const QCursor ready = viewer::movePointer(viewer::kReadyPointer);
    QVERIFY(samePointer(surface->cursor(), ready));

    sendMouse(surface, QEvent::MouseButtonPress, Qt::MouseButton(button), Qt::MouseButtons(buttons),
              globalCentre(surface));
    QCOMPARE(s.host->ctl()->Dragging(), drags);
    QVERIFY(samePointer(surface->cursor(), drags ? viewer::movePointer(viewer::kDragPointer) : ready));

    // The release is sent in the rows without a drag too, where it must leave the pointer and the
    // drag state as they were.
    sendMouse(surface, QEvent::MouseButtonRelease, Qt::MouseButton(button), Qt::NoButton, globalCentre(surface));
    QVERIFY(!s.host->ctl()->Dragging());
    QVERIFY(samePointer(surface->cursor(), ready));
}

// The picture moves with the pointer, as a hand moves a sheet: the pointer
// 30 pixels to the left takes the picture 30 pixels to the left. A step
// that would leave the range is dropped for that direction, not clamped.
void tst_Navigation::dragMoves_data()
{
    // Positions run from 0 down to -300 and equal the surface's coordinates, so the expected point
    // is the start plus the pointer movement wherever the step is allowed.
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("pointerMove");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("30 left from -100") << QPoint(-100, -100) << QPoint(-30, 0) << QPoint(-130, -100);
    QTest::newRow("right and up") << QPoint(-100, -100) << QPoint(20, -15) << QPoint(-80, -115);
    // From -290 a step of -30 would give -320, below -300, so the position stays at -290 and does
    // not go to -300.
    QTest::newRow("past the far edge") << QPoint(-290, -150) << QPoint(-30, 0) << QPoint(-290, -150);
    QTest::newRow("past the near edge") << QPoint(-10, -150) << QPoint(30, 0) << QPoint(-10, -150);
    // The directions are judged separately: -10 + 30 = 20 lies above 0 and is dropped, while -150
    // + 10 = -140 is applied.
    QTest::newRow("one direction past its edge") << QPoint(-10, -150) << QPoint(30, 10) << QPoint(-10, -140);
    // The ends belong to the range: -10 + 10 = 0 is accepted.
    QTest::newRow("exactly to the edge") << QPoint(-10, -150) << QPoint(10, 0) << QPoint(0, -150);
}

void tst_Navigation::dragMoves()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, pointerMove);
    QFETCH(QPoint, expected);

    Scene s = scene(300, 300);
    // The rows are worked out for ranges of exactly 300, so this is checked before any position is
    // set.
    QCOMPARE(s.h->maximum(), -300);
    QCOMPARE(s.v->maximum(), -300);
    QVERIFY(s.h->setPosition(start.x()));
    QVERIFY(s.v->setPosition(start.y()));
    QWidget *surface = s.host->surface();
    // The point is kept in global coordinates because the surface itself moves during the drag,
    // and a point local to it would move along.
    const QPoint from = globalCentre(surface);

    sendMouse(surface, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    // As in Qt's own move events, no button caused the event, and the held left button appears
    // only in the set of buttons.
    sendMouse(surface, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + pointerMove);
    QCOMPARE(QPoint(s.h->position(), s.v->position()), expected);
    // The bars and the surface are compared separately, since a bar could take the new value
    // without the surface following.
    QCOMPARE(surface->pos(), expected);
    sendMouse(surface, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, from + pointerMove);
}

// With only the vertical bar shown, sideways pointer movement changes nothing.
void tst_Navigation::dragWithOnlyTheVerticalBar()
{
    Scene s = scene(0, 200);
    QVERIFY(s.host->hbar()->isHidden());
    // The surface's place is remembered instead of taken as 0, because the test only requires that
    // it does not change sideways.
    const int left = s.host->surface()->x();
    QWidget *surface = s.host->surface();
    const QPoint from = globalCentre(surface);
    sendMouse(surface, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    QVERIFY(s.host->ctl()->Dragging());
    sendMouse(surface, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(-40, 0));
    QCOMPARE(s.h->position(), 0);
    QCOMPARE(surface->x(), left);
    sendMouse(surface, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(-40, 5));
    // A new scene starts in the middle of its range, here -100 of -200, so 5 pixels down gives
    // -95. The sideways part of the same movement is ignored without blocking the vertical part.
    QCOMPARE(s.v->position(), -95);
    QCOMPARE(surface->x(), left);
}

// The wheel scrolls the picture a few lines a notch (sideways with Shift)
// and stops at the ends; it leaves the zoom to the host.
void tst_Navigation::wheelScrolls_data()
{
    // One notch is an angle of 120 and scrolls 20 pixels for each line in the desktop's wheel
    // setting. With 3 lines that is 60 pixels, so a notch down goes from -100 to -160 and half a
    // notch to -130.
    const int notch = QApplication::wheelScrollLines() * 20;
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("down a notch") << -120 << false << QPoint(-100, -100 - notch);
    QTest::newRow("up a notch") << 120 << false << QPoint(-100, -100 + notch);
    QTest::newRow("half a notch") << -60 << false << QPoint(-100, -100 - notch / 2);
    QTest::newRow("sideways with Shift") << -120 << true << QPoint(-100 - notch, -100);
    // Ten notches at 3 lines would be 600 pixels and lead to -700; the wheel stops at -300,
    // whereas a drag drops a step that is too long.
    QTest::newRow("far down, held at the end") << -1200 << false << QPoint(-100, -300);
    QTest::newRow("far up, held at the start") << 1200 << false << QPoint(-100, 0);
}

void tst_Navigation::wheelScrolls()
{
    QFETCH(int, delta);
    QFETCH(bool, shift);
    QFETCH(QPoint, expected);
    Scene s = scene(300, 300, false);
    QVERIFY(s.h->setPosition(-100));
    QVERIFY(s.v->setPosition(-100));
    QSignalSpy zoomed(s.host->ctl(), &SuperPicCtl::ZoomChanged);
    QWidget *surface = s.host->surface();
    const QPointF at(surface->width() / 2, surface->height() / 2);
    // The turn is vertical in every row, also in the one with Shift, so it is the modifier alone
    // that makes the control scroll sideways. The pixel delta is left empty, which leaves only the
    // angle to go by.
    QWheelEvent wheel(at, surface->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface, &wheel);
    QCOMPARE(QPoint(s.h->position(), s.v->position()), expected);
    QCOMPARE(surface->pos(), expected);
    QCOMPARE(zoomed.count(), 0);
}

// Turning drag mode off during a drag changes the pointer at once but the
// drag goes on until the button is released.
void tst_Navigation::dragModeOffDuringDrag()
{
    Scene s = scene(300, 300);
    QWidget *surface = s.host->surface();
    const QPoint from = globalCentre(surface);
    // The start is read from the bar, so the check below depends only on the 25 pixels moved.
    const int startH = s.h->position();
    sendMouse(surface, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    s.host->ctl()->setPanActive(false);
    // A cleared WA_SetCursor means the surface has no pointer of its own any more and shows the
    // one of its parent.
    QVERIFY(!surface->testAttribute(Qt::WA_SetCursor));
    sendMouse(surface, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(-25, 0));
    QCOMPARE(s.h->position(), startH - 25);
    sendMouse(surface, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, from + QPoint(-25, 0));
    QVERIFY(!s.host->ctl()->Dragging());
    // The end of the drag must not put the ready pointer back, because drag mode was turned off in
    // the meantime.
    QVERIFY(!surface->testAttribute(Qt::WA_SetCursor));
    // The drag above went on only because it had already begun; with drag mode off a new press
    // starts none.
    sendMouse(surface, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    QVERIFY(!s.host->ctl()->Dragging());
}

// Arrows move 5 pixels, the track 20, toward the negative maximum; the
// surface follows every change.
void tst_Navigation::barSteps()
{
    Scene s = scene(300, 300, false);
    QVERIFY(s.h->setPosition(-100));
    QScrollBar *bar = s.host->hbar();
    // The Qt bar counts upward from 0 while the position counts downward, so an Add step takes the
    // value from 100 to 105 and the position from -100 to -105.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(s.h->position(), -105);
    QCOMPARE(s.host->surface()->x(), -105);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(s.h->position(), -125);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(s.h->position(), -120);
    QCOMPARE(s.host->surface()->x(), -120);
    // Arrow steps stop at the ends of the range.
    QVERIFY(s.v->setPosition(-2));
    // A full step of 5 from -2 would give 3, so the arrow moves only the 2 pixels that are left.
    s.host->vbar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(s.v->position(), 0);
    QCOMPARE(s.host->surface()->y(), 0);
}

// While a thumb is dragged the surface stays; the horizontal bar raises
// Scroll at each movement, the vertical raises nothing. Both move the
// surface on release.
void tst_Navigation::thumbDragMovesOnRelease_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("horizontal") << true;
    QTest::newRow("vertical") << false;
}

void tst_Navigation::thumbDragMovesOnRelease()
{
    QFETCH(bool, horizontal);
    Scene s = scene(300, 300, false);
    QScrollBar *bar = horizontal ? s.host->hbar() : s.host->vbar();
    ScrollBarAdapter *adapter = horizontal ? s.h : s.v;
    QWidget *surface = s.host->surface();
    const QPoint before = surface->pos();
    QSignalSpy scrolled(s.host->ctl(), &SuperPicCtl::Scroll);

    // Marking the slider as held makes the following position changes count as thumb movements.
    // Without it they would take effect at once.
    bar->setSliderDown(true);
    bar->setSliderPosition(250);
    bar->setSliderPosition(260);
    QCOMPARE(scrolled.count(), horizontal ? 2 : 0);
    QCOMPARE(surface->pos(), before);
    // The adapter still reports the middle of the range, -150, where the scene started, although
    // the thumb already stands at 260.
    QCOMPARE(adapter->position(), -150);

    // Letting go applies the last thumb position: 260 on the Qt bar becomes -260 for both the
    // adapter and the surface.
    bar->setSliderDown(false);
    QCOMPARE(adapter->position(), -260);
    QCOMPARE(horizontal ? surface->x() : surface->y(), -260);
}

// Values outside 16 bits, or positions outside the range, are not applied.
void tst_Navigation::barRejectsValuesItCannotHold_data()
{
    QTest::addColumn<QString>("what");
    // The column is 64 bits wide so that values beyond 16 bits reach the setters unshortened.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("applied");

    // The accepted limit is the lowest signed 16-bit number; the next two rows are one below it
    // and one above the highest, 32767.
    QTest::newRow("maximum -32768") << "maximum" << qint64(-32768) << true;
    QTest::newRow("maximum -32769") << "maximum" << qint64(-32769) << false;
    QTest::newRow("maximum 32768") << "maximum" << qint64(32768) << false;
    QTest::newRow("minimum 40000") << "minimum" << qint64(40000) << false;
    // Both ends of the range 0 to -300 are valid positions, so -300 is taken while -301 and 1 are
    // refused.
    QTest::newRow("position at the maximum") << "position" << qint64(-300) << true;
    QTest::newRow("position past the maximum") << "position" << qint64(-301) << false;
    QTest::newRow("position above the minimum") << "position" << qint64(1) << false;
}

void tst_Navigation::barRejectsValuesItCannotHold()
{
    QFETCH(QString, what);
    QFETCH(qint64, value);
    QFETCH(bool, applied);

    QWidget parent;
    ScrollBarAdapter bar(Qt::Horizontal, &parent);
    // The limits have to be set before the position, because a position outside the current range
    // is refused.
    QVERIFY(bar.setMinimum(0));
    QVERIFY(bar.setMaximum(-300));
    QVERIFY(bar.setPosition(-120));
    // The spy is created after the setup, so it counts only what the tested call reports.
    QSignalSpy changed(&bar, &ScrollBarAdapter::positionChanged);

    bool result = false;
    if (what == "maximum")
        result = bar.setMaximum(value);
    else if (what == "minimum")
        result = bar.setMinimum(value);
    else
        result = bar.setPosition(value);
    QCOMPARE(result, applied);
    // A refused value must leave no trace: limits and position stay as they were, and no change is
    // announced.
    if (!applied) {
        QCOMPARE(bar.minimum(), 0);
        QCOMPARE(bar.maximum(), -300);
        QCOMPARE(bar.position(), -120);
        QCOMPARE(changed.count(), 0);
    }
    // The Qt bar shows the same state, measured from the minimum.
    QCOMPARE(bar.bar()->maximum(), std::abs(bar.maximum() - bar.minimum()));
    QCOMPARE(bar.bar()->value(), std::abs(bar.position() - bar.minimum()));
}

// A key pressed while the control itself has the focus sends the focus to
// a bar only when that bar is away from 0.
void tst_Navigation::keyFocusRule_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QPoint>("positions");
    QTest::addColumn<QString>("focus");

    // The vertical bar is away from 0 here, which shows that Left looks only at the horizontal
    // one. The row for Up checks the same the other way round.
    QTest::newRow("Left at 0") << int(Qt::Key_Left) << QPoint(0, -20) << "SuperPicCtl";
    QTest::newRow("Left away from 0") << int(Qt::Key_Left) << QPoint(-50, 0) << "hscPicture";
    QTest::newRow("Right away from 0") << int(Qt::Key_Right) << QPoint(-50, 0) << "hscPicture";
    QTest::newRow("Up at 0") << int(Qt::Key_Up) << QPoint(-50, 0) << "SuperPicCtl";
    QTest::newRow("Down away from 0") << int(Qt::Key_Down) << QPoint(0, -20) << "vscPicture";
    QTest::newRow("other key") << int(Qt::Key_A) << QPoint(-50, -20) << "SuperPicCtl";
}

void tst_Navigation::keyFocusRule()
{
    QFETCH(int, key);
    QFETCH(QPoint, positions);
    QFETCH(QString, focus);

    Scene s = scene(300, 300, false);
    QVERIFY(s.h->setPosition(positions.x()));
    QVERIFY(s.v->setPosition(positions.y()));
    // A widget gets the keyboard focus only in the active window, and activation may take a
    // moment, so the test waits for the focus before it sends a key.
    s.host->window()->activateWindow();
    s.host->ctl()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), s.host->ctl());
    QTest::keyClick(s.host->ctl(), Qt::Key(key));
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    // The key that moved the focus did not scroll.
    QCOMPARE(QPoint(s.h->position(), s.v->position()), positions);
}

// Keys on the surface are only reported to the host.
void tst_Navigation::keysOnTheSurfaceOnlyGoToTheHost()
{
    Scene s = scene(300, 300, false);
    QVERIFY(s.h->setPosition(-50));
    QWidget *surface = s.host->surface();
    s.host->window()->activateWindow();
    surface->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), surface);
    QStringList heard;
    connect(s.host->ctl(), &SuperPicCtl::KeyDown, this,
            [&](qint16 &k, qint16 &sh) { heard << QStringLiteral("down %1 %2").arg(k).arg(sh); });
    connect(s.host->ctl(), &SuperPicCtl::KeyPress, this,
            [&](qint16 &a) { heard << QStringLiteral("press %1").arg(a); });
    connect(s.host->ctl(), &SuperPicCtl::KeyUp, this,
            [&](qint16 &k, qint16 &sh) { heard << QStringLiteral("up %1 %2").arg(k).arg(sh); });

    QTest::keyClick(surface, Qt::Key_Right);
    QTest::keyClick(surface, Qt::Key_B);
    // The arrow has no character and therefore raises no KeyPress. For B, KeyDown and KeyUp carry
    // the key code 66, while KeyPress carries the character 98, a small b, since Shift is not
    // held.
    QCOMPARE(heard, QStringList({"down 39 0", "up 39 0", "down 66 0", "press 98", "up 66 0"}));
    QCOMPARE(s.h->position(), -50);
    QCOMPARE(QApplication::focusWidget(), surface);
}

// A double-click on the surface or on the bare viewport is reported; the
// viewport's goes through its window procedure, hook or no hook.
void tst_Navigation::doubleClicks()
{
    Scene s = scene(0, 0, false);
    QSignalSpy dbl(s.host->ctl(), &SuperPicCtl::DblClick);
    QSignalSpy click(s.host->ctl(), &SuperPicCtl::Click);
    QWidget *surface = s.host->surface();
    QTest::mouseDClick(surface, Qt::LeftButton);
    QCOMPARE(dbl.count(), 1);
    QTest::mouseDClick(s.host->viewportClient(), Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(dbl.count(), 2);
    // Counting starts again here, because the double-clicks above may have raised Click as well.
    const int clicks = click.count();
    QTest::mouseClick(surface, Qt::LeftButton);
    QCOMPARE(click.count(), clicks + 1);
    // Click belongs to the left button, so the right one must leave the count unchanged.
    QTest::mouseClick(surface, Qt::RightButton);
    QCOMPARE(click.count(), clicks + 1);
}

// The toolbar shows while the pointer is over the control's parts and
// hides when it leaves them.
void tst_Navigation::toolbarFollowsThePointer()
{
    Scene s = scene(300, 300, false);
    s.host->ctl()->setUseQuickBar(true);
    QWidget *toolbar = s.host->toolbar();
    // The real mouse pointer is moved, without sending events to the widgets. The toolbar reacts
    // on a timer tick, so its visibility has to be waited for.
    QCursor::setPos(globalCentre(s.host->surface()));
    QTRY_VERIFY(toolbar->isVisible());
    QCursor::setPos(globalCentre(s.host->other()));
    QTRY_VERIFY(!toolbar->isVisible());
    QCursor::setPos(globalCentre(s.host->cornerBox()));
    QTRY_VERIFY(toolbar->isVisible());
    // Over its own buttons the toolbar stays.
    QCursor::setPos(globalCentre(toolbar->findChild<QToolButton *>("tbrQuickFloatButton2")));
    // Checking at once would prove little, since the toolbar was visible already. After two ticks
    // with the pointer on the button the control has had time to hide it, and it must still be
    // there.
    auto *timer = s.host->ctl()->findChild<QTimer *>("timToolbar");
    QSignalSpy ticks(timer, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 2);
    QVERIFY(toolbar->isVisible());
}

// Without the quick bar, or without a picture, the toolbar keeps whatever
// visibility it had.
void tst_Navigation::toolbarStaysAsItWas_data()
{
    QTest::addColumn<bool>("shownFirst");
    QTest::addColumn<QString>("change");
    QTest::newRow("quick bar off, hidden stays hidden") << false << "quick bar off";
    QTest::newRow("quick bar off, shown stays shown") << true << "quick bar off";
    QTest::newRow("no picture, shown stays shown") << true << "unload";
}

void tst_Navigation::toolbarStaysAsItWas()
{
    QFETCH(bool, shownFirst);
    QFETCH(QString, change);

    Scene s = scene(300, 300, false);
    SuperPicCtl *c = s.host->ctl();
    c->setUseQuickBar(true);
    QWidget *toolbar = s.host->toolbar();
    // While the quick bar is on, the pointer brings the toolbar into the wanted starting state;
    // only then is the feature turned off or the picture removed.
    QCursor::setPos(globalCentre(shownFirst ? s.host->surface() : s.host->other()));
    QTRY_COMPARE(toolbar->isVisible(), shownFirst);

    if (change == "quick bar off")
        c->setUseQuickBar(false);
    else
        c->UnloadImage();
    // The pointer goes to the place that would normally switch the visibility, so a toolbar that
    // still followed it would fail the check.
    QCursor::setPos(globalCentre(shownFirst ? s.host->other() : s.host->surface()));
    auto *timer = c->findChild<QTimer *>("timToolbar");
    QSignalSpy ticks(timer, &QTimer::timeout);
    // That nothing happens can be shown only by letting time pass, so the test waits for three
    // ticks. The timer therefore has to keep running without the quick bar and without a picture.
    QTRY_VERIFY(ticks.count() >= 3);
    QCOMPARE(toolbar->isVisible(), shownFirst);
}

// The buttons' enabled states follow AllowZoomIn and AllowZoomOut within a
// tick while the quick bar is on.
void tst_Navigation::toolbarButtonsMirrorAllowFlags()
{
    Scene s = scene(300, 300, false);
    SuperPicCtl *c = s.host->ctl();
    auto *button1 = s.host->toolbar()->findChild<QToolButton *>("tbrQuickFloatButton1");
    auto *button2 = s.host->toolbar()->findChild<QToolButton *>("tbrQuickFloatButton2");
    c->setUseQuickBar(true);
    c->setAllowZoomIn(true);
    c->setAllowZoomOut(true);
    // Both buttons are first brought to enabled, so that each later change can be put down to one
    // flag.
    QTRY_VERIFY(button1->isEnabled() && button2->isEnabled());
    c->setAllowZoomIn(false);
    QTRY_VERIFY(!button1->isEnabled());
    // Turning off one flag must not affect the button of the other.
    QVERIFY(button2->isEnabled());
    c->setAllowZoomOut(false);
    QTRY_VERIFY(!button2->isEnabled());
}

// Button 1 raises ZoomInClick, button 2 ZoomOutClick; a disabled button
// raises nothing. The control itself never changes the zoom.
void tst_Navigation::toolbarButtonClicks()
{
    Scene s = scene(300, 300, false);
    SuperPicCtl *c = s.host->ctl();
    c->setUseQuickBar(true);
    c->setAllowZoomIn(true);
    c->setAllowZoomOut(true);
    QCursor::setPos(globalCentre(s.host->surface()));
    QTRY_VERIFY(s.host->toolbar()->isVisible());
    auto *button1 = s.host->toolbar()->findChild<QToolButton *>("tbrQuickFloatButton1");
    auto *button2 = s.host->toolbar()->findChild<QToolButton *>("tbrQuickFloatButton2");
    // The flags reach the buttons only with a tick, and a click on a button that is still disabled
    // would be lost.
    QTRY_VERIFY(button1->isEnabled() && button2->isEnabled());
    QSignalSpy in(c, &SuperPicCtl::ZoomInClick);
    QSignalSpy out(c, &SuperPicCtl::ZoomOutClick);
    QTest::mouseClick(button1, Qt::LeftButton);
    QTest::mouseClick(button2, Qt::LeftButton);
    QCOMPARE(in.count(), 1);
    QCOMPARE(out.count(), 1);
    // The clicks are only requests to the host, and since nothing here answers them the zoom stays
    // at 100.
    QCOMPARE(c->Zoom(), 100.0);
    c->setAllowZoomIn(false);
    QTRY_VERIFY(!button1->isEnabled());
    QTest::mouseClick(button1, Qt::LeftButton);
    QCOMPARE(in.count(), 1);
}

// With the hook installed the colour request is answered 0 and every other
// message reaches the previous procedure unchanged, its answer returned.
void tst_Navigation::hookAnswersOnlyTheColourRequest_data()
{
    QTest::addColumn<quint32>("message");
    QTest::addColumn<quintptr>("wParam");
    QTest::addColumn<qintptr>("lParam");
    QTest::addColumn<bool>("passedOn");

    QTest::newRow("colour request") << WM_CTLCOLORSCROLLBAR << quintptr(5) << qintptr(6) << false;
    // This row and the last one use the numbers directly below and above the colour request, so a
    // hook that answered a range of messages would be found out.
    QTest::newRow("dialog colour request") << quint32(0x136) << quintptr(5) << qintptr(6) << true;
    QTest::newRow("double-click") << WM_LBUTTONDBLCLK << quintptr(1) << qintptr(0x00070003) << true;
    QTest::newRow("paint") << quint32(0x0F) << quintptr(7) << qintptr(-9) << true;
    QTest::newRow("colour request + 1") << quint32(0x138) << quintptr(0) << qintptr(0) << true;
}

void tst_Navigation::hookAnswersOnlyTheColourRequest()
{
    QFETCH(quint32, message);
    QFETCH(quintptr, wParam);
    QFETCH(qintptr, lParam);
    QFETCH(bool, passedOn);

    HookStateGuard guard;
    RecordingWindow window;
    // Without the hook the window answers every message itself, the colour request included. An
    // answer of 0 later on can therefore come only from the hook.
    QCOMPARE(window.sendMessage(message, wParam, lParam), qintptr(message) * 1000 + qintptr(wParam));
    window.received.clear();

    // HookViewport takes no argument and works on the window named in this variable, so the
    // variable must be set first.
    modScrollFix::HookedWindow = window.handle();
    modScrollFix::HookViewport();
    const qintptr answer = window.sendMessage(message, wParam, lParam);
    if (passedOn) {
        QCOMPARE(answer, qintptr(message) * 1000 + qintptr(wParam));
        // The message must arrive exactly once, with all three values intact; lParam can be
        // checked only here because the answer does not contain it.
        QCOMPARE(window.received.size(), 1);
        QCOMPARE(window.received.at(0).message, message);
        QCOMPARE(window.received.at(0).wParam, wParam);
        QCOMPARE(window.received.at(0).lParam, lParam);
    } else {
        QCOMPARE(answer, qintptr(0));
        QVERIFY(window.received.isEmpty());
    }
    modScrollFix::UnhookViewport();
}

// Install and remove keep their contract, and misuse (nothing to hook, a
// window already gone, hooking twice) neither crashes nor loops.
void tst_Navigation::hookInstallAndRemove()
{
    HookStateGuard guard;
    RecordingWindow window;

    // With no window named, hooking must do nothing, so no previous procedure is recorded, and
    // unhooking afterwards must be harmless.
    modScrollFix::HookedWindow = 0;
    modScrollFix::PreviousWindowProc = nullptr;
    modScrollFix::HookViewport();
    QVERIFY(modScrollFix::PreviousWindowProc == WindowProcedure(nullptr));
    modScrollFix::UnhookViewport();

    modScrollFix::HookedWindow = window.handle();
    modScrollFix::HookViewport();
    QVERIFY(MessageWindow::windowProcedure(window.handle()) == &modScrollFix::ScrollFixWindowProc);
    QVERIFY(modScrollFix::PreviousWindowProc == &MessageWindow::defaultWindowProcedure);
    // A second call must not record the hook as its own predecessor, since passing a message on
    // would then call the hook again without end. The message sent below would show that.
    modScrollFix::HookViewport();
    QVERIFY(modScrollFix::PreviousWindowProc == &MessageWindow::defaultWindowProcedure);
    QCOMPARE(window.sendMessage(0x0F, 2, 0), qintptr(0x0F * 1000 + 2));

    modScrollFix::UnhookViewport();
    QVERIFY(MessageWindow::windowProcedure(window.handle()) == &MessageWindow::defaultWindowProcedure);
    // Unhooking gives the window its procedure back but keeps both variables, so the same window
    // can be hooked again without naming it anew.
    QCOMPARE(modScrollFix::HookedWindow, window.handle());
    QVERIFY(modScrollFix::PreviousWindowProc != nullptr);
    QVERIFY(window.sendMessage(WM_CTLCOLORSCROLLBAR) != 0);

    WindowHandle gone = 0;
    {
        // The inner block destroys the window while its handle is kept, which gives a handle that
        // was valid once and now belongs to no window.
        RecordingWindow shortLived;
        gone = shortLived.handle();
    }
    modScrollFix::HookedWindow = gone;
    modScrollFix::HookViewport();
    modScrollFix::UnhookViewport();
    QCOMPARE(MessageWindow::sendMessageTo(gone, 0x0F), qintptr(0));
}

// The bars ask the viewport for their brush before painting: unhooked they
// get the viewport's grey, hooked they keep the style's look.
void tst_Navigation::scrollBarsPaintThroughTheHook()
{
    HookStateGuard guard;
    Scene s = scene(300, 300, false);
    auto *bar = qobject_cast<HookedScrollBar *>(s.host->hbar());
    QVERIFY(bar);
    // Building the control has already named the viewport's window for the hook and installed it,
    // so the test starts in the hooked state.
    QCOMPARE(modScrollFix::HookedWindow, MessageWindow::owning(s.host->viewportClient())->handle());
    // The bar stands in the middle of its range, so a point one fifth along it lies on the track
    // and not on the thumb or an arrow.
    const QPoint track(bar->width() / 5, bar->height() / 2);
    const QColor grey = SuperPicCtl::applicationWorkspaceColour();

    QCOMPARE(bar->askParentForBrush(), qintptr(0));
    // The grab paints the bar anew, so each picture reflects the hook's state at that moment.
    QVERIFY(bar->grab().toImage().pixelColor(track) != grey);

    modScrollFix::UnhookViewport();
    QVERIFY(bar->askParentForBrush() != 0);
    QCOMPARE(bar->grab().toImage().pixelColor(track), grey);

    // The window is still named from before, so hooking again needs no further setup.
    modScrollFix::HookViewport();
    QVERIFY(bar->grab().toImage().pixelColor(track) != grey);
}

// The class is known only in this source file, so the test runner gets it as a plain QObject. It
// has no parent, and the caller has to delete it.
QObject *makeNavigationTests()
{
    return new tst_Navigation;
}

#include "tst_navigation.moc"
