#pragma once
// MapView shows the map's scene (MapScene) in the main window.

#include "workspace/MapScene.h"

#include <QGraphicsView>
#include <QList>
#include <QPointF>
#include <functional>
#include <optional>

// The view of the map scene: the main window's client area. At 100 %,
// scrolled to the origin, the scene's pixels are the window's: no frame,
// the scene's origin at the top-left corner, and the scene at least as
// large as the view. The map zooms (Ctrl and the wheel at the pointer, the
// zoom commands) and scrolls (scroll bars, the wheel, the middle button on
// the map); zoom never changes what is stored, since the scene's units
// stay the map's.
class MapView : public QGraphicsView
{
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.05;
    static constexpr double kMaxZoom = 8;
    // The palette's designed width, pixels: the map's picture starts right
    // of it. (A short window takes the palette in more columns: the
    // scene's paletteWidth().)
    static constexpr double kPaletteWidth = 73;

    MapView(MapScene *scene, QWidget *parent = nullptr);

    MapScene *mapScene() const { return static_cast<MapScene *>(scene()); }

    double zoom() const { return m_zoom; }
    // The zoom with the scene point under `viewPoint` kept there (default:
    // the view's centre).
    void zoomAt(double zoom, const std::optional<QPointF> &viewPoint = std::nullopt);
    void zoomIn() { zoomAt(nextZoom(m_zoom, true)); }
    void zoomOut() { zoomAt(nextZoom(m_zoom, false)); }
    void actualSize() { zoomAt(1); }
    // The whole map picture in the view, scrolled to its top-left corner.
    void fitToWindow();
    // The step after `zoom` in the zoom steps, in or out.
    static double nextZoom(double zoom, bool in);

    // Scrolls so that the scene rectangle (pixels) is in view; nothing
    // moves when it is in view already.
    void bringIntoView(const QRectF &sceneRect);
    // Zooms in (by a step at least) until the scene rectangle about fills
    // the view, centred on it: a cluster's part of the map.
    void zoomInTo(const QRectF &sceneRect);

    // The next two left clicks on the map are taken as points (scene
    // pixels) and handed to `picked`; Esc or another button gives up.
    void pickTwoPoints(std::function<void(const QPointF &, const QPointF &)> picked);
    bool isPicking() const { return bool(m_picked); }
    const QList<QPointF> &pickedPoints() const { return m_points; }
    void clearPickedPoints();

Q_SIGNALS:
    void zoomChanged(double zoom);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    // The scene takes the map and the part a zoom showed (m_zoomedOver).
    void updateSceneRect();
    void scrollBy(const QPointF &pixels);
    void pin();
    void stopPicking();
    // The focus frame shows once the keyboard is used on the map, as the
    // desktop shows its focus cues; a click hides it again.
    void showFocusCues(bool on);

    double m_zoom = 1;
    QRectF m_zoomedOver; // what the view showed after the last zoom, scene pixels
    int m_paletteWidth = int(kPaletteWidth); // as the scene was laid out for it
    int m_wheelRest = 0; // wheel turn short of a step
    bool m_panning = false;
    bool m_focusCues = false;
    QPointF m_panFrom;
    std::function<void(const QPointF &, const QPointF &)> m_picked;
    QList<QPointF> m_points;
};
