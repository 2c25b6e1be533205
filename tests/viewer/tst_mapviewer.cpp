// The map viewer window: loading the snapshot, the zoom steps and their
// limits, the resize rule, the event log.

#include "ViewerFixture.h"

#include "TestSupport.h"
#include "viewer/ScrollBarAdapter.h"
#include "viewer/frmTest.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

using namespace viewertest;

namespace {
// The snapshot of a 6015 x 6135 twips map area.
constexpr QSize kSnapshot(391, 399);

// Rows from top to bottom; the tests expect the newest event in the last one.
QStringList logLines(const QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}
} // namespace

// Each test function, and each data row, runs between its own init() and cleanup(), so no window,
// zoom or log line carries over. The tests call open() themselves, because some need another
// picture size or none.
class tst_MapViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void opensOnTheSnapshot();
    void missingSnapshotOpensEmpty();
    void placesItsControls();
    void zoomButtonsStopAtTheLimits_data();
    void zoomButtonsStopAtTheLimits();
    void zoomInButtonOffAt1000();
    void nineZoomOutsReach10();
    void toolbarZoomGoesThroughTheWindow();
    void maximizeAndRestoreKeepTheScrollPosition();
    void borderDragRecentres();
    void logKeepsTheLastTenLines();
    void mouseLinesUseTheShortestForm_data();
    void mouseLinesUseTheShortestForm();
    void focusIsLogged();
    void checkBoxesSwitchTheModes();
    void backgroundDoubleClickUnloads();
    void ctrlWheelZoomsAtThePointer();

private:
    // Not a slot, so Qt Test does not run it as a test.
    void open(bool withSnapshot = true, QSize snapshot = kSnapshot);

    // Declared before the window, so that on destruction too the window goes first and the folder
    // after it.
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    std::unique_ptr<frmTest> m_window;
    // These three point to children of m_window, looked up by open(); they are valid until
    // cleanup() destroys the window.
    SuperPicCtl *m_ctl = nullptr;
    QListWidget *m_log = nullptr;
    QLineEdit *m_zoomText = nullptr;
};

void tst_MapViewer::init()
{
    m_folder = std::make_unique<testsupport::ProgramFolder>();
}

void tst_MapViewer::cleanup()
{
    // The window goes before the folder that holds the picture it opened.
    m_window.reset();
    m_folder.reset();
}

// Ctrl and the wheel zoom a step a notch, as "+" and "-" do, keeping the
// point of the picture under the pointer (a picture larger than the view,
// so that it scrolls both ways); the limits hold.
void tst_MapViewer::ctrlWheelZoomsAtThePointer()
{
    // At 900 x 700 the picture exceeds the 545 x 423 control in both directions even at 100 %.
    open(true, QSize(900, 700));
    QWidget *surface = m_ctl->findChild<QWidget *>(QStringLiteral("picView"));
    // Takes a point in the control's own coordinates; a delta of 120 is one wheel notch, and a
    // negative one turns towards zooming out.
    const auto wheelAt = [&](const QPoint &inControl, int delta) {
        QWheelEvent wheel(QPointF(inControl), m_ctl->mapToGlobal(QPointF(inControl)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_ctl, &wheel);
    };
    // Off the centre on purpose: a zoom that merely kept the middle of the view in place would
    // move the point under this one.
    const QPoint at = m_ctl->rect().center() + QPoint(40, 30);
    // Gives the picture pixel under the pointer, unscaled: the surface has a border of 1 pixel,
    // which comes off before dividing by the zoom. Surface x 221 at 110 % is (221 - 1) / 1.1 =
    // 200.
    const auto pictureUnder = [&] {
        return QPointF(surface->mapFrom(m_ctl, at) - QPoint(1, 1)) / (m_ctl->Zoom() / 100);
    };
    // Each step keeps the point within the pixel that the rounding of the
    // surface's size and place allows.
    for (int zoom = 110; zoom <= 300; zoom += 10) {
        // Measured afresh before each step, so the tolerance applies to a single step and rounding
        // does not add up over the twenty.
        const QPointF under = pictureUnder();
        wheelAt(at, 120);
        QCOMPARE(m_ctl->Zoom(), double(zoom));
        // The distance is in picture pixels; multiplying by the zoom turns it into screen pixels,
        // so the 1.5 limit means the same at 110 % and at 300 %.
        QVERIFY2(QLineF(pictureUnder(), under).length() * zoom / 100 <= 1.5,
                 qPrintable(QStringLiteral("%1 %: %2").arg(zoom).arg(QLineF(pictureUnder(), under).length())));
    }
    QCOMPARE(m_zoomText->text(), QStringLiteral("300%"));
    // Two notches in one event must count as two steps, 300 to 280.
    wheelAt(at, -240);
    QCOMPARE(m_ctl->Zoom(), 280.0);
    // 27 steps lead from 280 to 10 %; the other 13 must leave the zoom at the limit.
    for (int i = 0; i < 40; ++i)
        wheelAt(at, -120);
    QCOMPARE(m_ctl->Zoom(), 10.0);
}

void tst_MapViewer::open(bool withSnapshot, QSize snapshot)
{
    // The picture has to be on disk before the window is created, since the window picks it up by
    // itself. The file holds BMP data under its .jpg name, so it cannot be loaded by extension
    // alone.
    if (withSnapshot)
        savePicture(m_folder->file(QStringLiteral("~temp.jpg")), snapshot);
    m_window = std::make_unique<frmTest>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_ctl = m_window->findChild<SuperPicCtl *>("SuperPicCtl1");
    m_log = m_window->findChild<QListWidget *>("lstEvents");
    m_zoomText = m_window->findChild<QLineEdit *>("txtZoomLevel");
    QVERIFY(m_ctl && m_log && m_zoomText);
}

// Checks the state right after opening, before any input: title, picture, zoom, switches, log and
// tab order.
void tst_MapViewer::opensOnTheSnapshot()
{
    open();
    QCOMPARE(m_window->objectName(), QStringLiteral("frmTest"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("视图查看"));
    QCOMPARE(m_ctl->CurrentFile(), QDir(m_folder->path()).filePath("~temp.jpg"));
    QCOMPARE(m_ctl->Picture().size(), kSnapshot);
    QCOMPARE(m_ctl->Zoom(), 100.0);
    QCOMPARE(m_zoomText->text(), QStringLiteral("100%"));
    QVERIFY(m_zoomText->isReadOnly());
    QVERIFY(m_ctl->UseQuickBar());
    QVERIFY(m_ctl->AllowZoomIn());
    QVERIFY(m_ctl->AllowZoomOut());
    QVERIFY(m_window->findChild<QCheckBox *>("chkUseQuickBar")->isChecked());
    QVERIFY(!m_window->findChild<QCheckBox *>("chkPanMode")->isChecked());
    QVERIFY(m_log->isHidden());
    // Opening alone already reports the zoom, without a step being taken.
    QVERIFY(logLines(m_log).contains("ZoomChanged(100)"));
    QCOMPARE(m_log->currentItem()->text(), m_log->item(m_log->count() - 1)->text());

    // Tab order.
    const QStringList expected = {"cmdOut", "cmdIn", "txtZoomLevel", "lstEvents", "chkPanMode", "chkUseQuickBar",
                                  "SuperPicCtl1"};
    QStringList order;
    QWidget *w = m_window->findChild<QWidget *>("cmdOut");
    // The focus chain is a ring that also runs through widgets not listed here, so just the
    // expected names are noted, each at its first appearance. The guard ends the walk after 100
    // widgets if a name is not in the ring.
    for (int guard = 0; guard < 100 && order.size() < expected.size(); ++guard, w = w->nextInFocusChain()) {
        if (expected.contains(w->objectName()) && !order.contains(w->objectName()))
            order << w->objectName();
    }
    QCOMPARE(order, expected);
}

// A missing snapshot leaves the control empty; the window still opens at
// 100 % and the toolbar stays hidden.
void tst_MapViewer::missingSnapshotOpensEmpty()
{
    open(false);
    QVERIFY(m_ctl->Picture().isNull());
    QCOMPARE(m_zoomText->text(), QStringLiteral("100%"));
    // The pointer rests over the control, so a hidden toolbar is not merely due to the pointer
    // being elsewhere.
    QCursor::setPos(globalCentre(m_ctl));
    QSignalSpy ticks(m_ctl->findChild<QTimer *>("timToolbar"), &QTimer::timeout);
    // Three ticks of the toolbar's timer give it the chance to show the toolbar; checking at once
    // would pass even if it appeared a moment later.
    QTRY_VERIFY(ticks.count() >= 3);
    QVERIFY(!m_ctl->findChild<QWidget *>("tbrQuickFloat")->isVisible());
}

// The control fills the width between the buttons' strip and the log's
// strip, 60 twips above the log.
void tst_MapViewer::placesItsControls()
{
    open();
    QCOMPARE(m_window->size(), QSize(545, 483));
    // The control ends at 40 + 423 = 463 and the log starts at 483 - 16 = 467. The gap of 4 pixels
    // is the 60 twips, at 15 twips to a pixel at 96 dpi.
    QCOMPARE(m_ctl->geometry(), QRect(0, 40, 545, 483 - 60));
    QCOMPARE(m_log->geometry(), QRect(0, 483 - 16, 545, 16));
    // The control's height would be 30 - 60 = -30, so its whole geometry stays, the old width of
    // 545 included, while the log still follows to the new width and bottom edge.
    m_window->resize(600, 30);
    QCOMPARE(m_ctl->geometry(), QRect(0, 40, 545, 483 - 60)); // a negative height is skipped
    QCOMPARE(m_log->geometry(), QRect(0, 30 - 16, 600, 16));
}

// "+" at 1000 % and "-" at 10 % change nothing, not even the log.
void tst_MapViewer::zoomButtonsStopAtTheLimits_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("button");
    QTest::newRow("+ at 1000") << 1000.0 << "cmdIn";
    QTest::newRow("- at 10") << 10.0 << "cmdOut";
}

void tst_MapViewer::zoomButtonsStopAtTheLimits()
{
    QFETCH(double, zoom);
    QFETCH(QString, button);
    open();
    m_ctl->setZoom(zoom);
    // Taken after setZoom(), so that whatever the jump to the limit itself logs is part of the
    // expected lines.
    const QStringList log = logLines(m_log);
    const QString text = m_zoomText->text();
    QTest::mouseClick(m_window->findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(m_ctl->Zoom(), zoom);
    QCOMPARE(m_zoomText->text(), text);
    QCOMPARE(logLines(m_log), log);
}

// From 990 to 1000 % the toolbar's zoom-in button goes off; back at 990 % on.
void tst_MapViewer::zoomInButtonOffAt1000()
{
    open();
    auto *button1 = m_ctl->findChild<QToolButton *>("tbrQuickFloatButton1");
    m_ctl->setZoom(990);
    // The toolbar button may follow the zoom with a delay, so its state is polled; the zoom text
    // is compared directly after the click.
    QTRY_VERIFY(button1->isEnabled());
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdIn"), Qt::LeftButton);
    QCOMPARE(m_zoomText->text(), QStringLiteral("1000%"));
    QTRY_VERIFY(!button1->isEnabled());
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdOut"), Qt::LeftButton);
    QCOMPARE(m_zoomText->text(), QStringLiteral("990%"));
    QTRY_VERIFY(button1->isEnabled());
}

void tst_MapViewer::nineZoomOutsReach10()
{
    open();
    auto *minus = m_window->findChild<QPushButton *>("cmdOut");
    auto *button2 = m_ctl->findChild<QToolButton *>("tbrQuickFloatButton2");
    // Nine steps of 10 from 100 % end exactly on the lower limit.
    for (int i = 0; i < 9; ++i)
        QTest::mouseClick(minus, Qt::LeftButton);
    QCOMPARE(m_zoomText->text(), QStringLiteral("10%"));
    QCOMPARE(m_ctl->Zoom(), 10.0);
    QTRY_VERIFY(!button2->isEnabled());
    // At the limit the toolbar's button goes off, but the window's own "-" stays enabled and its
    // clicks do nothing.
    QVERIFY(minus->isEnabled());
}

// The toolbar only asks; the window logs the click and takes the step.
void tst_MapViewer::toolbarZoomGoesThroughTheWindow()
{
    open();
    QWidget *toolbar = m_ctl->findChild<QWidget *>("tbrQuickFloat");
    // The toolbar shows itself once the pointer is over the picture, and it has to be visible
    // before its buttons are clicked.
    QCursor::setPos(globalCentre(m_ctl->findChild<QWidget *>("picView")));
    QTRY_VERIFY(toolbar->isVisible());
    QTest::mouseClick(toolbar->findChild<QToolButton *>("tbrQuickFloatButton1"), Qt::LeftButton);
    QCOMPARE(m_zoomText->text(), QStringLiteral("110%"));
    const QStringList log = logLines(m_log);
    // The request must come directly before the change it causes. The last "ZoomIn()" is looked up
    // rather than a fixed row, as other events may be logged around the click.
    const int at = log.lastIndexOf("ZoomIn()");
    QVERIFY(at >= 0);
    QCOMPARE(log.at(at + 1), QStringLiteral("ZoomChanged(110)"));
    QTest::mouseClick(toolbar->findChild<QToolButton *>("tbrQuickFloatButton2"), Qt::LeftButton);
    QCOMPARE(m_zoomText->text(), QStringLiteral("100%"));
    QVERIFY(logLines(m_log).contains("ZoomOut()"));
}

// Maximizing and restoring puts the scroll position back.
void tst_MapViewer::maximizeAndRestoreKeepTheScrollPosition()
{
    open();
    // At 200 % the picture measures 782 x 798, larger than the control both ways, so both bars
    // have room to move.
    m_ctl->setZoom(200);
    ScrollBarAdapter *h = m_ctl->horizontalBar();
    ScrollBarAdapter *v = m_ctl->verticalBar();
    // Positions run from 0 downwards: -37 shifts the surface 37 pixels to the left.
    QVERIFY(h->setPosition(-37));
    QVERIFY(v->setPosition(-5));
    const QSize normal = m_ctl->size();

    m_window->showMaximized();
    QTRY_VERIFY(m_ctl->size() != normal);
    // Maximizing has to move at least one bar, or finding the old positions after the restore
    // would prove nothing.
    QVERIFY(h->position() != -37 || v->position() != -5);
    m_window->showNormal();
    QTRY_COMPARE(m_ctl->size(), normal);
    QCOMPARE(h->position(), -37);
    QCOMPARE(v->position(), -5);
    // The surface itself must have moved back, not just the numbers in the bars.
    QCOMPARE(m_ctl->findChild<QWidget *>("picView")->pos(), QPoint(-37, -5));
}

// Any other resize centres the view.
void tst_MapViewer::borderDragRecentres()
{
    open();
    m_ctl->setZoom(200);
    ScrollBarAdapter *h = m_ctl->horizontalBar();
    QVERIFY(h->setPosition(-37));
    // The control grows from 545 to 575 pixels, still narrower than the 782 of the picture, so
    // there is a range left to centre in.
    m_window->resize(m_window->width() + 30, m_window->height());
    // In the default rounding mode a half goes to the even neighbour: a maximum of -213 gives
    // -106.5 and so -106, while -215 gives -107.5 and so -108.
    QCOMPARE(h->position(), int(std::nearbyint(h->maximum() / 2.0)));
}

// After twelve logged events the log holds the last ten, the newest selected.
void tst_MapViewer::logKeepsTheLastTenLines()
{
    open();
    QWidget *surface = m_ctl->findChild<QWidget *>("picView");
    // Keys reach the surface with the focus already on it, so that no focus line falls among the
    // expected ones.
    m_window->activateWindow();
    surface->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), surface);
    // Lets events still waiting from the activation write their lines before the first key.
    QCoreApplication::processEvents();

    QStringList expected;
    // Four keys with three lines each make the twelve events. Key_A is 65, and without Shift the
    // typed character is the small letter 32 higher, so KeyPress reports 97.
    for (int key = Qt::Key_A; key <= Qt::Key_D; ++key) {
        QTest::keyClick(surface, Qt::Key(key));
        expected << QStringLiteral("KeyDown(%1, 0)").arg(key) << QStringLiteral("KeyPress(%1)").arg(key + 32)
                 << QStringLiteral("KeyUp(%1, 0)").arg(key);
    }
    // The first two lines, KeyDown(65, 0) and KeyPress(97), have been pushed out.
    QCOMPARE(logLines(m_log), expected.mid(2));
    QCOMPARE(m_log->currentRow(), 9);
    QCOMPARE(m_log->currentItem()->text(), QStringLiteral("KeyUp(68, 0)"));
}

// Mouse coordinates are surface pixels in their shortest decimal form.
void tst_MapViewer::mouseLinesUseTheShortestForm_data()
{
    QTest::addColumn<QPointF>("local");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("line");

    // The numbers are button, modifiers, x and y. The surface's border of 1 pixel comes off the
    // position, so (13, 8) is logged as 12, 7.
    QTest::newRow("whole pixels") << QPointF(13, 8) << int(Qt::LeftButton) << int(Qt::NoModifier)
                                  << "MouseDown(1, 0, 12, 7)";
    QTest::newRow("fractions") << QPointF(13.5, 8.25) << int(Qt::LeftButton) << int(Qt::NoModifier)
                               << "MouseDown(1, 0, 12.5, 7.25)";
    // Shift counts 1, Ctrl 2 and Alt 4, added together: Shift with Ctrl gives 3.
    QTest::newRow("right button with Shift and Ctrl")
        << QPointF(1, 1) << int(Qt::RightButton) << int(Qt::ShiftModifier | Qt::ControlModifier)
        << "MouseDown(2, 3, 0, 0)";
    // On the border the coordinates turn negative: 0 - 1 = -1 and 0.1 - 1 = -0.9, without stray
    // digits from the subtraction.
    QTest::newRow("on the border") << QPointF(0, 0.1) << int(Qt::LeftButton) << int(Qt::AltModifier)
                                   << "MouseDown(1, 4, -1, -0.9)";
}

void tst_MapViewer::mouseLinesUseTheShortestForm()
{
    QFETCH(QPointF, local);
    QFETCH(int, button);
    QFETCH(int, modifiers);
    QFETCH(QString, line);
    open();
    QWidget *surface = m_ctl->findChild<QWidget *>("picView");
    // QTest's own mouse functions take whole pixels, hence the hand-made event for the fractional
    // positions.
    sendMouseAt(surface, QEvent::MouseButtonPress, Qt::MouseButton(button), Qt::MouseButtons(button), local,
                Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_log->item(m_log->count() - 1)->text(), line);
    // On release no button is held any more, so the changed button is given but the held set is
    // empty.
    sendMouseAt(surface, QEvent::MouseButtonRelease, Qt::MouseButton(button), Qt::NoButton, local,
                Qt::KeyboardModifiers(modifiers));
    // The release needs the same numbers as the press; other lines may follow it in the log.
    QVERIFY(logLines(m_log).contains(QString(line).replace("MouseDown", "MouseUp")));
}

void tst_MapViewer::focusIsLogged()
{
    open();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *plus = m_window->findChild<QPushButton *>("cmdIn");
    // The focus starts outside the control, so that moving to the surface is a real entry.
    plus->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), plus);
    m_ctl->findChild<QWidget *>("picView")->setFocus();
    QTRY_COMPARE(m_log->item(m_log->count() - 1)->text(), QStringLiteral("GotFocus()"));
    // Moving from the surface to the scroll bar stays inside the control and must not log another
    // GotFocus(); the count at the end checks this.
    m_ctl->findChild<QWidget *>("hscPicture")->setFocus();
    plus->setFocus();
    QTRY_COMPARE(m_log->item(m_log->count() - 1)->text(), QStringLiteral("LostFocus()"));
    QCOMPARE(logLines(m_log).count("GotFocus()"), 1);
}

void tst_MapViewer::checkBoxesSwitchTheModes()
{
    open();
    // Pan mode starts off and the quick bar on, so the first click on each box turns them opposite
    // ways.
    QTest::mouseClick(m_window->findChild<QCheckBox *>("chkPanMode"), Qt::LeftButton);
    QVERIFY(m_ctl->PanActive());
    QTest::mouseClick(m_window->findChild<QCheckBox *>("chkUseQuickBar"), Qt::LeftButton);
    QVERIFY(!m_ctl->UseQuickBar());
    QTest::mouseClick(m_window->findChild<QCheckBox *>("chkPanMode"), Qt::LeftButton);
    QVERIFY(!m_ctl->PanActive());
}

// A double-click on the bare background drops the picture; the zoom
// buttons go on changing the percentage only.
void tst_MapViewer::backgroundDoubleClickUnloads()
{
    open();
    QWidget *surface = m_ctl->findChild<QWidget *>("picView");
    // The size at 100 %, which the surface has to keep after the picture is gone and the zoom has
    // changed.
    const QSize size = surface->size();
    // The point lies in the 40 pixel strip above the control, on the window itself and not on one
    // of its children.
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, QPoint(450, 12));
    QVERIFY(m_ctl->CurrentFile().isEmpty());
    QVERIFY(m_ctl->Picture().isNull());
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdIn"), Qt::LeftButton);
    QCOMPARE(m_zoomText->text(), QStringLiteral("110%"));
    QCOMPARE(surface->size(), size);
    QVERIFY(surface->isVisible());
}

// The class is known in this file alone, so the caller gets it as a plain QObject. main() owns it
// and deletes it after the test runs.
QObject *makeMapViewerTests()
{
    return new tst_MapViewer;
}

#include "tst_mapviewer.moc"
