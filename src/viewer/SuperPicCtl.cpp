/*
 * Shows a picture that can be zoomed and scrolled, and passes input on to its host as signals. The
 * picture stays unscaled in m_buffer; ShowPicture puts it on the surface, ApplyZoom scales it from
 * the buffer, and ArrangeView then decides which bars are shown, sets their ranges and places the
 * surface. A bar's position is the surface's left or top coordinate, so scrolling means setting a
 * position. The surface's own events come in through eventFilter. Slots and processEvents run host
 * code that may delete the control, so the code that continues afterwards checks a QPointer first.
 */
#include "SuperPicCtl.h"

#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "platform/SystemMetrics.h"
#include "platform/Twips.h"
#include "viewer/InputCodes.h"
#include "viewer/PicViewport.h"
#include "viewer/PictureLoader.h"
#include "viewer/PictureSurface.h"
#include "viewer/Rounding.h"
#include "viewer/ScrollBarAdapter.h"
#include "viewer/ViewerResources.h"
#include "viewer/modScrollFix.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using platform::GetSystemMetrics;
using viewer::roundHalfEven;

namespace {
// The bars keep their design thickness whatever the style would choose.
const int kBarThickness = platform::twipsToPixels(255);
const QRect kToolbarGeometry = platform::twipsRect(60, 75, 49 * 15, 22 * 15);
constexpr int kToolbarInterval = 100; // ms

const QString kOpenFilter = QStringLiteral("Supported Image Formats (*.gif *.jpg *.bmp)");
const QString kOpenTitle = QStringLiteral("Open Image");

// Saved property keys, in the order they are read and written.
const QString kAutoRedraw = QStringLiteral("AutoRedraw");
const QString kBackColor = QStringLiteral("BackColor");
const QString kEnabled = QStringLiteral("Enabled");
const QString kMousePointer = QStringLiteral("MousePointer");
const QString kAllowZoomIn = QStringLiteral("AllowZoomIn");
const QString kAllowZoomOut = QStringLiteral("AllowZoomOut");
const QString kUseQuickBar = QStringLiteral("UseQuickBar");
const QString kPanActive = QStringLiteral("PanActive");

void fillWith(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

// The platform's pointer shapes by number; 0 and unknown numbers give the
// default pointer.
std::optional<Qt::CursorShape> pointerShape(qint16 mousePointer)
{
    switch (mousePointer) {
    case 1: return Qt::ArrowCursor;
    case 2: return Qt::CrossCursor;
    case 3: return Qt::IBeamCursor;
    case 4: return Qt::ArrowCursor;
    case 5: return Qt::SizeAllCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 7: return Qt::SizeVerCursor;
    case 8: return Qt::SizeFDiagCursor;
    case 9: return Qt::SizeHorCursor;
    case 10: return Qt::UpArrowCursor;
    case 11: return Qt::WaitCursor;
    case 12: return Qt::ForbiddenCursor;
    case 13: return Qt::BusyCursor;
    case 14: return Qt::WhatsThisCursor;
    case 15: return Qt::SizeAllCursor;
    default: return std::nullopt;
    }
}

QToolButton *makeToolbarButton(QWidget *toolbar, const QString &name, viewer::ToolbarImage image, int left)
{
    auto *button = new QToolButton(toolbar);
    button->setObjectName(name);
    button->setIcon(QIcon(viewer::toolbarImage(image)));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(left, 0, 23, 22);
    return button;
}
} // namespace

QColor SuperPicCtl::applicationWorkspaceColour()
{
    return QColor(0xAB, 0xAB, 0xAB);
}

// Builds the parts from back to front, since a later sibling lies above an earlier one, and makes
// the surface before connecting the bars that move it. The toolbar timer and the viewport hook
// start only in HostMode::Running, after the first layout.
SuperPicCtl::SuperPicCtl(QWidget *parent, HostMode mode)
    : QWidget(parent),
      m_hostMode(mode),
      m_dragPointer(viewer::movePointer(viewer::kDragPointer)),
      m_readyPointer(viewer::movePointer(viewer::kReadyPointer))
{
    setObjectName(QStringLiteral("SuperPicCtl"));
    setFocusPolicy(Qt::StrongFocus);

    // Bottom of the stacking order first: the buffer lies beneath the viewport.
    m_picBuffer = new QWidget(this);
    m_picBuffer->setObjectName(QStringLiteral("picBuffer"));
    fillWith(m_picBuffer, palette().color(QPalette::Base));
    m_picBuffer->hide();

    m_picMain = new PicViewport(this);
    m_picMain->setBackColor(applicationWorkspaceColour());
    QWidget *inner = m_picMain->client();
    connect(m_picMain, &PicViewport::doubleClicked, this, [this] { Q_EMIT DblClick(); });

    // The surface lies in the part of the inner area that the bars leave
    // free, so that moving or repainting it never reaches under a bar: a
    // scroll then moves what is on screen and paints only the strip it
    // uncovers, and the bars repaint only when they change.
    m_viewArea = new QWidget(inner);
    m_viewArea->setObjectName(QStringLiteral("picViewArea"));
    m_picView = new PictureSurface(m_viewArea);
    m_picView->setBackColor(applicationWorkspaceColour());
    m_picView->hide();
    m_picView->installEventFilter(this);
    connect(m_picView, &PictureSurface::painted, this, [this] {
        if (!m_picView->autoRedraw())
            Q_EMIT Paint();
    });

    m_hsc = new ScrollBarAdapter(Qt::Horizontal, inner);
    m_hsc->bar()->setObjectName(QStringLiteral("hscPicture"));
    m_hsc->bar()->setFocusPolicy(Qt::ClickFocus);
    m_hsc->bar()->resize(m_hsc->bar()->width(), kBarThickness);
    m_vsc = new ScrollBarAdapter(Qt::Vertical, inner);
    m_vsc->bar()->setObjectName(QStringLiteral("vscPicture"));
    m_vsc->bar()->setFocusPolicy(Qt::ClickFocus);
    m_vsc->bar()->resize(kBarThickness, m_vsc->bar()->height());
    connect(m_hsc, &ScrollBarAdapter::positionChanged, this, &SuperPicCtl::moveSurfaceLeft);
    connect(m_vsc, &ScrollBarAdapter::positionChanged, this, &SuperPicCtl::moveSurfaceTop);
    connect(m_hsc, &ScrollBarAdapter::thumbMoved, this, [this] { Q_EMIT Scroll(); });

    m_picTemp = new QWidget(inner);
    m_picTemp->setObjectName(QStringLiteral("picTemp"));
    fillWith(m_picTemp, palette().color(QPalette::Button));
    m_picTemp->hide();

    m_tbrQuickFloat = new QFrame(this);
    m_tbrQuickFloat->setObjectName(QStringLiteral("tbrQuickFloat"));
    m_tbrQuickFloat->setGeometry(kToolbarGeometry);
    fillWith(m_tbrQuickFloat, palette().color(QPalette::Button));
    m_button1 = makeToolbarButton(m_tbrQuickFloat, QStringLiteral("tbrQuickFloatButton1"), viewer::ToolbarImage::ZoomIn, 1);
    m_button2 = makeToolbarButton(m_tbrQuickFloat, QStringLiteral("tbrQuickFloatButton2"), viewer::ToolbarImage::ZoomOut, 24);
    m_button1->setEnabled(m_allowZoomIn);
    m_button2->setEnabled(m_allowZoomOut);
    connect(m_button1, &QToolButton::clicked, this, [this] { Q_EMIT ZoomInClick(); });
    connect(m_button2, &QToolButton::clicked, this, [this] { Q_EMIT ZoomOutClick(); });
    m_tbrQuickFloat->hide();
    m_tbrQuickFloat->raise();

    m_timToolbar = new QTimer(this);
    m_timToolbar->setObjectName(QStringLiteral("timToolbar"));
    m_timToolbar->setInterval(kToolbarInterval);
    connect(m_timToolbar, &QTimer::timeout, this, &SuperPicCtl::timToolbar_Timer);

    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &SuperPicCtl::onFocusChanged);

    m_picTemp->raise();
    picMain_Resize();

    if (m_hostMode == HostMode::Running) {
        m_timToolbar->start();
        modScrollFix::HookedWindow = m_picMain->handle();
        modScrollFix::HookViewport();
    }
}

SuperPicCtl::~SuperPicCtl()
{
    // The parts die after this body; nothing of theirs may call back in.
    disconnect(m_focusConnection);
    m_timToolbar->stop();
    m_picView->removeEventFilter(this);
    if (m_hostMode == HostMode::Running)
        modScrollFix::UnhookViewport();
}

// ---- properties -----------------------------------------------------------

void SuperPicCtl::setAllowZoomIn(bool New_AllowZoomIn)
{
    // Only the flag changes here. While the quick bar is in use, timToolbar_Timer carries it over
    // to the button at its next tick.
    m_allowZoomIn = New_AllowZoomIn;
    Q_EMIT propertyChanged(kAllowZoomIn);
}

void SuperPicCtl::setAllowZoomOut(bool New_AllowZoomOut)
{
    m_allowZoomOut = New_AllowZoomOut;
    Q_EMIT propertyChanged(kAllowZoomOut);
}

bool SuperPicCtl::AutoRedraw() const
{
    return m_picView->autoRedraw();
}

void SuperPicCtl::setAutoRedraw(bool New_AutoRedraw)
{
    m_picView->setAutoRedraw(New_AutoRedraw);
    Q_EMIT propertyChanged(kAutoRedraw);
}

QColor SuperPicCtl::BackColor() const
{
    return m_picView->backColor();
}

void SuperPicCtl::setBackColor(const QColor &New_BackColor)
{
    fillWith(m_picBuffer, New_BackColor);
    m_picMain->setBackColor(New_BackColor);
    fillWith(m_picTemp, New_BackColor);
    m_picView->setBackColor(New_BackColor);
    Q_EMIT propertyChanged(kBackColor);
}

void SuperPicCtl::setMousePointer(qint16 New_MousePointer)
{
    m_mousePointer = New_MousePointer;
    // Parts without a cursor of their own inherit the control's. The surface has its own while
    // panning is active, so this shape does not show there until setSurfacePointerForDragMode
    // unsets it.
    if (const auto shape = pointerShape(New_MousePointer))
        setCursor(*shape);
    else
        unsetCursor();
    Q_EMIT propertyChanged(kMousePointer);
}

void SuperPicCtl::setPanActive(bool New_PanActive)
{
    m_panActive = New_PanActive;
    Q_EMIT propertyChanged(kPanActive);
    setSurfacePointerForDragMode();
}

void SuperPicCtl::setSurfacePointerForDragMode()
{
    if (m_panActive)
        m_picView->setCursor(m_readyPointer);
    else
        m_picView->unsetCursor();
}

void SuperPicCtl::setUseQuickBar(bool New_UseQuickBar)
{
    m_useQuickBar = New_UseQuickBar;
    Q_EMIT propertyChanged(kUseQuickBar);
}

// Takes a percentage and keeps it unrounded; only the signal carries a whole number, halves going
// to the even neighbour, so 62.5 is reported as 62. The signal is sent even when ApplyZoom has
// nothing to scale.
void SuperPicCtl::setZoom(double New_Zoom)
{
    m_zoom = New_Zoom;
    ApplyZoom();
    Q_EMIT ZoomChanged(viewer::roundHalfEvenInt(New_Zoom));
}

// Keeps the picture in one of two 32-bit formats that Qt draws quickly, so that later scaling
// needs no conversion first. An 8-bit picture without alpha becomes RGB32, one with alpha becomes
// premultiplied. A null picture is stored as it is and empties the buffer.
void SuperPicCtl::setBuffer(const QImage &picture)
{
    if (picture.isNull() || picture.format() == QImage::Format_RGB32
        || picture.format() == QImage::Format_ARGB32_Premultiplied)
        m_buffer = picture;
    else
        m_buffer = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                    : QImage::Format_RGB32);
}

void SuperPicCtl::setPicture(const QImage &New_Picture)
{
    setBuffer(New_Picture);
    // False means the control was deleted while ShowPicture let events run, so no member may be
    // touched any more.
    if (!ShowPicture())
        return;
    // The surface's size at this moment becomes the 100 percent size that ApplyZoom multiplies, so
    // it must be read before setZoom runs.
    m_baseHeight = m_picView->height();
    m_baseWidth = m_picView->width();
    setZoom(100);
}

WindowHandle SuperPicCtl::hwnd() const
{
    return m_picView->handle();
}

QImage SuperPicCtl::Image() const
{
    return m_picView->image();
}

// ---- methods ---------------------------------------------------------------

void SuperPicCtl::Cls()
{
    m_picView->clearDrawing();
}

void SuperPicCtl::LoadImage(const QString &FilePath)
{
    QString path = FilePath;
    if (path.isEmpty()) {
        path = platform::prompter().openFileName(platform::programFolder(), kOpenFilter, kOpenTitle, this);
        if (path.isEmpty())
            return;
    }
    // Set before setZoom runs, because ApplyZoom does nothing while m_currentFile is empty.
    m_currentFile = path;
    // A file that cannot be read leaves the buffer as it was.
    const QImage loaded = viewer::loadPicture(path);
    if (!loaded.isNull())
        setBuffer(loaded);
    if (!ShowPicture())
        return;
    m_baseHeight = m_picView->height();
    m_baseWidth = m_picView->width();
    setZoom(100);
}

void SuperPicCtl::PaintPicture(const QImage &Picture, float X1, float Y1, std::optional<float> Width1,
                               std::optional<float> Height1, std::optional<float> X2, std::optional<float> Y2,
                               std::optional<float> Width2, std::optional<float> Height2, std::optional<quint32> Opcode)
{
    if (Picture.isNull())
        return;
    // Target and source sizes default separately to the whole picture: for one 200 wide, a Width1
    // of 100 alone asks for all 200 columns in a space of 100.
    const QRectF target(X1, Y1, Width1.value_or(float(Picture.width())), Height1.value_or(float(Picture.height())));
    const QRectF source(X2.value_or(0.0f), Y2.value_or(0.0f), Width2.value_or(float(Picture.width())),
                        Height2.value_or(float(Picture.height())));
    m_picView->drawPicture(Picture, target, source, Opcode.value_or(0));
}

// The maxima are stored as a mark of the layout that the positions belong to. The minima need no
// storing, because arrangeDirection sets them to 0.
void SuperPicCtl::StorePosition()
{
    m_storedHMax = m_hsc->maximum();
    m_storedHValue = m_hsc->position();
    m_storedVMax = m_vsc->maximum();
    m_storedVValue = m_vsc->position();
}

void SuperPicCtl::RecallPosition()
{
    // A position means the same place only in the same range: -200 is the middle under a maximum
    // of -400 but not under -900. If either maximum differs, neither bar is moved.
    if (m_vsc->maximum() != m_storedVMax || m_hsc->maximum() != m_storedHMax)
        return;
    // A hidden bar keeps its old maximum, but its picture fits and is
    // centred: a stored position would push it off centre with no bar left
    // to scroll it back.
    if (hscShown())
        setBarPosition(m_hsc, m_storedHValue);
    if (vscShown())
        setBarPosition(m_vsc, m_storedVValue);
}

// With the path and the buffer empty, ApplyZoom and wheel return at once. The zoom value stays as
// it was; setPicture and LoadImage measure the base size anew.
void SuperPicCtl::UnloadImage()
{
    m_currentFile.clear();
    m_baseWidth = 0;
    m_baseHeight = 0;
    m_buffer = QImage();
    m_picView->assignPicture(QImage());
    m_button1->setEnabled(false);
    m_button2->setEnabled(false);
}

// ---- saved properties --------------------------------------------------------

void SuperPicCtl::readProperties(const QVariantMap &PropBag)
{
    // Each default here must match the one in writeProperties: a value equal to its default is not
    // saved, so an absent key has to read back as that same default.
    m_picView->setAutoRedraw(PropBag.value(kAutoRedraw, true).toBool());
    // Restoring the colour reaches the surface only, unlike setting it.
    const QVariant back = PropBag.value(kBackColor);
    m_picView->setBackColor(back.canConvert<QColor>() && back.value<QColor>().isValid() ? back.value<QColor>()
                                                                                         : applicationWorkspaceColour());
    setEnabled(PropBag.value(kEnabled, true).toBool());
    const qint16 pointer = qint16(PropBag.value(kMousePointer, 0).toInt());
    // Set without setMousePointer, so no propertyChanged is sent for the pointer; the four flags
    // below go through their setters and do send it.
    m_mousePointer = pointer;
    if (const auto shape = pointerShape(pointer))
        setCursor(*shape);
    else
        unsetCursor();
    setAllowZoomIn(PropBag.value(kAllowZoomIn, false).toBool());
    setAllowZoomOut(PropBag.value(kAllowZoomOut, false).toBool());
    setUseQuickBar(PropBag.value(kUseQuickBar, false).toBool());
    setPanActive(PropBag.value(kPanActive, false).toBool());
}

QVariantMap SuperPicCtl::writeProperties() const
{
    QVariantMap bag;
    auto write = [&bag](const QString &key, const QVariant &value, const QVariant &defaultValue) {
        if (value != defaultValue)
            bag.insert(key, value);
    };
    write(kAutoRedraw, m_picView->autoRedraw(), true);
    write(kBackColor, m_picView->backColor(), applicationWorkspaceColour());
    write(kEnabled, isEnabled(), true);
    write(kMousePointer, int(m_mousePointer), 0);
    write(kAllowZoomIn, m_allowZoomIn, false);
    write(kAllowZoomOut, m_allowZoomOut, false);
    write(kUseQuickBar, m_useQuickBar, false);
    write(kPanActive, m_panActive, false);
    return bag;
}

// ---- layout ------------------------------------------------------------------

void SuperPicCtl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The viewport is sized first, since ArrangeView measures it, and the host hears Resize last,
    // when the bars and the surface are in place.
    m_picMain->setGeometry(0, 0, width(), height());
    picMain_Resize();
    m_picTemp->raise();
    Q_EMIT Resize();
}

void SuperPicCtl::picMain_Resize()
{
    // This comes first because the view area is cut from the client's size. The bars are then
    // placed by the visibility of the previous pass; ArrangeView settles which are shown and
    // places them again.
    m_picMain->layoutClient();
    placeHorizontalBar();
    placeVerticalBar();
    placeCornerBox();
    ArrangeView();
}

// Asks whether the bar itself is hidden. isVisible would also be false while a parent is not on
// screen, and a layout made then would treat the bars as absent.
bool SuperPicCtl::hscShown() const
{
    return !m_hsc->bar()->isHidden();
}

bool SuperPicCtl::vscShown() const
{
    return !m_vsc->bar()->isHidden();
}

// The bars are placed from the control's own size, a little inside the
// viewport's right and bottom edges; a size that comes out negative leaves
// the bar where it was.
void SuperPicCtl::placeHorizontalBar()
{
    QScrollBar *bar = m_hsc->bar();
    const int hh = bar->height();
    const int vw = m_vsc->bar()->width();
    const int top = height() - hh - GetSystemMetrics(platform::SM_CYDLGFRAME);
    // With a width of 400, bars 17 thick, a border of 1 and a dialogue frame of 3, this bar is 381
    // wide and ends at pixel 380, which is also where the vertical bar starts: they overlap by one
    // pixel.
    const int w = vscShown() ? width() - vw - 2 * GetSystemMetrics(platform::SM_CXBORDER)
                             : width() - GetSystemMetrics(platform::SM_CXDLGFRAME);
    if (w < 0)
        return;
    bar->setGeometry(0, top, w, hh);
}

void SuperPicCtl::placeVerticalBar()
{
    QScrollBar *bar = m_vsc->bar();
    const int hh = m_hsc->bar()->height();
    const int vw = bar->width();
    const int left = width() - vw - GetSystemMetrics(platform::SM_CXDLGFRAME);
    const int h = hscShown() ? height() - hh - 2 * GetSystemMetrics(platform::SM_CYBORDER)
                             : height() - GetSystemMetrics(platform::SM_CYDLGFRAME);
    if (h < 0)
        return;
    bar->setGeometry(left, 0, vw, h);
}

void SuperPicCtl::placeCornerBox()
{
    // The box starts where the bars end and takes its size from their thickness, so it has to be
    // placed after both.
    m_picTemp->setGeometry(m_hsc->bar()->width(), m_vsc->bar()->height(), m_vsc->bar()->width(),
                           m_hsc->bar()->height());
}

void SuperPicCtl::ArrangeView()
{
    // Each direction leaves room for a thumb whether or not the other bar is shown, so neither
    // result depends on the other and one pass is enough.
    arrangeDirection(m_hsc, m_picMain->width(), m_picView->width(), GetSystemMetrics(platform::SM_CXHTHUMB), true);
    arrangeDirection(m_vsc, m_picMain->height(), m_picView->height(), GetSystemMetrics(platform::SM_CYVTHUMB), false);
    // The bars' lengths depend on which of them are shown, which is known only now. The view area
    // comes last because it ends where the shown bars begin.
    placeHorizontalBar();
    placeVerticalBar();
    m_picTemp->setVisible(hscShown() && vscShown());
    raiseBarsAndCornerBox();
    placeCornerBox();
    placeViewArea();
}

// Each shown bar comes to the top as it is shown, then the corner box. Qt
// repaints a widget each time it is raised, and the two bars share a
// pixel, so raising them in turn at every pass would repaint both at every
// zoom step: parts already lying in that order stay where they are.
void SuperPicCtl::raiseBarsAndCornerBox()
{
    QList<QWidget *> order;
    if (hscShown())
        order.append(m_hsc->bar());
    if (vscShown())
        order.append(m_vsc->bar());
    order.append(m_picTemp);
    QList<QWidget *> stacked;
    for (QObject *child : m_picMain->client()->children()) {
        if (child->isWidgetType())
            stacked.append(static_cast<QWidget *>(child));
    }
    // Qt lists sibling widgets from bottom to top, so the wanted parts must form the tail of the
    // list in this same order. Otherwise all of them are raised in turn, which produces that
    // order.
    if (stacked.size() >= order.size() && std::equal(order.cbegin(), order.cend(), stacked.cend() - order.size()))
        return;
    for (QWidget *part : order)
        part->raise();
}

void SuperPicCtl::placeViewArea()
{
    const QSize inner = m_picMain->client()->size();
    const int width = vscShown() ? std::min(inner.width(), m_vsc->bar()->x()) : inner.width();
    const int height = hscShown() ? std::min(inner.height(), m_hsc->bar()->y()) : inner.height();
    m_viewArea->setGeometry(0, 0, std::max(0, width), std::max(0, height));
}

// A picture that fits (with room for the other bar) is centred and its bar
// hidden; a larger one gets a range from 0 down to the overhang plus a
// small margin, and the view goes to the middle of that range.
void SuperPicCtl::arrangeDirection(ScrollBarAdapter *bar, int viewportSize, int surfaceSize, int thumb, bool horizontal)
{
    // With a viewport of 400 and a thumb of 17, a surface of 300 fits into 383 and is centred at
    // 50. One of exactly 383 does not count as fitting and gets a bar.
    if (viewportSize - thumb > surfaceSize) {
        // This also moves the surface to the minimum, so the centring has to come after it.
        // keyPressEvent relies on the resulting position of 0 to pass over a hidden bar.
        setBarPosition(bar, bar->minimum());
        bar->bar()->hide();
        const int centred = int(roundHalfEven((viewportSize - surfaceSize) / 2.0));
        horizontal ? moveSurfaceLeft(centred) : moveSurfaceTop(centred);
        return;
    }
    bar->bar()->show();
    // A surface of 801 in the same viewport gives a maximum of -(801 - 383 + 4) = -422 and a start
    // at -211. Scrolled to -422, its far edge lies at 379, 4 pixels inside the 383 that are free.
    bar->setMinimum(0);
    // Out of 16 bits the bar keeps its previous range, and the view goes to
    // the middle of that.
    bar->setMaximum(roundHalfEven(-(double(surfaceSize) - (viewportSize - thumb) + 4)));
    setBarPosition(bar, roundHalfEven((double(bar->maximum()) - bar->minimum()) / 2.0));
}

// Scrolling from code comes through here. A position outside the range returns false and moves
// nothing, which surfaceMouseMove relies on; wheel and showPictureAt clamp first.
bool SuperPicCtl::setBarPosition(ScrollBarAdapter *bar, qint64 position)
{
    if (!bar->setPosition(position))
        return false;
    // The surface follows the position even when the value was already there.
    bar == m_hsc ? moveSurfaceLeft(bar->position()) : moveSurfaceTop(bar->position());
    return true;
}

// The bar's position is used unchanged as the surface's coordinate in the view area: at -211, 211
// columns lie off the left edge.
void SuperPicCtl::moveSurfaceLeft(int left)
{
    m_picView->move(left, m_picView->y());
}

void SuperPicCtl::moveSurfaceTop(int top)
{
    m_picView->move(m_picView->x(), top);
}

// Puts the buffer on the surface, lays it out and lets pending events run; false tells the caller
// that the control was deleted meanwhile. With an empty buffer the surface is given no new
// picture.
bool SuperPicCtl::ShowPicture()
{
    m_picView->show();
    m_picView->clearDrawing();
    if (!m_buffer.isNull())
        m_picView->assignPicture(m_buffer);

    const int wv = m_picMain->width();
    const int hv = m_picMain->height();
    const int ws = m_picView->width();
    const int hs = m_picView->height();
    const int thumb = GetSystemMetrics(platform::SM_CYVTHUMB);
    const double left = ws >= wv ? (wv - ws) / 2.0 : (wv - ws - thumb) / 2.0;
    const double top = hs >= hv ? (hv - hs) / 2.0 : (hv - hs - thumb) / 2.0;
    m_picView->move(int(roundHalfEven(left)), int(roundHalfEven(top)));

    ArrangeView();
    // Hosts, timers and input run here; the host may even close the window.
    const QPointer<SuperPicCtl> alive(this);
    QCoreApplication::processEvents();
    if (!alive)
        return false;
    // The events may have resized the control or changed the surface, so the layout is worked out
    // again.
    ArrangeView();
    return true;
}

// Scales from m_buffer each time and not from what the surface shows, so zooming out and in again
// loses no detail. With a base of 400 by 300, a zoom of 150 asks for 600 by 450.
void SuperPicCtl::ApplyZoom()
{
    if (m_currentFile.isEmpty() || m_buffer.isNull())
        return;
    // Nothing half-done is shown while the surface changes size and content.
    m_picView->setUpdatesEnabled(false);
    // No early return may be added from here on: updates are off and have to be switched on again
    // at the end.
    const double width = m_zoom / 100.0 * m_baseWidth;
    const double height = m_zoom / 100.0 * m_baseHeight;
    // A size the surface cannot hold (not a number, negative, or too large
    // for memory) keeps the previous surface.
    if (std::isfinite(width) && std::isfinite(height) && width >= 0 && height >= 0 && width <= QWIDGETSIZE_MAX
        && height <= QWIDGETSIZE_MAX)
        m_picView->stretchTo(m_buffer, QSize(int(roundHalfEven(width)), int(roundHalfEven(height))));
    // Runs even when the size was refused, and puts a scrollable view back at the middle of its
    // range. A host that wants another place must set it after setZoom, for example with
    // showPictureAt.
    ArrangeView();
    m_picView->setUpdatesEnabled(true);
}

// ---- navigation --------------------------------------------------------------

QPoint SuperPicCtl::dragPoint(const QMouseEvent *event) const
{
    // Measured against the viewport, which stays still during a drag. The event's own position is
    // relative to the surface, and since that moves along with the pointer, the differences would
    // come out wrong.
    return event->globalPosition().toPoint() - m_picMain->mapToGlobal(QPoint(0, 0));
}

void SuperPicCtl::surfaceMouseDown(QMouseEvent *event)
{
    qint16 button = viewer::buttonCode(event->buttons() | event->button());
    qint16 shift = viewer::shiftCode(event->modifiers());
    // The surface's border is taken off, so the host's coordinates start at the picture's corner;
    // a press on the left or top border gives a negative value.
    float x = float(event->position().x() - PictureSurface::kBorder);
    float y = float(event->position().y() - PictureSurface::kBorder);
    m_clickPending = event->button() == Qt::LeftButton;
    const QPointer<SuperPicCtl> alive(this);
    Q_EMIT MouseDown(button, shift, x, y);
    if (!alive || !m_panActive)
        return;
    // Only the left button alone starts a drag, and only when there is
    // somewhere to scroll to.
    m_dragging = button == 1 && (hscShown() || vscShown());
    if (m_dragging) {
        const QPoint p = dragPoint(event);
        m_lastDragX = p.x();
        m_lastDragY = p.y();
        m_picView->setCursor(m_dragPointer);
    }
}

void SuperPicCtl::surfaceMouseMove(QMouseEvent *event)
{
    qint16 button = viewer::buttonCode(event->buttons());
    qint16 shift = viewer::shiftCode(event->modifiers());
    float x = float(event->position().x() - PictureSurface::kBorder);
    float y = float(event->position().y() - PictureSurface::kBorder);
    const QPointer<SuperPicCtl> alive(this);
    Q_EMIT MouseMove(button, shift, x, y);
    if (!alive || !m_dragging)
        return;
    // The picture moves with the pointer, as a hand moves a sheet. A step
    // that would leave the range is dropped, not clamped.
    const QPoint p = dragPoint(event);
    // Each step is the difference from the previous move. At position -3, a step of 5 to the right
    // asks for 2, beyond the range's end at 0, so setBarPosition refuses it and the picture stays
    // at -3.
    if (hscShown() && p.x() != m_lastDragX)
        setBarPosition(m_hsc, qint64(m_hsc->position()) + (p.x() - m_lastDragX));
    if (vscShown() && p.y() != m_lastDragY)
        setBarPosition(m_vsc, qint64(m_vsc->position()) + (p.y() - m_lastDragY));
    // Updated even after a refused step, so the next one is measured from where the pointer is now
    // and the lost distance is not made up.
    m_lastDragX = p.x();
    m_lastDragY = p.y();
}

void SuperPicCtl::surfaceMouseUp(QMouseEvent *event)
{
    // On release, buttons() no longer holds the button that was let go, so it is added back. A
    // move has no such button and uses buttons() alone.
    qint16 button = viewer::buttonCode(event->buttons() | event->button());
    qint16 shift = viewer::shiftCode(event->modifiers());
    float x = float(event->position().x() - PictureSurface::kBorder);
    float y = float(event->position().y() - PictureSurface::kBorder);
    const bool click = m_clickPending && event->button() == Qt::LeftButton;
    m_clickPending = false;
    const QPointer<SuperPicCtl> alive(this);
    Q_EMIT MouseUp(button, shift, x, y);
    if (!alive)
        return;
    m_dragging = false;
    setSurfacePointerForDragMode();
    if (click)
        Q_EMIT Click();
}

// A held key repeats KeyDown and KeyPress but sends KeyUp once, because the releases made up by
// auto-repeat are dropped. A key without text, such as Shift, sends no KeyPress.
void SuperPicCtl::surfaceKey(QKeyEvent *event, bool down)
{
    qint16 shift = viewer::shiftCode(event->modifiers());
    qint16 code = viewer::keyCode(event);
    if (!down) {
        if (!event->isAutoRepeat())
            Q_EMIT KeyUp(code, shift);
        return;
    }
    const QPointer<SuperPicCtl> alive(this);
    Q_EMIT KeyDown(code, shift);
    if (!alive)
        return;
    const QString text = event->text();
    // The bounds leave out zero and keep the code positive in 16 bits, where 0x7FFF is the largest
    // value. Only the first unit of the text is sent.
    if (!text.isEmpty() && text.at(0).unicode() >= 1 && text.at(0).unicode() < 0x8000) {
        qint16 ascii = qint16(text.at(0).unicode());
        Q_EMIT KeyPress(ascii);
    }
}

// Returning true ends the event here, so the surface's own handlers do not run; false lets the
// surface handle it, as painting needs.
bool SuperPicCtl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_picView)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        surfaceMouseDown(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) {
            surfaceMouseDown(mouse);
            return true;
        }
        // The second press of a double-click is the double-click; its
        // release is no click of its own.
        m_clickPending = false;
        Q_EMIT DblClick();
        return true;
    }
    case QEvent::MouseMove:
        surfaceMouseMove(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseButtonRelease:
        surfaceMouseUp(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::Wheel: {
        auto *w = static_cast<QWheelEvent *>(event);
        wheel(w, m_picView->mapTo(this, w->position().toPoint()));
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab still moves the focus on; every other key only goes to the host.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;
        surfaceKey(key, event->type() == QEvent::KeyPress);
        return true;
    }
    default:
        return false;
    }
}

void SuperPicCtl::keyPressEvent(QKeyEvent *event)
{
    // Only keys pressed while the control itself has the focus; keys that
    // its parts let through go on to the host.
    if (QApplication::focusWidget() != this) {
        event->ignore();
        return;
    }
    const qint16 code = viewer::keyCode(event);
    // This press only hands the focus to the bar, which can act on the next one. At position 0 the
    // key is left to the host instead.
    if ((code == viewer::vbKeyRight || code == viewer::vbKeyLeft) && m_hsc->position() != 0) {
        m_hsc->bar()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if ((code == viewer::vbKeyUp || code == viewer::vbKeyDown) && m_vsc->position() != 0) {
        m_vsc->bar()->setFocus(Qt::OtherFocusReason);
        return;
    }
    event->ignore();
}

void SuperPicCtl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double-click on the toolbar or the control's own area stays here:
    // it is no double-click on the host's background.
    event->accept();
}

void SuperPicCtl::wheelEvent(QWheelEvent *event)
{
    event->accept();
    wheel(event, event->position().toPoint());
}

void SuperPicCtl::wheel(const QWheelEvent *event, const QPoint &at)
{
    if (m_buffer.isNull())
        return;
    if (event->modifiers() & Qt::ControlModifier) {
        // Fine wheels send parts of a notch, so the remainder is carried over: three events of 50
        // make 150, which is one step with 30 left. Division goes towards zero, so negative sums
        // work the same way.
        m_wheelRest += event->angleDelta().y();
        const int steps = m_wheelRest / 120;
        m_wheelRest -= steps * 120;
        const double scale = m_zoom > 0 ? m_zoom / 100 : 1;
        // Dividing by the scale below gives unscaled picture units: at zoom 200, 300 on the
        // surface is 150 in the picture. The zoom itself is not changed here; a host that answers
        // with setZoom can pass both points to showPictureAt to keep the spot under the pointer.
        const QPointF onSurface = QPointF(m_picView->mapFrom(this, at) - QPoint(PictureSurface::kBorder, PictureSurface::kBorder));
        if (steps != 0)
            Q_EMIT WheelZoom(steps, onSurface / scale, at);
        return;
    }
    // A notch moves the picture as the desktop scrolls a list: a few lines.
    const int notch = QApplication::wheelScrollLines() * m_vsc->bar()->pageStep();
    // Shift turns a vertical wheel sideways, and a purely horizontal delta needs no key. With 3
    // scroll lines and a page step of 20, a delta of 120 moves the picture by 60 pixels.
    const bool sideways = event->angleDelta().y() == 0 || (event->modifiers() & Qt::ShiftModifier);
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    ScrollBarAdapter *bar = sideways ? m_hsc : m_vsc;
    if (bar->bar()->isHidden())
        return;
    // arrangeDirection puts the maximum below the minimum, and std::clamp needs its bounds in
    // rising order. Unlike a drag, a wheel step that goes too far stops at the end of the range.
    const qint64 lowest = std::min(bar->minimum(), bar->maximum());
    const qint64 highest = std::max(bar->minimum(), bar->maximum());
    setBarPosition(bar, std::clamp<qint64>(bar->position() + qint64(delta) * notch / 120, lowest, highest));
}

void SuperPicCtl::showPictureAt(const QPointF &picturePoint, const QPoint &at)
{
    const double scale = m_zoom > 0 ? m_zoom / 100 : 1;
    const QPointF inArea = QPointF(m_viewArea->mapFrom(this, at));
    // Finds the surface position that brings the picture point under the given one: at zoom 200, a
    // picture x of 150 lies 300 into the surface, so to appear at 100 the left edge goes to -200,
    // less the border. Call this after setZoom, as it uses the zoom and the ranges now in force.
    const QPointF left = inArea - QPointF(PictureSurface::kBorder, PictureSurface::kBorder) - picturePoint * scale;
    for (ScrollBarAdapter *bar : {m_hsc, m_vsc}) {
        // A direction without a bar stays centred. In the other the position is clamped, so near
        // the picture's edge the point lands as close as the range allows.
        if (bar->bar()->isHidden())
            continue;
        const qint64 lowest = std::min(bar->minimum(), bar->maximum());
        const qint64 highest = std::max(bar->minimum(), bar->maximum());
        const double wanted = bar == m_hsc ? left.x() : left.y();
        setBarPosition(bar, std::clamp<qint64>(std::llround(wanted), lowest, highest));
    }
}

void SuperPicCtl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Reported from the event, so the host also hears of it when the state changes because a
    // parent was enabled or disabled.
    if (event->type() == QEvent::EnabledChange)
        Q_EMIT propertyChanged(kEnabled);
}

void SuperPicCtl::onFocusChanged(QWidget *old, QWidget *now)
{
    // The control and its parts count as one: focus passing from the surface to a scroll bar sends
    // neither signal. A null widget, as when the application loses the focus, counts as outside.
    const bool wasIn = old && (old == this || isAncestorOf(old));
    const bool isIn = now && (now == this || isAncestorOf(now));
    if (!wasIn && isIn)
        Q_EMIT GotFocus();
    else if (wasIn && !isIn)
        Q_EMIT LostFocus();
}

// ---- floating toolbar --------------------------------------------------------

bool SuperPicCtl::isOwnPart(const QWidget *widget) const
{
    if (!widget)
        return false;
    // The scroll bars are not in this list, so the toolbar hides while the pointer is over one.
    // The toolbar and its buttons have to be, or it would vanish as soon as the pointer reached
    // it.
    if (widget == this || widget == m_picMain || widget == m_picMain->client() || widget == m_viewArea
        || widget == m_tbrQuickFloat || widget == m_picTemp || widget == m_picBuffer || widget == m_picView)
        return true;
    // A button of the toolbar.
    return widget->parentWidget() == m_tbrQuickFloat && qobject_cast<const QToolButton *>(widget);
}

void SuperPicCtl::timToolbar_Timer()
{
    if (!m_useQuickBar)
        return;
    if (m_button1->isEnabled() != m_allowZoomIn)
        m_button1->setEnabled(m_allowZoomIn);
    if (m_button2->isEnabled() != m_allowZoomOut)
        m_button2->setEnabled(m_allowZoomOut);
    if (m_buffer.isNull())
        return;
    // Looked up afresh at each tick, so no part has to report the pointer entering or leaving.
    // Where no widget of this application lies under the pointer the result is null and the
    // toolbar hides.
    const QWidget *under = QApplication::widgetAt(QCursor::pos());
    m_tbrQuickFloat->setVisible(isOwnPart(under));
}
