#pragma once
// The picture surface of the zoomable picture control: a flat one-pixel
// border around an inner area that shows the surface's persistent drawing.
// The drawing is one picture drawn from the inner area's top-left corner at
// a given size: the assigned picture at its natural size, or the picture a
// zoom stretched to the surface's outer size (what falls under the right
// and bottom border is clipped). Where it does not reach, or where it is
// transparent, the background colour shows.
//
// A stretched picture is never made: the surface paints only its exposed
// part, scaled from the natural-size picture as it paints, so a zoom costs
// the view on screen and no memory that grows with the zoom. The surface
// keeps the size it would have with a full-size drawing; only reading the
// whole drawing (image()) renders it at that size.
//
// Pictures given to the surface are shared with whoever gave them (Qt
// images are shared until written), so the buffer's picture costs no
// second copy.

#include "viewer/MessageWindow.h"

#include <QImage>
#include <QWidget>

class PictureSurface : public QWidget, public MessageWindow
{
    Q_OBJECT
public:
    static constexpr int kBorder = 1;
    // The largest inner drawing the surface renders whole (image(), and
    // drawing onto it). Kept well under 2 GiB so that the raster engine's
    // 32-bit offsets stay valid. Showing a zoom allocates nothing: any size
    // a widget may have is shown.
    static constexpr qint64 kMaxImageBytes = qint64(1) << 30;

    explicit PictureSurface(QWidget *parent = nullptr);

    QSize innerSize() const;

    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor &color);
    bool autoRedraw() const { return m_autoRedraw; }
    void setAutoRedraw(bool on) { m_autoRedraw = on; }

    // The assigned picture (null when none).
    const QImage &picture() const { return m_picture; }
    // Assigns a picture: the surface takes its size plus the border and shows
    // it. A null picture removes the picture and keeps the size.
    void assignPicture(const QImage &picture);
    // Clears the drawing: what remains is the assigned picture on the
    // background.
    void clearDrawing();

    // Resizes the surface to `outer` and shows `source` stretched to that
    // outer size at 0,0; what falls under the right and bottom border is
    // clipped. An outer size no widget can have (negative, or over
    // QWIDGETSIZE_MAX) changes nothing and returns false.
    bool stretchTo(const QImage &source, QSize outer);
    static bool canHold(QSize outer);
    // Whether the inner drawing of that outer size can be rendered whole.
    static bool canRender(QSize outer);

    // Draws onto the persistent drawing, as the platform's stretch-and-copy
    // call does: target and source rectangles, and a raster operation (0:
    // plain copy). Unknown operations draw nothing. The drawing becomes an
    // image of the inner area's size from then on, until it is cleared or
    // a picture is assigned or stretched again.
    void drawPicture(const QImage &picture, const QRectF &target, const QRectF &source, quint32 rasterOp);

    // The persistent drawing as shown, rendered at the inner area's size:
    // background and picture included. Null when the inner area is empty or
    // over kMaxImageBytes.
    QImage image() const;

Q_SIGNALS:
    void painted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setDrawing(const QImage &image, QSize size, const QColor &background);
    // Draws the drawing's `area` (inner coordinates) with a painter whose
    // origin is the inner area's top-left corner.
    void render(QPainter &painter, const QRegion &area) const;

    QImage m_picture;
    // The drawing: `m_drawing` at `m_drawingSize` from the inner area's
    // top-left corner, on `m_drawingBack` where that is valid (a colour
    // taken when the drawing was made), else on the present background.
    QImage m_drawing;
    QSize m_drawingSize;
    QColor m_drawingBack;
    QColor m_backColor;
    bool m_autoRedraw = true;
};
