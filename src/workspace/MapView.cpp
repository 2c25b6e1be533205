#include "MapView.h"

#include "workspace/MapAccessible.h"
#include "workspace/MapItemsLayer.h"
#include "workspace/MapPicture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// The zoom steps, as fractions of the natural size.
constexpr double kZoomSteps[] = {0.05, 0.0625, 0.08, 0.1,  0.125, 0.16, 0.2, 0.25, 0.33, 0.5, 0.67,
                                 0.75, 1,      1.25, 1.5,  2,     2.5,  3,   4,    5,    6,   8};
} // namespace

MapView::MapView(MapScene *scene, QWidget *parent) : QGraphicsView(scene, parent)
{
    setObjectName(QStringLiteral("client"));
    setFrameShape(QFrame::NoFrame);
    // Scroll bars come only when the map is larger than the view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    // Only what changed is drawn again: the rectangles an item left and
    // took, a blinking item.
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlags(QGraphicsView::DontAdjustForAntialiasing);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    setBackgroundBrush(Qt::NoBrush);
    // The keyboard chooses and moves items once the map has it.
    setFocusPolicy(Qt::StrongFocus);
    mapaccess::install();

    connect(scene, &MapScene::contentChanged, this, &MapView::updateSceneRect);
    // A palette of more columns keeps more of the map clear of it (heard
    // once the layout that changed it is over).
    connect(scene, &MapScene::paletteWidthChanged, this, [this] {
        const int wider = mapScene()->paletteWidth() - m_paletteWidth;
        m_paletteWidth = mapScene()->paletteWidth();
        updateSceneRect();
        // What showed right of the palette still does.
        scrollBy(QPointF(-wider, 0));
        pin();
    }, Qt::QueuedConnection);
    connect(scene->model(), &map::MapModel::blinkingStarted, this, [this](const map::ItemKey &key) {
        if (const map::MapItem *i = mapScene()->model()->item(key))
            bringIntoView(mapScene()->itemsLayer()->sceneRect(*i));
    });
    connect(scene, &MapScene::selectionChanged, this, [this] {
        if (hasFocus())
            mapaccess::selectionChanged(this);
    });
}

double MapView::nextZoom(double zoom, bool in)
{
    if (in) {
        for (double step : kZoomSteps)
            if (step > zoom * 1.001)
                return step;
        return kMaxZoom;
    }
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < zoom / 1.001)
            return *it;
    return kMinZoom;
}

void MapView::zoomAt(double zoom, const std::optional<QPointF> &viewPoint)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == m_zoom)
        return;
    const QPointF anchor = viewPoint ? *viewPoint : QPointF(viewport()->rect().center());
    const QPointF kept = viewportTransform().inverted().map(anchor);
    m_zoom = zoom;
    setTransform(QTransform::fromScale(zoom, zoom));
    // The point stays under the pointer, also where that shows the scene
    // past the map's edges: the scene keeps that part from now on.
    m_zoomedOver = QRectF(kept - anchor / zoom, QSizeF(viewport()->size()) / zoom);
    updateSceneRect();
    scrollBy(viewportTransform().map(kept) - anchor);
    pin();
    Q_EMIT zoomChanged(zoom);
}

void MapView::fitToWindow()
{
    const QSizeF room = maximumViewportSize();
    const QRect map = mapScene()->picMap()->mapRect();
    const double right = std::max(1, map.right() + 1);
    const double bottom = std::max(1, map.bottom() + 1);
    // Zoomed in, the scene starts at the window's edge; zoomed out, the map
    // starts right of the palette.
    const double palette = mapScene()->paletteWidth();
    double zoom = std::min(room.width() / right, room.height() / bottom);
    if ((zoom < 1 || palette > kPaletteWidth) && right > kPaletteWidth)
        zoom = std::min((room.width() - palette) / (right - kPaletteWidth), room.height() / bottom);
    zoomAt(std::max(zoom, kMinZoom), QPointF(0, 0));
    // The whole map is in view: the scene is the map again.
    m_zoomedOver = QRectF();
    updateSceneRect();
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void MapView::scrollBy(const QPointF &pixels)
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(pixels.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(pixels.y())));
}

void MapView::updateSceneRect()
{
    const QSizeF view = QSizeF(viewport()->size()) / m_zoom;
    // Zoomed out, or with a palette of more columns, the scene starts left
    // of its origin by as much as keeps the map clear of the palette.
    const double left = std::min(0.0, kPaletteWidth - mapScene()->paletteWidth() / m_zoom);
    const QRectF content = mapScene()->contentRect();
    const double right = std::max(content.right(), left + view.width());
    const double bottom = std::max(content.bottom(), view.height());
    const QRectF rect = QRectF(left, 0, right - left, bottom) | m_zoomedOver;
    if (rect != sceneRect())
        setSceneRect(rect);
}

void MapView::pin()
{
    const QPointF origin = viewportTransform().inverted().map(QPointF(0, 0));
    mapScene()->pinPalette(origin, m_zoom, QSizeF(viewport()->size()));
}

void MapView::zoomInTo(const QRectF &sceneRect)
{
    const QSizeF room = QSizeF(viewport()->size());
    double zoom = std::min(room.width() / sceneRect.width(), room.height() / sceneRect.height());
    // On a step of the zoom, and in at least by one.
    double stepped = nextZoom(m_zoom, true);
    while (nextZoom(stepped, true) <= zoom && stepped < kMaxZoom)
        stepped = nextZoom(stepped, true);
    zoomAt(stepped);
    centerOn(sceneRect.center());
    pin();
}

void MapView::bringIntoView(const QRectF &sceneRect)
{
    QRect room = viewport()->rect();
    if (m_zoom != 1 || horizontalScrollBar()->value() != horizontalScrollBar()->minimum() ||
        mapScene()->paletteWidth() > kPaletteWidth)
        room.setLeft(mapScene()->paletteWidth()); // the palette's strip covers the map there
    const QRectF visible = viewportTransform().inverted().mapRect(QRectF(room));
    if (visible.contains(sceneRect))
        return;
    centerOn(sceneRect.center());
    pin();
}

void MapView::pickTwoPoints(std::function<void(const QPointF &, const QPointF &)> picked)
{
    m_picked = std::move(picked);
    m_points.clear();
    viewport()->setCursor(Qt::CrossCursor);
    setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

void MapView::stopPicking()
{
    m_picked = nullptr;
    viewport()->unsetCursor();
}

void MapView::clearPickedPoints()
{
    m_points.clear();
    viewport()->update();
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = mapToScene(event->position().toPoint());
    if (m_picked) {
        if (event->button() != Qt::LeftButton) {
            stopPicking();
            clearPickedPoints();
            return;
        }
        m_points << viewportTransform().inverted().map(event->position());
        viewport()->update();
        if (m_points.size() == 2) {
            auto picked = std::move(m_picked);
            stopPicking();
            // Asked after the click has been handled.
            QTimer::singleShot(0, this, [picked, a = m_points.at(0), b = m_points.at(1)] { picked(a, b); });
        }
        return;
    }
    showFocusCues(false);
    // A cluster, far out: the map zooms in to its part.
    if (const auto cluster = mapScene()->itemsLayer()->clusterAt(at)) {
        zoomInTo(cluster->area);
        return;
    }
    const bool hit = mapScene()->liftAt(at, viewportTransform());
    if (!hit)
        mapScene()->select(std::nullopt);
    // The middle button drags an item as any button does; on the map
    // itself it moves the map.
    if (!hit && event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_panFrom = event->position();
        viewport()->setCursor(Qt::ClosedHandCursor);
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning) {
        scrollBy(m_panFrom - event->position());
        m_panFrom = event->position();
        return;
    }
    if (m_picked)
        return;
    QGraphicsView::mouseMoveEvent(event);
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_panning) {
        if (event->button() == Qt::MiddleButton) {
            m_panning = false;
            viewport()->unsetCursor();
        }
        return;
    }
    if (m_picked)
        return;
    QGraphicsView::mouseReleaseEvent(event);
}

void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_picked) {
        mousePressEvent(event);
        return;
    }
    mapScene()->liftAt(mapToScene(event->position().toPoint()), viewportTransform());
    QGraphicsView::mouseDoubleClickEvent(event);
}

void MapView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // One step a notch (120), whatever pieces a fine wheel sends it in.
    m_wheelRest += event->angleDelta().y();
    for (; m_wheelRest >= 120; m_wheelRest -= 120)
        zoomAt(nextZoom(m_zoom, true), event->position());
    for (; m_wheelRest <= -120; m_wheelRest += 120)
        zoomAt(nextZoom(m_zoom, false), event->position());
    event->accept();
}

void MapView::keyPressEvent(QKeyEvent *event)
{
    if (m_picked && event->key() == Qt::Key_Escape) {
        stopPicking();
        clearPickedPoints();
        return;
    }
    MapScene *s = mapScene();
    if (s->selected()) {
        const double step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
        QPointF by;
        switch (event->key()) {
        case Qt::Key_Left: by = {-step, 0}; break;
        case Qt::Key_Right: by = {step, 0}; break;
        case Qt::Key_Up: by = {0, -step}; break;
        case Qt::Key_Down: by = {0, step}; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            showFocusCues(true);
            s->openSelected(this);
            return;
        case Qt::Key_Escape:
            s->select(std::nullopt);
            return;
        default: break;
        }
        if (!by.isNull()) {
            showFocusCues(true);
            s->nudgeSelected(by);
            return;
        }
    }
    QGraphicsView::keyPressEvent(event);
}

bool MapView::focusNextPrevChild(bool next)
{
    showFocusCues(true);
    if (mapScene()->selectNext(next))
        return true;
    return QGraphicsView::focusNextPrevChild(next);
}

void MapView::showFocusCues(bool on)
{
    m_focusCues = on;
    mapScene()->setFocusShown(on && hasFocus());
}

void MapView::focusInEvent(QFocusEvent *event)
{
    QGraphicsView::focusInEvent(event);
    const bool byKeyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    showFocusCues(m_focusCues || byKeyboard);
}

void MapView::focusOutEvent(QFocusEvent *event)
{
    QGraphicsView::focusOutEvent(event);
    mapScene()->finishNudge();
    mapScene()->setFocusShown(false);
}

void MapView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    updateSceneRect();
    pin();
}

void MapView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    pin();
}

void MapView::drawForeground(QPainter *painter, const QRectF &)
{
    if (m_points.isEmpty())
        return;
    // The picked points, a few pixels wide at any zoom.
    QPen pen(Qt::red, 2);
    pen.setCosmetic(true);
    painter->save();
    painter->setPen(pen);
    const double arm = 6 / m_zoom;
    for (const QPointF &p : std::as_const(m_points)) {
        painter->drawLine(p - QPointF(arm, 0), p + QPointF(arm, 0));
        painter->drawLine(p - QPointF(0, arm), p + QPointF(0, arm));
    }
    if (m_points.size() == 2)
        painter->drawLine(m_points.at(0), m_points.at(1));
    painter->restore();
}
