#include "usrItem.h"

#include "mapitem/PendingRecordRequest.h"
#include "mapitem/usrItemHost.h"
#include "platform/Shell.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QCache>
#include <QFontMetricsF>
#include <QPointer>
#include <QStaticText>
#include <QTextLayout>
#include <QTimer>

using platform::kTwipsPerPixel;
using platform::twipsRect;

namespace {
// The item that took the latest press. The desktop turns the second press
// of a quick pair into a double-click and hands it to whatever lies under
// the pointer; an item that did not take the first press has been pressed
// only once.
QPointer<usrItem> g_lastPressed;

// The caption box's text sits like a line edit's: 2 pixels in from either
// side, centred when it fits and cut at the right when it does not.
constexpr int kCaptionMargin = 2;

const QFont &captionFont()
{
    static const QFont font = platform::songTiFont(9);
    return font;
}

// A caption as it is drawn, laid out once for each text and room: the map
// draws the same names over and over.
struct Caption
{
    QString shown;
    QStaticText text;
    QSizeF size;
    bool elided = false;
};

struct CaptionKey
{
    QString text;
    int room;
    friend bool operator==(const CaptionKey &a, const CaptionKey &b) { return a.room == b.room && a.text == b.text; }
};
size_t qHash(const CaptionKey &key, size_t seed = 0)
{
    return ::qHash(key.text, seed) ^ size_t(key.room);
}

// Enough for every caption of a crowded window several times over.
constexpr int kCaptionsKept = 8192;

const Caption &captionOf(const QString &text, int room)
{
    static QCache<CaptionKey, Caption> kept(kCaptionsKept);
    CaptionKey key{text, room};
    if (const Caption *c = kept.object(key))
        return *c;
    const QFontMetricsF metrics(captionFont());
    auto *made = new Caption;
    QString shown = text;
    if (metrics.horizontalAdvance(text) > room) {
        shown = metrics.elidedText(text, Qt::ElideRight, room);
        made->elided = true;
    }
    made->shown = shown;
    made->text.setTextFormat(Qt::PlainText);
    made->text.setText(shown);
    made->text.prepare(QTransform(), captionFont());
    made->size = made->text.size();
    kept.insert(key, made);
    return *kept.object(key);
}

int captionRoom(const QRect &caption)
{
    return caption.width() - 2 * kCaptionMargin;
}
} // namespace

usrItem::usrItem(QGraphicsItem *parent) : QGraphicsObject(parent)
{
    setAcceptedMouseButtons(Qt::AllButtons);
    UserControl_Resize();
}

usrItem::~usrItem() = default;

void usrItem::setIdentity(const QString &family, int index)
{
    m_family = family;
    m_index = index;
}

void usrItem::setEnabledProperty(bool New_Enabled)
{
    m_pictureEnabled = New_Enabled;
    update();
    Q_EMIT propertyChanged(QStringLiteral("Enabled"));
}

void usrItem::setPicture(const QPixmap &New_Picture)
{
    m_picture = New_Picture;
    update();
    Q_EMIT propertyChanged(QStringLiteral("Picture"));
}

void usrItem::setMoveStop(bool New_MoveStop)
{
    m_moveStop = New_MoveStop;
    Q_EMIT propertyChanged(QStringLiteral("MoveStop"));
}

void usrItem::setText(const QString &New_Text)
{
    if (New_Text != m_text) {
        m_text = New_Text;
        update();
    }
    Q_EMIT propertyChanged(QStringLiteral("Text"));
}

void usrItem::View(bool blnFlag)
{
    if (m_host) {
        m_host->itemViewed(this, blnFlag);
        return;
    }
    m_blinking = blnFlag;
    if (!blnFlag) {
        if (m_timer1)
            m_timer1->stop();
        return;
    }
    if (!m_timer1) {
        m_timer1 = new QTimer(this);
        m_timer1->setInterval(kBlinkInterval);
        connect(m_timer1, &QTimer::timeout, this, &usrItem::Timer1_Timer);
    }
    m_timer1->start();
}

void usrItem::setBlinkState(bool blinking, bool phase, bool lit)
{
    m_blinking = blinking;
    m_blinkPhase = phase;
    if (m_lit != lit) {
        m_lit = lit;
        update();
    }
}

void usrItem::Timer1_Timer()
{
    m_blinkPhase = !m_blinkPhase;
    m_lit = m_blinkPhase;
    update();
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
    resizeTo(width, m_height);
    UserControl_Resize();
}

void usrItem::setHeight(double height)
{
    resizeTo(m_width, height);
    UserControl_Resize();
}

void usrItem::setBounds(double left, double top, double width, double height)
{
    m_left = left;
    m_top = top;
    resizeTo(width, height);
    UserControl_Resize();
}

// The scene learns of a new size before the bounding rectangle changes.
void usrItem::resizeTo(double width, double height)
{
    if (width == m_width && height == m_height)
        return;
    prepareGeometryChange();
    m_width = width;
    m_height = height;
}

void usrItem::setPartSizes(double pictureWidth, double pictureHeight, double captionWidth, double captionHeight)
{
    m_pictureRect.setSize({pictureWidth, pictureHeight});
    m_captionRect.setSize({captionWidth, captionHeight});
    UserControl_Resize();
}

// Picture on top, caption under it; the item takes the wider part's width,
// and a narrower picture is centred over the caption.
void usrItem::UserControl_Resize()
{
    m_pictureRect.moveTopLeft({0, 0});
    m_captionRect.moveTopLeft({0, m_pictureRect.height()});
    const double height = m_captionRect.height() + m_pictureRect.height();
    double width = m_pictureRect.width();
    if (m_pictureRect.width() <= m_captionRect.width()) {
        width = m_captionRect.width();
        m_pictureRect.moveLeft((width - m_pictureRect.width()) / 2);
    }
    resizeTo(width, height);
    place();
    update();
}

// The item stands on whole pixels, as a window's child control does; on
// the view's whole pixels when the map is zoomed.
void usrItem::place()
{
    const QPoint corner = platform::twipsPoint(m_left, m_top);
    if (m_mapZoom == 1) {
        setTransform(QTransform());
        setPos(corner);
        return;
    }
    const double z = m_mapZoom;
    const QPoint a = anchor();
    setTransform(QTransform::fromTranslate(-a.x(), -a.y()) * QTransform::fromScale(1 / z, 1 / z));
    setPos(QPointF(std::round((corner.x() + a.x()) * z), std::round((corner.y() + a.y()) * z)) / z);
}

QRectF usrItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(platform::twipsToPixels(m_width, m_height)));
}

usrItem::Part usrItem::partAt(const QPointF &twips) const
{
    // A disabled picture part lets the press through to the surface.
    if (m_pictureEnabled && m_pictureRect.contains(twips))
        return Part::Picture;
    if (m_captionRect.contains(twips))
        return Part::Caption;
    return Part::Surface;
}

QPalette usrItem::palette() const
{
    return scene() ? scene()->palette() : QApplication::palette();
}

usrItem::Face usrItem::face() const
{
    return {platform::twipsToPixels(m_width, m_height), platform::twipsRect(m_pictureRect), platform::twipsRect(m_captionRect),
            m_picture.isNull() ? defaultPicture() : m_picture, anchor()};
}

QPoint usrItem::anchor() const
{
    return platform::twipsRect(m_pictureRect).center();
}

void usrItem::setMapZoom(double zoom)
{
    if (zoom == m_mapZoom || !(zoom > 0))
        return;
    m_mapZoom = zoom;
    place();
}

void usrItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintFace(painter, palette(), face(), m_text, m_lit);
}

void usrItem::paintFace(QPainter *painter, const QPalette &colours, const Face &face, const QString &text, bool lit)
{
    painter->fillRect(QRect(QPoint(0, 0), face.size), colours.color(lit ? kHighlightRole : kRestRole));
    painter->drawPixmap(face.picture, face.pixmap);
    if (text.isEmpty())
        return;
    const QRect &caption = face.caption;
    const Caption &c = captionOf(text, captionRoom(caption));
    const double room = captionRoom(caption);
    const double x = caption.left() + kCaptionMargin + std::max(0.0, (room - c.size.width()) / 2);
    const double y = caption.top() + std::floor((caption.height() - c.size.height() + 1) / 2);
    const QPen pen = painter->pen();
    painter->setPen(colours.color(QPalette::Text));
    painter->setFont(captionFont());
    // On the screen the laid-out caption is drawn as it is. A scaled page
    // (print, PDF) gets a layout of its own, made, as the screen's, for
    // the screen's resolution and scaled with the page: the painter's own
    // text would take the font's size at the printer's resolution.
    const auto draw = [&] {
        if (painter->worldTransform().type() <= QTransform::TxTranslate) {
            painter->drawStaticText(QPointF(x, y), c.text);
            return;
        }
        QTextLayout layout(c.shown, captionFont());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        layout.draw(painter, QPointF(x, y));
    };
    // Most captions fit: only one that does not is cut at the caption's edge.
    if (c.size.width() <= room && c.size.height() <= caption.height()) {
        draw();
    } else {
        painter->save();
        painter->setClipRect(caption, Qt::IntersectClip);
        draw();
        painter->restore();
    }
    painter->setPen(pen);
}

bool usrItem::captionElided(const Face &face, const QString &text)
{
    return !text.isEmpty() && captionOf(text, captionRoom(face.caption)).elided;
}

// The item that took the press keeps the pointer until the release (the
// scene's implicit grab), so moves and the release come back to it, even
// when another item has been put on top of it meanwhile.
void usrItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    press(event);
}

void usrItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    if (!m_dragging)
        return;
    // The grabbed point stays under the pointer; no bounds are applied.
    const QPointF travel = (event->scenePos() - m_grab) * kTwipsPerPixel;
    const QPointF place = m_grabPlace + travel;
    if (m_host) {
        m_host->itemMoved(this, place);
        return;
    }
    m_left = place.x();
    m_top = place.y();
    this->place();
}

void usrItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    release(event);
}

void usrItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    // The second press of a double-click comes as this event. Only the left
    // button double-clicks, and only on the item that took the first press
    // (a palette icon split off by that press lies on top now); anything
    // else is a press again.
    if (event->button() == Qt::LeftButton && g_lastPressed == this)
        doubleClick();
    else
        press(event);
}

void usrItem::press(QGraphicsSceneMouseEvent *event)
{
    g_lastPressed = this;
    m_pressedPart = partAt(event->pos() * kTwipsPerPixel);
    // The host may put a new item on top of this one while it handles the
    // press; the grab point is taken after it returns.
    QPointer<usrItem> self(this);
    if (m_host) {
        m_host->itemPressed(this);
    } else {
        if (m_timer1)
            m_timer1->stop();
        m_blinking = false;
        if (m_lit) {
            m_lit = false;
            update();
        }
    }
    if (!self)
        return;
    Q_EMIT MouseDown();
    if (!self || m_moveStop)
        return;
    m_grab = event->scenePos();
    m_grabPlace = QPointF(m_left, m_top);
    m_dragging = true;
}

void usrItem::release(QGraphicsSceneMouseEvent *event)
{
    m_dragging = false;
    const bool click =
        m_pressedPart != Part::Surface && event->button() == Qt::LeftButton && !m_releaseEndsDoubleClick;
    m_releaseEndsDoubleClick = false;
    QPointer<usrItem> self(this);
    if (m_host)
        m_host->itemReleased(this);
    if (!self)
        return;
    Q_EMIT MouseUp();
    if (self && click)
        Q_EMIT Click();
}

void usrItem::doubleClick()
{
    QWidget *window = nullptr;
    if (scene() && !scene()->views().isEmpty())
        window = scene()->views().constFirst()->window();
    QPointer<usrItem> self(this);
    OpenItemRecord(window, m_family, m_index, m_text);
    if (!self)
        return;
    m_releaseEndsDoubleClick = true;
    Q_EMIT DblClick();
}

usrItem *usrItem::copyOf(const usrItem &element0)
{
    auto *made = new usrItem;
    made->m_family = element0.m_family;
    made->m_host = element0.m_host;
    made->m_text = element0.m_text;
    made->m_picture = element0.m_picture;
    made->m_pictureEnabled = element0.m_pictureEnabled;
    made->m_moveStop = element0.m_moveStop;
    made->m_pictureRect = element0.m_pictureRect;
    made->m_captionRect = element0.m_captionRect;
    made->setBounds(element0.m_left, element0.m_top, element0.m_width, element0.m_height);
    made->hide();
    if (element0.scene())
        element0.scene()->addItem(made);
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
