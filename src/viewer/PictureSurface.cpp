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

void PictureSurface::assignPicture(const QImage &picture)
{
    m_picture = picture;
    m_image = picture;
    if (!picture.isNull())
        resize(picture.width() + 2 * kBorder, picture.height() + 2 * kBorder);
    update();
}

void PictureSurface::clearDrawing()
{
    m_image = m_picture;
    update();
}

bool PictureSurface::canHold(QSize outer)
{
    if (outer.width() < 0 || outer.height() < 0 || outer.width() > QWIDGETSIZE_MAX || outer.height() > QWIDGETSIZE_MAX)
        return false;
    const qint64 innerWidth = std::max(0, outer.width() - 2 * kBorder);
    const qint64 innerHeight = std::max(0, outer.height() - 2 * kBorder);
    return innerWidth * innerHeight * 4 <= kMaxImageBytes;
}

bool PictureSurface::stretchTo(const QImage &source, QSize outer)
{
    if (!canHold(outer))
        return false;
    // Let go of the old image first: at high zoom two surface images at once
    // would double the memory the zoom step needs.
    m_image = QImage();
    resize(outer);
    const QSize inner = innerSize();
    if (!source.isNull() && !inner.isEmpty()) {
        QImage stretched(inner, QImage::Format_RGB32);
        if (!stretched.isNull()) {
            QPainter painter(&stretched);
            if (source.hasAlphaChannel())
                stretched.fill(m_backColor);
            else
                painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QRect(QPoint(0, 0), outer), source);
            painter.end();
            m_image = std::move(stretched);
        }
    }
    update();
    return true;
}

QImage PictureSurface::materialized() const
{
    const QSize inner = innerSize();
    if (!m_image.isNull() && m_image.size() == inner && m_image.format() == QImage::Format_RGB32)
        return m_image;
    if (inner.isEmpty())
        return {};
    QImage image(inner, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(m_backColor);
    if (!m_image.isNull()) {
        QPainter painter(&image);
        painter.drawImage(0, 0, m_image);
    }
    return image;
}

QImage PictureSurface::image() const
{
    return materialized();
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
    m_image = materialized();
    if (m_image.isNull())
        return;
    QPainter painter(&m_image);
    painter.setCompositionMode(mode);
    painter.drawImage(target.normalized(), piece);
    painter.end();
    update();
}

void PictureSurface::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect frame = rect();
    painter.setPen(Qt::black);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    const QRect inner(QPoint(kBorder, kBorder), innerSize());
    const QRect area = event->rect() & inner;
    if (area.isEmpty())
        return;
    QRect covered;
    if (!m_image.isNull()) {
        covered = QRect(inner.topLeft(), m_image.size()) & area;
        if (!covered.isEmpty())
            painter.drawImage(covered, m_image, covered.translated(-kBorder, -kBorder));
    }
    for (const QRect &bare : QRegion(area).subtracted(QRegion(covered)))
        painter.fillRect(bare, m_backColor);
    painter.end();
    Q_EMIT painted();
}
