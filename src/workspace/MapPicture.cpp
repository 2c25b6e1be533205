/*
 * Draws the map's background as two kinds of scene item: a sunken panel holding the picture, and
 * text labels, one of which is the panel's child and carries the title. Both keep their top-left
 * corner as the item's position and draw from (0, 0). Whatever changes a size announces it to the
 * scene first, because boundingRect() is computed from it. Painting takes only the exposed part of
 * the picture and leaves scaling to the painter.
 */
#include "MapPicture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextLayout>
#include <qdrawutil.h>

namespace {
constexpr int kBorder = 2; // a sunken window panel

// An item that is not in a scene yet has no scene palette to ask, so the application's is used.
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
    // Has to come before m_size changes: the scene still needs the old bounds to repaint the area
    // being left.
    prepareGeometryChange();
    m_size = geometry.size();
    setPos(geometry.topLeft());
}

void LabelItem::setText(const QString &text)
{
    m_text = text;
    adjustSize();
    update();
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

// Fits the label to its text on one line, even when word wrap is on. Since setText() ends here
// too, a wrapped label needs its geometry set after its text.
void LabelItem::adjustSize()
{
    const QFontMetrics metrics(QApplication::font());
    setGeometry(QRect(pos().toPoint(), metrics.size(Qt::TextSingleLine, m_text)));
}

int LabelItem::heightForWidth(int width) const
{
    const QFontMetrics metrics(QApplication::font());
    // The height of 1 << 20 (1048576) pixels stands for no limit, so the width alone decides where
    // lines break.
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text).height();
}

QRectF LabelItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(m_size));
}

void LabelItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setPen(paletteOf(this).color(m_role));
    // The transform types are ordered, with scaling above translation, so a view at 150 % takes
    // the layout path below just as a printed page does.
    if (painter->worldTransform().type() <= QTransform::TxTranslate) {
        painter->setFont(QApplication::font());
        painter->drawText(boundingRect(), Qt::AlignLeft | Qt::AlignTop | (m_wordWrap ? Qt::TextWordWrap : 0), m_text);
        return;
    }
    // On a scaled page (print, PDF) the text is laid out for the screen's
    // resolution and scaled with the page: the painter's own text would
    // take the font's size at the printer's resolution.
    QTextLayout layout(m_text, QApplication::font());
    QTextOption option;
    option.setWrapMode(m_wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the height is read, since it decides what the line holds.
        // Lines of height 16 would start at 0, 16 and 32.
        line.setLineWidth(m_size.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    painter->save();
    // An unwrapped line can be longer than the label, and drawing outside boundingRect() would
    // leave traces in the scene.
    painter->setClipRect(boundingRect(), Qt::IntersectClip);
    layout.draw(painter, QPointF(0, 0));
    painter->restore();
}

MapPicture::MapPicture(QGraphicsItem *parent)
    : QGraphicsItem(parent), m_picture(shippedPicture()),
      m_label1(new LabelItem(shippedTitle(), QRect(), this))
{
    setAcceptedMouseButtons(Qt::NoButton);
    // Only the part in view is drawn from a large picture.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    m_label1->setForegroundRole(QPalette::HighlightedText);
    // The top-left corner is (2, 2), just inside the border, whatever the panel's size.
    // adjustSize() keeps that position and supplies the missing size.
    m_label1->setGeometry(QRect(contentsRect().topLeft(), QSize()));
    m_label1->adjustSize();
}

QImage MapPicture::shippedPicture()
{
    return QImage(QStringLiteral(":/map/satellite.jpg"));
}

QString MapPicture::shippedTitle()
{
    return QStringLiteral("昆明市卫星影象图");
}

// A null image brings the shipped picture back. The title is worked out again because the shipped
// one belongs to the shipped picture alone.
void MapPicture::setPicture(const QImage &picture)
{
    prepareGeometryChange();
    m_shipped = picture.isNull();
    m_picture = m_shipped ? shippedPicture() : picture;
    showTitle();
    update();
}

void MapPicture::setTitle(const QString &title)
{
    m_ownTitle = title;
    showTitle();
}

void MapPicture::showTitle()
{
    // A title that was set wins over both pictures; setting an empty one returns to the default.
    if (!m_ownTitle.isEmpty())
        m_label1->setText(m_ownTitle);
    else
        m_label1->setText(m_shipped ? shippedTitle() : QString());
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

// Each dimension is the larger of the two separately: a panel of 800 x 600 with a picture of 1000
// x 500 is drawn 1004 x 600.
QSize MapPicture::drawnSize() const
{
    const QSize holding = m_picture.size() + QSize(2 * kBorder, 2 * kBorder);
    return m_size.expandedTo(holding);
}

// In the parent's coordinates, and only the picture with its border: a panel set larger than that
// does not enlarge it.
QRect MapPicture::mapRect() const
{
    return QRect(pos().toPoint(), m_picture.size() + QSize(2 * kBorder, 2 * kBorder));
}

QRectF MapPicture::boundingRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(drawnSize()));
}

void MapPicture::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QPalette colours = paletteOf(this);
    const QRect box(QPoint(0, 0), drawnSize());
    const QRect inside = box.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    const QRectF exposed = option->exposedRect.intersected(QRectF(box));
    painter->fillRect(exposed, colours.window());
    // The part of the picture in view, taken from the picture itself: no
    // scaled copy of it is ever made.
    const QRect picture(inside.topLeft(), m_picture.size());
    // Rounded outwards to whole pixels, then moved into the picture's own coordinates. Exposed
    // from x 100.5 to 300.2 becomes 100 to 301, which is 98 to 299 in the picture. The last
    // intersection keeps the rounding from reaching past its edge.
    const QRect source = exposed.intersected(QRectF(inside)).intersected(QRectF(picture))
                             .toAlignedRect()
                             .translated(-picture.topLeft())
                             .intersected(m_picture.rect());
    if (!source.isEmpty()) {
        painter->save();
        painter->setClipRect(inside, Qt::IntersectClip);
        // Smoothing matters only when pixels are resampled; unscaled, they map one to one.
        if (painter->worldTransform().type() > QTransform::TxTranslate)
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(source.translated(picture.topLeft())), m_picture, QRectF(source));
        painter->restore();
    }
    // The border over the picture's edge.
    qDrawWinPanel(painter, box, colours, true);
}
