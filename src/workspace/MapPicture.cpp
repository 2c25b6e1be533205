#include "MapPicture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QPainter>
#include <qdrawutil.h>

namespace {
constexpr int kBorder = 2; // a sunken window panel

QPalette paletteOf(const QGraphicsItem *item)
{
    return item->scene() ? item->scene()->palette() : QApplication::palette();
}
} // namespace

LabelItem::LabelItem(const QString &text, const QRect &geometry, QGraphicsItem *parent)
    : QGraphicsItem(parent), m_text(text)
{
    setGeometry(geometry);
    setAcceptedMouseButtons(Qt::NoButton);
}

void LabelItem::setGeometry(const QRect &geometry)
{
    prepareGeometryChange();
    m_size = geometry.size();
    setPos(geometry.topLeft());
}

void LabelItem::setWordWrap(bool on)
{
    m_wordWrap = on;
    update();
}

void LabelItem::setForegroundRole(QPalette::ColorRole role)
{
    m_role = role;
    update();
}

void LabelItem::adjustSize()
{
    const QFontMetrics metrics(QApplication::font());
    setGeometry(QRect(pos().toPoint(), metrics.size(Qt::TextSingleLine, m_text)));
}

QRectF LabelItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(m_size));
}

void LabelItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setFont(QApplication::font());
    painter->setPen(paletteOf(this).color(m_role));
    painter->drawText(boundingRect(), Qt::AlignLeft | Qt::AlignTop | (m_wordWrap ? Qt::TextWordWrap : 0), m_text);
}

MapPicture::MapPicture(QGraphicsItem *parent)
    : QGraphicsItem(parent), m_picture(QStringLiteral(":/map/satellite.jpg")),
      m_label1(new LabelItem(QStringLiteral("昆明市卫星影象图"), QRect(), this))
{
    setAcceptedMouseButtons(Qt::NoButton);
    m_label1->setForegroundRole(QPalette::HighlightedText);
    m_label1->setGeometry(QRect(contentsRect().topLeft(), QSize()));
    m_label1->adjustSize();
}

void MapPicture::setGeometry(const QRect &geometry)
{
    prepareGeometryChange();
    m_size = geometry.size();
    setPos(geometry.topLeft());
}

QRect MapPicture::contentsRect() const
{
    return QRect(QPoint(0, 0), m_size).adjusted(kBorder, kBorder, -kBorder, -kBorder);
}

QRectF MapPicture::boundingRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(m_size));
}

void MapPicture::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QPalette colours = paletteOf(this);
    const QRect box(QPoint(0, 0), m_size);
    const QRect inside = contentsRect();
    painter->fillRect(box, colours.window());
    painter->save();
    painter->setClipRect(inside, Qt::IntersectClip);
    painter->drawPixmap(inside.topLeft(), m_picture);
    painter->restore();
    // The border over the picture's edge.
    qDrawWinPanel(painter, box, colours, true);
}
