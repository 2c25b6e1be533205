#include "PictureSurface.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>

namespace {
// The size of the surface before any picture is shown.
constexpr QSize kDesignSize(129, 65);

// Raster operations of the platform's stretch-and-copy call.
constexpr quint32 SRCCOPY = 0x00CC0020;
constexpr quint32 SRCPAINT = 0x00EE0086;
constexpr quint32 SRCAND = 0x008800C6;
constexpr quint32 SRCINVERT = 0x00660046;
constexpr quint32 SRCERASE = 0x00440328;
constexpr quint32 NOTSRCCOPY = 0x00330008;
constexpr quint32 NOTSRCERASE = 0x001100A6;
constexpr quint32 MERGEPAINT = 0x00BB0226;
constexpr quint32 DSTINVERT = 0x00550009;

bool compositionFor(quint32 rasterOp, QPainter::CompositionMode *mode)
{
    switch (rasterOp) {
    case 0:
    case SRCCOPY: *mode = QPainter::CompositionMode_Source; return true;
    case SRCPAINT: *mode = QPainter::RasterOp_SourceOrDestination; return true;
    case SRCAND: *mode = QPainter::RasterOp_SourceAndDestination; return true;
    case SRCINVERT: *mode = QPainter::RasterOp_SourceXorDestination; return true;
    case SRCERASE: *mode = QPainter::RasterOp_SourceAndNotDestination; return true;
    case NOTSRCCOPY: *mode = QPainter::RasterOp_NotSource; return true;
    case NOTSRCERASE: *mode = QPainter::RasterOp_NotSourceAndNotDestination; return true;
    case MERGEPAINT: *mode = QPainter::RasterOp_NotSourceOrDestination; return true;
    case DSTINVERT: *mode = QPainter::RasterOp_NotDestination; return true;
    default: return false;
    }
}
} // namespace

PictureSurface::PictureSurface(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("picView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    resize(kDesignSize);
}

QSize PictureSurface::innerSize() const
{
    return {std::max(0, width() - 2 * kBorder), std::max(0, height() - 2 * kBorder)};
}

void PictureSurface::setBackColor(const QColor &color)
{
    m_backColor = color;
    update();
}

void PictureSurface::setDrawing(const QImage &image, QSize size, const QColor &background)
{
    m_drawing = image;
    m_drawingSize = image.isNull() ? QSize() : size;
    m_drawingBack = background;
    update();
}

void PictureSurface::assignPicture(const QImage &picture)
{
    m_picture = picture;
    if (!picture.isNull())
        resize(picture.width() + 2 * kBorder, picture.height() + 2 * kBorder);
    setDrawing(picture, picture.size(), QColor());
}

void PictureSurface::clearDrawing()
{
    setDrawing(m_picture, m_picture.size(), QColor());
}

bool PictureSurface::canHold(QSize outer)
{
    return outer.width() >= 0 && outer.height() >= 0 && outer.width() <= QWIDGETSIZE_MAX && outer.height() <= QWIDGETSIZE_MAX;
}

bool PictureSurface::canRender(QSize outer)
{
    if (!canHold(outer))
        return false;
    const qint64 innerWidth = std::max(0, outer.width() - 2 * kBorder);
    const qint64 innerHeight = std::max(0, outer.height() - 2 * kBorder);
    return innerWidth * innerHeight * 4 <= kMaxImageBytes;
}

bool PictureSurface::stretchTo(const QImage &source, QSize outer)
{
    if (!canHold(outer))
        return false;
    resize(outer);
    // The background under a transparent picture is the one of the zoom
    // that stretched it, as a stretched copy would keep it.
    const QImage shown = innerSize().isEmpty() ? QImage() : source;
    setDrawing(shown, outer, shown.isNull() ? QColor() : m_backColor);
    return true;
}

void PictureSurface::render(QPainter &painter, const QRegion &area) const
{
    const QColor back = m_drawingBack.isValid() ? m_drawingBack : m_backColor;
    const QRect covered(QPoint(0, 0), m_drawingSize);
    const bool opaque = !m_drawing.isNull() && !m_drawing.hasAlphaChannel();
    // One rectangle at a time, each a clip of its own: for a rectangular
    // clip the raster engine takes the nearest-neighbour stretch that a
    // stretched copy is made with (a clip of several rectangles would take
    // its general path, which samples a little differently).
    for (const QRect &piece : area) {
        painter.setClipRect(piece);
        for (const QRect &bare : opaque ? QRegion(piece).subtracted(covered) : QRegion(piece))
            painter.fillRect(bare, back);
        if (!m_drawing.isNull() && piece.intersects(covered))
            painter.drawImage(QRectF(covered), m_drawing);
    }
    painter.setClipping(false);
}

QImage PictureSurface::image() const
{
    const QSize inner = innerSize();
    if (m_drawing.size() == inner && m_drawingSize == inner && m_drawing.format() == QImage::Format_RGB32)
        return m_drawing;
    if (inner.isEmpty() || !canRender(size()))
        return {};
    QImage image(inner, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    render(painter, QRegion(image.rect()));
    painter.end();
    return image;
}

void PictureSurface::drawPicture(const QImage &picture, const QRectF &target, const QRectF &source, quint32 rasterOp)
{
    QPainter::CompositionMode mode;
    if (picture.isNull() || !compositionFor(rasterOp, &mode))
        return;
    // A negative width or height on either side mirrors the copy.
    const bool mirrorX = (target.width() < 0) != (source.width() < 0);
    const bool mirrorY = (target.height() < 0) != (source.height() < 0);
    QImage piece = picture.copy(source.normalized().toAlignedRect());
    if (mirrorX || mirrorY)
        piece = piece.mirrored(mirrorX, mirrorY);
    if (piece.isNull())
        return;
    // Raster operations combine with what is drawn, so the drawing becomes
    // an image of its own, at the inner area's size.
    QImage drawn = image();
    if (drawn.isNull())
        return;
    QPainter painter(&drawn);
    painter.setCompositionMode(mode);
    painter.drawImage(target.normalized(), piece);
    painter.end();
    setDrawing(drawn, drawn.size(), m_backColor);
}

void PictureSurface::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect frame = rect();
    painter.setPen(Qt::black);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    const QRect inner(QPoint(kBorder, kBorder), innerSize());
    const QRegion area = event->region() & inner;
    if (area.isEmpty())
        return;
    // Only the exposed part is drawn, and none of the border that the
    // stretched picture reaches under.
    painter.translate(kBorder, kBorder);
    render(painter, area.translated(-kBorder, -kBorder));
    painter.end();
    Q_EMIT painted();
}
