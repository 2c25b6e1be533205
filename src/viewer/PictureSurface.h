#pragma once
// The picture surface of the zoomable picture control: a flat one-pixel
// border around an inner area that shows the surface's persistent image.
// The image is kept at the inner area's size; where there is none, or where
// it does not reach, the background colour shows.
//
// The surface holds at most one image of its own. A picture assigned to it
// is shared with whoever gave it (Qt images are shared until written), so
// assigning the buffer's picture costs no second copy.

#include "viewer/MessageWindow.h"

#include <QImage>
#include <QWidget>

class PictureSurface : public QWidget, public MessageWindow
{
    Q_OBJECT
public:
    static constexpr int kBorder = 1;
    // The largest inner image a zoom may allocate. Kept well under 2 GiB so
    // that the raster engine's 32-bit offsets stay valid; 1000 % of the
    // snapshot of a maximized 1920 x 1080 main window (~725 MB) fits.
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

    // Resizes the surface to `outer` and stretches `source` onto it at 0,0
    // to that outer size; what falls under the right and bottom border is
    // clipped. An outer size that cannot be held (negative, or an image over
    // kMaxImageBytes) changes nothing and returns false.
    bool stretchTo(const QImage &source, QSize outer);
    static bool canHold(QSize outer);

    // Draws onto the persistent image, as the platform's stretch-and-copy
    // call does: target and source rectangles, and a raster operation (0:
    // plain copy). Unknown operations draw nothing.
    void drawPicture(const QImage &picture, const QRectF &target, const QRectF &source, quint32 rasterOp);

    // The persistent image as shown: the inner area's size, background and
    // picture included.
    QImage image() const;
    // The image the surface paints from (null: background only); no copy.
    const QImage &persistentImage() const { return m_image; }

Q_SIGNALS:
    void painted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage materialized() const;

    QImage m_picture;
    QImage m_image;
    QColor m_backColor;
    bool m_autoRedraw = true;
};
