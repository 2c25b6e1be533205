#include "usrItem.h"

#include "mapitem/PendingRecordRequest.h"
#include "platform/ControlFamily.h"
#include "platform/Shell.h"
#include "platform/Twips.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>

using platform::kTwipsPerPixel;
using platform::pixelsToTwips;
using platform::twipsRect;

namespace {
// The control that took the latest press. The desktop turns the second press
// of a quick pair into a double-click and hands it to whatever lies under
// the pointer; a control that did not take the first press has been pressed
// only once.
QPointer<usrItem> g_lastPressed;
} // namespace

usrItem::usrItem(QWidget *parent) : usrItem(parent, QStringLiteral("Text1")) {}

// The caption box gets its text once its font is set: laying a text out is
// the dearest part of making a control, and a copy must not do it twice.
usrItem::usrItem(QWidget *parent, const QString &text)
    : QWidget(parent), m_image1(new QLabel(this)), m_text1(new QLineEdit(this)),
      m_timer1(new QTimer(this))
{
    // The surface shows the rest colour; the caption box is transparent and
    // shows the surface, so both always carry the same colour.
    setAutoFillBackground(true);
    setBackgroundRole(kRestRole);
    // A right-button drag must not end in a context menu.
    setContextMenuPolicy(Qt::PreventContextMenu);

    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setScaledContents(true);
    m_image1->installEventFilter(this);

    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setFrame(false);
    m_text1->setAlignment(Qt::AlignCenter);
    m_text1->setReadOnly(true);
    m_text1->setFocusPolicy(Qt::NoFocus);
    m_text1->setContextMenuPolicy(Qt::PreventContextMenu);
    m_text1->setFont(platform::songTiFont(9));
    QPalette captionPalette = m_text1->palette();
    captionPalette.setBrush(QPalette::Base, Qt::transparent);
    m_text1->setPalette(captionPalette);
    m_text1->installEventFilter(this);
    m_text1->setText(text);

    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kBlinkInterval);
    connect(m_timer1, &QTimer::timeout, this, &usrItem::Timer1_Timer);

    showPicture();
    UserControl_Resize();
}

void usrItem::setEnabledProperty(bool New_Enabled)
{
    m_image1->setEnabled(New_Enabled);
    Q_EMIT propertyChanged(QStringLiteral("Enabled"));
}

void usrItem::setPicture(const QPixmap &New_Picture)
{
    m_picture = New_Picture;
    showPicture();
    Q_EMIT propertyChanged(QStringLiteral("Picture"));
}

void usrItem::setMoveStop(bool New_MoveStop)
{
    m_moveStop = New_MoveStop;
    Q_EMIT propertyChanged(QStringLiteral("MoveStop"));
}

QString usrItem::Text() const
{
    return m_text1->text();
}

void usrItem::setText(const QString &New_Text)
{
    if (New_Text != m_text1->text()) {
        m_text1->setText(New_Text);
        // A long caption would otherwise show its end.
        m_text1->setCursorPosition(0);
    }
    Q_EMIT propertyChanged(QStringLiteral("Text"));
}

void usrItem::View(bool blnFlag)
{
    if (blnFlag)
        m_timer1->start();
    else
        m_timer1->stop();
}

void usrItem::setLeft(double left)
{
    m_left = left;
    place();
}

void usrItem::setTop(double top)
{
    m_top = top;
    place();
}

void usrItem::setWidth(double width)
{
    m_width = width;
    UserControl_Resize();
}

void usrItem::setHeight(double height)
{
    m_height = height;
    UserControl_Resize();
}

void usrItem::setBounds(double left, double top, double width, double height)
{
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    UserControl_Resize();
}

void usrItem::setPartSizes(double pictureWidth, double pictureHeight, double captionWidth, double captionHeight)
{
    m_pictureRect.setSize({pictureWidth, pictureHeight});
    m_captionRect.setSize({captionWidth, captionHeight});
    UserControl_Resize();
}

// Picture on top, caption under it; the control takes the wider part's
// width, and a narrower picture is centred over the caption.
void usrItem::UserControl_Resize()
{
    m_pictureRect.moveTopLeft({0, 0});
    m_captionRect.moveTopLeft({0, m_pictureRect.height()});
    m_height = m_captionRect.height() + m_pictureRect.height();
    if (m_pictureRect.width() > m_captionRect.width()) {
        m_width = m_pictureRect.width();
    } else {
        m_width = m_captionRect.width();
        m_pictureRect.moveLeft((m_width - m_pictureRect.width()) / 2);
    }
    placeParts();
    place();
}

void usrItem::place()
{
    setGeometry(twipsRect(m_left, m_top, m_width, m_height));
}

void usrItem::placeParts()
{
    m_image1->setGeometry(twipsRect(m_pictureRect.x(), m_pictureRect.y(), m_pictureRect.width(), m_pictureRect.height()));
    m_text1->setGeometry(twipsRect(m_captionRect.x(), m_captionRect.y(), m_captionRect.width(), m_captionRect.height()));
}

void usrItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    UserControl_Resize();
}

void usrItem::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Moved in pixels from outside: the twips follow the widget.
    if (pos() != platform::twipsPoint(m_left, m_top)) {
        m_left = pixelsToTwips(x());
        m_top = pixelsToTwips(y());
    }
}

void usrItem::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    UserControl_Resize();
}

void usrItem::showPicture()
{
    m_image1->setPixmap(m_picture.isNull() ? defaultPicture() : m_picture);
}

void usrItem::setSurfaceRole(QPalette::ColorRole role)
{
    setBackgroundRole(role);
    update();
}

void usrItem::Timer1_Timer()
{
    m_blinkPhase = !m_blinkPhase;
    setSurfaceRole(m_blinkPhase ? kHighlightRole : kRestRole);
}

bool usrItem::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_text1) {
        // The caption box is read-only: it neither selects nor takes focus.
        handleMouse(Part::Caption, static_cast<QMouseEvent *>(event));
        return true;
    }
    // A disabled picture part lets the event through to the surface below it.
    if (watched == m_image1 && m_image1->isEnabled()) {
        handleMouse(Part::Picture, static_cast<QMouseEvent *>(event));
        return true;
    }
    return false;
}

void usrItem::mousePressEvent(QMouseEvent *event)
{
    handleMouse(Part::Surface, event);
}

void usrItem::mouseMoveEvent(QMouseEvent *event)
{
    handleMouse(Part::Surface, event);
}

void usrItem::mouseReleaseEvent(QMouseEvent *event)
{
    handleMouse(Part::Surface, event);
}

void usrItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    handleMouse(Part::Surface, event);
}

// The part that was pressed keeps the pointer until the release (Qt's
// implicit grab), so moves and the release come back to the same part,
// with positions relative to it, even when another control has been put
// on top of this one meanwhile.
void usrItem::handleMouse(Part part, QMouseEvent *event)
{
    event->accept();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        press(event);
        break;
    case QEvent::MouseMove:
        pointerMove(event);
        break;
    case QEvent::MouseButtonRelease:
        release(part, event);
        break;
    case QEvent::MouseButtonDblClick:
        // Qt turns the second press of a double-click into this event. Only
        // the left button double-clicks, and only on the control that took
        // the first press (a palette icon split off by that press lies on
        // top now); anything else is a press again.
        if (event->button() == Qt::LeftButton && g_lastPressed == this)
            doubleClick();
        else
            press(event);
        break;
    default:
        break;
    }
}

void usrItem::press(const QMouseEvent *event)
{
    g_lastPressed = this;
    m_timer1->stop();
    setSurfaceRole(kRestRole);
    // The host may put a new control on top of this one while it handles
    // the press; the grab point is taken after it returns.
    QPointer<usrItem> self(this);
    Q_EMIT MouseDown();
    if (!self || m_moveStop)
        return;
    m_grab = event->position() * kTwipsPerPixel;
    m_dragging = true;
}

// The grabbed point stays under the pointer; no bounds are applied.
void usrItem::pointerMove(const QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPointF pointer = event->position() * kTwipsPerPixel;
    m_left -= m_grab.x() - pointer.x();
    m_top -= m_grab.y() - pointer.y();
    place();
}

void usrItem::release(Part part, const QMouseEvent *event)
{
    m_dragging = false;
    const bool click = part != Part::Surface && event->button() == Qt::LeftButton && !m_releaseEndsDoubleClick;
    m_releaseEndsDoubleClick = false;
    QPointer<usrItem> self(this);
    Q_EMIT MouseUp();
    if (self && click)
        Q_EMIT Click();
}

void usrItem::doubleClick()
{
    OpenItemRecord(this, platform::ControlFamily::nameOf(this), platform::ControlFamily::indexOf(this), Text());
    m_releaseEndsDoubleClick = true;
    Q_EMIT DblClick();
}

QWidget *usrItem::copyOf(const QWidget &element0, QWidget *parent)
{
    const auto *from = qobject_cast<const usrItem *>(&element0);
    if (!from)
        return nullptr;
    // Made with the caption's text, so that it is laid out once.
    auto *made = new usrItem(parent, from->Text());
    made->setEnabledProperty(from->Enabled());
    made->setPicture(from->Picture());
    made->setMoveStop(from->MoveStop());
    made->m_left = from->m_left;
    made->m_top = from->m_top;
    made->m_width = from->m_width;
    made->m_height = from->m_height;
    made->UserControl_Resize();
    return made;
}

namespace {
// A map pin, for as long as no icon file is supplied.
QPixmap drawnPicture()
{
    const QString key = QStringLiteral("cityinfo/usrItem/drawnPicture");
    QPixmap pin;
    if (QPixmapCache::find(key, &pin))
        return pin;
    pin = QPixmap(32, 32);
    pin.fill(Qt::transparent);
    QPainter p(&pin);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(16, 31);
    body.cubicTo(12, 22, 5, 18, 5, 12);
    body.arcTo(5, 1, 22, 22, 180, -180);
    body.cubicTo(27, 18, 20, 22, 16, 31);
    p.setPen(QPen(QColor(120, 20, 20), 1.5));
    p.setBrush(QColor(210, 50, 40));
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 12), 4, 4);
    p.end();
    QPixmapCache::insert(key, pin);
    return pin;
}
} // namespace

QPixmap usrItem::defaultPicture()
{
    const QPixmap file(QStringLiteral(":/icons/default.png"));
    return file.isNull() ? drawnPicture() : file;
}

QPixmap usrItem::categoryPicture(const QString &categoryKey)
{
    const QPixmap file(QStringLiteral(":/icons/%1.png").arg(categoryKey));
    return file.isNull() ? defaultPicture() : file;
}
