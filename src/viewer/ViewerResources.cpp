/*
 * Loads a pointer or toolbar picture from the Qt resources by path and, when the loaded pixmap is
 * null, paints a replacement. Both routes share the last step: pointers get one fixed hot spot,
 * toolbar images one silver mask. The painting helpers therefore centre on that hot spot and use
 * silver as background.
 */
#include "ViewerResources.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

namespace viewer {
namespace {
constexpr QPoint kHotSpot(8, 7);
const QColor kMaskColour(192, 192, 192);

// A four-way arrow centred on the hot spot, black with a white rim.
QPixmap drawnMovePointer(int reach)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    const double cx = kHotSpot.x() + 0.5;
    const double cy = kHotSpot.y() + 0.5;
    // Reach 7 gives a head of 3 and a shaft ending 4 from the centre; reach 5 gives 2.5 and 2.5.
    const double head = reach >= 7 ? 3.0 : 2.5;
    QPainterPath path;
    for (int quarter = 0; quarter < 4; ++quarter) {
        // Qt applies the operation added last first, so the upward arm turns about the origin and
        // only then moves to the centre.
        QTransform t;
        t.translate(cx, cy);
        t.rotate(90.0 * quarter);
        QPainterPath arm;
        arm.moveTo(-0.75, 0);
        arm.lineTo(-0.75, -(reach - head));
        arm.lineTo(-head, -(reach - head));
        arm.lineTo(0, -reach);
        arm.lineTo(head, -(reach - head));
        arm.lineTo(0.75, -(reach - head));
        arm.lineTo(0.75, 0);
        arm.closeSubpath();
        // Uniting the arms leaves one outline, so the white pen draws no seams where they meet.
        path = path.united(t.map(arm));
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::black);
    painter.drawPath(path);
    return pixmap;
}

QPixmap drawnToolbarImage(ToolbarImage which)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(kMaskColour);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(64, 64, 64), 2.0));
    painter.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    painter.setPen(QPen(Qt::black, 1.2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(6.5, 6.5), 5, 5);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    painter.drawLine(4, 6, 8, 6);
    if (which == ToolbarImage::ZoomIn)
        painter.drawLine(6, 4, 6, 8);
    return pixmap;
}
} // namespace

QCursor movePointer(int resource)
{
    const QString path = QStringLiteral(":/cursors/%1.png").arg(resource);
    QPixmap pixmap(path);
    if (pixmap.isNull())
        pixmap = drawnMovePointer(resource == kDragPointer ? 5 : 7);
    return QCursor(pixmap, kHotSpot.x(), kHotSpot.y());
}

QPixmap toolbarImage(ToolbarImage which)
{
    const QString path = which == ToolbarImage::ZoomIn ? QStringLiteral(":/toolbar/zoomin.png")
                                                      : QStringLiteral(":/toolbar/zoomout.png");
    QPixmap pixmap(path);
    if (pixmap.isNull())
        pixmap = drawnToolbarImage(which);
    // Only pixels exactly equal to silver become transparent; antialiased edge pixels blended with
    // it stay opaque.
    pixmap.setMask(pixmap.createMaskFromColor(kMaskColour, Qt::MaskInColor));
    return pixmap;
}

} // namespace viewer
