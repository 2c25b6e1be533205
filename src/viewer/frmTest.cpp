/*
 * Builds the viewer window around one picture control and acts as that control's host. Buttons,
 * the floating toolbar and Ctrl with the wheel all end in the same two step methods, which set the
 * control's zoom; the control's ZoomChanged signal then updates the zoom text and the allowed
 * directions. Other control signals are written to a short event list. Layout is computed in twips
 * from the window's current size, and each resize brackets it with storing and recalling the
 * scroll position.
 */
#include "frmTest.h"

#include "platform/Shell.h"
#include "platform/Twips.h"
#include "viewer/SuperPicCtl.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <charconv>

using platform::pixelsToTwips;
using platform::twipsRect;

namespace {
constexpr double kInnerWidth = 8175; // twips, when first shown
constexpr double kInnerHeight = 7245;
constexpr double kLogHeight = 240;
constexpr double kControlTop = 600;
constexpr double kControlGap = 60; // between the control and the log's strip
constexpr int kLogLines = 10;
constexpr double kMinZoom = 10;
constexpr double kMaxZoom = 1000;
constexpr double kZoomStep = 10;

// Mouse coordinates in their shortest form: whole numbers without a point.
QString shortest(float value)
{
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // float, so 12.0 gives "12" and 7.5 gives "7.5". It adds no terminating null, which is why the
    // length is passed on below.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString mouseLine(const char *name, qint16 button, qint16 shift, float x, float y)
{
    return QStringLiteral("%1(%2, %3, %4, %5)")
        .arg(QLatin1String(name))
        .arg(button)
        .arg(shift)
        .arg(shortest(x), shortest(y));
}
} // namespace

frmTest::frmTest(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmTest"));
    setWindowTitle(QStringLiteral("视图查看"));
    // The window is not visible yet, so Qt holds the resize event back until it is shown;
    // resizeEvent uses child widgets that do not exist at this point.
    resize(platform::twipsToPixels(kInnerWidth, kInnerHeight));

    // Made in tab order.
    m_cmdOut = new QPushButton(QStringLiteral("-"), this);
    m_cmdOut->setObjectName(QStringLiteral("cmdOut"));
    m_cmdOut->setGeometry(twipsRect(1290, 45, 300, 285));
    m_cmdIn = new QPushButton(QStringLiteral("+"), this);
    m_cmdIn->setObjectName(QStringLiteral("cmdIn"));
    m_cmdIn->setGeometry(twipsRect(945, 45, 300, 285));
    m_txtZoomLevel = new QLineEdit(this);
    m_txtZoomLevel->setObjectName(QStringLiteral("txtZoomLevel"));
    m_txtZoomLevel->setReadOnly(true);
    m_txtZoomLevel->setGeometry(twipsRect(30, 30, 840, 315));
    m_lstEvents = new QListWidget(this);
    m_lstEvents->setObjectName(QStringLiteral("lstEvents"));
    m_lstEvents->setGeometry(twipsRect(0, 6855, 8175, kLogHeight));
    // AddEvent keeps filling the list while it is hidden, and placeControls still reserves its
    // strip.
    m_lstEvents->hide();
    m_chkPanMode = new QCheckBox(QStringLiteral("拖动图片模式"), this);
    m_chkPanMode->setObjectName(QStringLiteral("chkPanMode"));
    m_chkPanMode->setGeometry(twipsRect(1785, 105, 1425, 210));
    m_chkUseQuickBar = new QCheckBox(QStringLiteral("浮动图片缩放按钮"), this);
    m_chkUseQuickBar->setObjectName(QStringLiteral("chkUseQuickBar"));
    m_chkUseQuickBar->setGeometry(twipsRect(3390, 105, 2010, 210));
    m_chkUseQuickBar->setChecked(true);
    m_SuperPicCtl1 = new SuperPicCtl(this);
    m_SuperPicCtl1->setObjectName(QStringLiteral("SuperPicCtl1"));

    setTabOrder(m_cmdOut, m_cmdIn);
    setTabOrder(m_cmdIn, m_txtZoomLevel);
    setTabOrder(m_txtZoomLevel, m_lstEvents);
    setTabOrder(m_lstEvents, m_chkPanMode);
    setTabOrder(m_chkPanMode, m_chkUseQuickBar);
    setTabOrder(m_chkUseQuickBar, m_SuperPicCtl1);

    // The check boxes below use clicked, not toggled, so only a user's click reaches the control;
    // setChecked in code does not.
    connect(m_cmdIn, &QPushButton::clicked, this, &frmTest::zoomInStep);
    connect(m_cmdOut, &QPushButton::clicked, this, &frmTest::zoomOutStep);
    connect(m_chkUseQuickBar, &QCheckBox::clicked, this,
            [this] { m_SuperPicCtl1->setUseQuickBar(m_chkUseQuickBar->isChecked()); });
    connect(m_chkPanMode, &QCheckBox::clicked, this,
            [this] { m_SuperPicCtl1->setPanActive(m_chkPanMode->isChecked()); });
    connect(m_SuperPicCtl1, &SuperPicCtl::ZoomChanged, this, &frmTest::SuperPicCtl1_ZoomChanged);
    // The toolbar signal is a request: the zoom changes here, through the same step as the "+"
    // button.
    connect(m_SuperPicCtl1, &SuperPicCtl::ZoomInClick, this, [this] {
        AddEvent(QStringLiteral("ZoomIn()"));
        zoomInStep();
    });
    connect(m_SuperPicCtl1, &SuperPicCtl::ZoomOutClick, this, [this] {
        AddEvent(QStringLiteral("ZoomOut()"));
        zoomOutStep();
    });
    // Ctrl and the wheel zoom a step a notch, the point under the pointer
    // staying there, as on the main map.
    connect(m_SuperPicCtl1, &SuperPicCtl::WheelZoom, this, [this](int steps, const QPointF &picturePoint, const QPoint &at) {
        // At most one of the two loops runs, as the sign of steps picks the direction. With steps
        // at -2 and a zoom of 100 the second loop sets 90, then 80. Notches past a limit do
        // nothing. The scrolling follows the loops because the point has to be placed at the final
        // zoom.
        for (; steps > 0; --steps)
            zoomInStep();
        for (; steps < 0; ++steps)
            zoomOutStep();
        m_SuperPicCtl1->showPictureAt(picturePoint, at);
    });
    // All connections are made before Form_Load, so signals raised while the picture loads are
    // already handled.
    connectEventLog();

    // The control has its real size while the picture loads; the first
    // resize, when the window is shown, logs and places it again.
    placeControls();
    Form_Load();
}

frmTest::~frmTest()
{
    // Closing the window takes the focus away from the control while the
    // control still lives: its LostFocus must not log into a window whose
    // own part is already gone.
    disconnect(m_SuperPicCtl1, nullptr, this, nullptr);
}

QString frmTest::snapshotPath()
{
    return QDir(platform::programFolder()).filePath(QStringLiteral("~temp.jpg"));
}

void frmTest::Form_Load()
{
    // Matches the check box, which was ticked in code before its signal was connected and so told
    // the control nothing.
    m_SuperPicCtl1->setUseQuickBar(true);
    m_SuperPicCtl1->LoadImage(snapshotPath());
}

void frmTest::connectEventLog()
{
    // The key and mouse arguments are references the host may change; these handlers only read
    // them, so the control goes on with its own values. The control's Resize signal is not
    // connected: the "Resize()" line in the log comes from the window's resizeEvent.
    SuperPicCtl *c = m_SuperPicCtl1;
    connect(c, &SuperPicCtl::Click, this, [this] { AddEvent(QStringLiteral("Click()")); });
    connect(c, &SuperPicCtl::DblClick, this, [this] { AddEvent(QStringLiteral("DblClick()")); });
    connect(c, &SuperPicCtl::GotFocus, this, [this] { AddEvent(QStringLiteral("GotFocus()")); });
    connect(c, &SuperPicCtl::LostFocus, this, [this] { AddEvent(QStringLiteral("LostFocus()")); });
    connect(c, &SuperPicCtl::KeyDown, this, [this](qint16 &KeyCode, qint16 &Shift) {
        AddEvent(QStringLiteral("KeyDown(%1, %2)").arg(KeyCode).arg(Shift));
    });
    connect(c, &SuperPicCtl::KeyPress, this,
            [this](qint16 &KeyAscii) { AddEvent(QStringLiteral("KeyPress(%1)").arg(KeyAscii)); });
    connect(c, &SuperPicCtl::KeyUp, this, [this](qint16 &KeyCode, qint16 &Shift) {
        AddEvent(QStringLiteral("KeyUp(%1, %2)").arg(KeyCode).arg(Shift));
    });
    connect(c, &SuperPicCtl::MouseDown, this, [this](qint16 &Button, qint16 &Shift, float &x, float &y) {
        AddEvent(mouseLine("MouseDown", Button, Shift, x, y));
    });
    connect(c, &SuperPicCtl::MouseMove, this, [this](qint16 &Button, qint16 &Shift, float &x, float &y) {
        AddEvent(mouseLine("MouseMove", Button, Shift, x, y));
    });
    connect(c, &SuperPicCtl::MouseUp, this, [this](qint16 &Button, qint16 &Shift, float &x, float &y) {
        AddEvent(mouseLine("MouseUp", Button, Shift, x, y));
    });
    connect(c, &SuperPicCtl::Paint, this, [this] { AddEvent(QStringLiteral("Paint()")); });
    connect(c, &SuperPicCtl::Scroll, this, [this] { AddEvent(QStringLiteral("Scroll()")); });
}

void frmTest::SuperPicCtl1_ZoomChanged(int ZoomPercent)
{
    AddEvent(QStringLiteral("ZoomChanged(%1)").arg(ZoomPercent));
    // These limits repeat kMaxZoom and kMinZoom as plain numbers, so a change to either constant
    // has to be made here too.
    m_SuperPicCtl1->setAllowZoomIn(ZoomPercent < 1000);
    m_SuperPicCtl1->setAllowZoomOut(ZoomPercent > 10);
    m_txtZoomLevel->setText(QString::number(ZoomPercent) + QLatin1Char('%'));
}

void frmTest::zoomInStep()
{
    // The limit is tested before the step: 990 goes to 1000, and at 1000 the call does nothing.
    // The zoom text is left to the ZoomChanged handler.
    if (m_SuperPicCtl1->Zoom() < kMaxZoom)
        m_SuperPicCtl1->setZoom(m_SuperPicCtl1->Zoom() + kZoomStep);
}

void frmTest::zoomOutStep()
{
    // Mirrors zoomInStep: 20 goes to 10, and at 10 or below nothing happens.
    if (m_SuperPicCtl1->Zoom() > kMinZoom)
        m_SuperPicCtl1->setZoom(m_SuperPicCtl1->Zoom() - kZoomStep);
}

void frmTest::placeControls()
{
    const double innerWidth = pixelsToTwips(width());
    const double innerHeight = pixelsToTwips(height());
    // A height that comes out negative (a window made very small) leaves the
    // control where it was.
    const double controlHeight = innerHeight - kControlTop - kControlGap - kLogHeight;
    // For an inner height of 7245 twips the control gets 7245 - 600 - 60 - 240 = 6345 and ends at
    // 6945; the log's strip starts at 7005, one gap lower. A height of exactly 0 is still applied.
    if (controlHeight >= 0)
        m_SuperPicCtl1->setGeometry(twipsRect(0, kControlTop, innerWidth, controlHeight));
    m_lstEvents->setGeometry(twipsRect(0, innerHeight - kLogHeight, innerWidth, kLogHeight));
}

void frmTest::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Positions stored on the way to maximized or minimized come back when
    // the window returns to the size they were stored at.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))
        m_SuperPicCtl1->StorePosition();
    // Has to come after StorePosition and before RecallPosition: it changes the control's size and
    // with it the scroll ranges. The position is thus stored at the old size, and recalled only if
    // the ranges at the new size equal the stored ones.
    placeControls();
    AddEvent(QStringLiteral("Resize()"));
    m_SuperPicCtl1->RecallPosition();
}

void frmTest::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Receives double-clicks on the window's free area and those a child widget leaves unaccepted;
    // a left one empties the picture control.
    if (event->button() == Qt::LeftButton)
        m_SuperPicCtl1->UnloadImage();
    event->accept();
}

void frmTest::AddEvent(const QString &line)
{
    m_lstEvents->addItem(line);
    TrimEventLog();
}

void frmTest::TrimEventLog()
{
    // takeItem removes the row from the list and hands its ownership to the caller, hence the
    // delete. The oldest line is at row 0, so an eleventh entry pushes out the first.
    while (m_lstEvents->count() > kLogLines)
        delete m_lstEvents->takeItem(0);
    // Making the newest line current also scrolls it into view; an empty list would give row -1,
    // which means no current row.
    m_lstEvents->setCurrentRow(m_lstEvents->count() - 1);
}
