#pragma once
// The zoomable picture control: one picture inside a sunken viewport, at a
// zoom given in percent, with scroll bars in the directions in which the
// zoomed picture is larger than the viewport, and centred otherwise.
//
// The loaded picture is kept at natural size in a hidden buffer; the
// picture surface's size follows the zoom, and the surface paints its
// exposed part scaled from the buffer (no zoomed copy is ever made). The
// surface's mouse and key events go to the host first (the signals below,
// with by-reference arguments the host may change); the control's own
// handling follows: drag mode, the keyboard rule, the floating zoom
// toolbar.
//
// Everything inside the control measures in pixels. The procedures that do
// the control's work skip a step that fails and go on; none of them shows
// a message or lets an error out.

#include "viewer/MessageWindow.h"

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <optional>

class PicViewport;
class PictureSurface;
class QFrame;
class QMouseEvent;
class QKeyEvent;
class QScrollBar;
class QToolButton;
class QWheelEvent;
class ScrollBarAdapter;

class SuperPicCtl : public QWidget
{
    Q_OBJECT
public:
    // Whether the host runs or is being designed: only a running host gets
    // the toolbar timer and the scroll-bar colour hook.
    enum class HostMode { Running, Designing };

    explicit SuperPicCtl(QWidget *parent = nullptr, HostMode mode = HostMode::Running);
    ~SuperPicCtl() override;

    // Properties. Setting any of AllowZoomIn, AllowZoomOut, AutoRedraw,
    // BackColor, Enabled (QWidget::setEnabled), MousePointer, PanActive and
    // UseQuickBar raises propertyChanged; Zoom and Picture do not.
    bool AllowZoomIn() const { return m_allowZoomIn; }
    void setAllowZoomIn(bool New_AllowZoomIn);
    bool AllowZoomOut() const { return m_allowZoomOut; }
    void setAllowZoomOut(bool New_AllowZoomOut);
    bool AutoRedraw() const;
    void setAutoRedraw(bool New_AutoRedraw);
    QColor BackColor() const; // the surface's background
    void setBackColor(const QColor &New_BackColor);
    bool Enabled() const { return isEnabled(); }
    qint16 MousePointer() const { return m_mousePointer; }
    void setMousePointer(qint16 New_MousePointer);
    bool PanActive() const { return m_panActive; }
    void setPanActive(bool New_PanActive);
    bool UseQuickBar() const { return m_useQuickBar; }
    void setUseQuickBar(bool New_UseQuickBar);
    double Zoom() const { return m_zoom; }
    void setZoom(double New_Zoom);
    QImage Picture() const { return m_buffer; } // the buffer's picture
    void setPicture(const QImage &New_Picture);

    // The surface has no device context of its own here: HasDC is false and
    // hDC 0. Draw on the surface with PaintPicture.
    bool HasDC() const { return false; }
    quintptr hDC() const { return 0; }
    // The surface's window handle (not the control's).
    WindowHandle hwnd() const;
    // The surface's persistent image, as shown: rendered at the size of the
    // surface's inner area when read (null when that is empty or over the
    // size the surface takes on).
    QImage Image() const;

    // Methods.
    void Cls();
    void LoadImage(const QString &FilePath);
    // Draws onto the surface; width and height default to the picture's,
    // the source to the whole picture, the operation to a plain copy.
    void PaintPicture(const QImage &Picture, float X1, float Y1, std::optional<float> Width1 = {},
                      std::optional<float> Height1 = {}, std::optional<float> X2 = {},
                      std::optional<float> Y2 = {}, std::optional<float> Width2 = {},
                      std::optional<float> Height2 = {}, std::optional<quint32> Opcode = {});
    void StorePosition();
    // Scrolls, as far as the bars reach, so that the point of the picture
    // (natural-size pixels) lies at the point of the control.
    void showPictureAt(const QPointF &picturePoint, const QPoint &at);
    // Puts the stored positions back while both maxima are unchanged, in
    // each direction whose bar is shown.
    void RecallPosition();
    void UnloadImage();

    // The host's design store: the eight saved properties, each key left out
    // while its value is the default.
    void readProperties(const QVariantMap &PropBag);
    QVariantMap writeProperties() const;

    // State a host or a test may look at.
    HostMode hostMode() const { return m_hostMode; }
    QString CurrentFile() const { return m_currentFile; }
    int BaseWidth() const { return m_baseWidth; }
    int BaseHeight() const { return m_baseHeight; }
    bool Dragging() const { return m_dragging; }
    ScrollBarAdapter *horizontalBar() const { return m_hsc; }
    ScrollBarAdapter *verticalBar() const { return m_vsc; }

    // The default background: the platform's application workspace colour.
    static QColor applicationWorkspaceColour();

Q_SIGNALS:
    // The control's events, in the order in which they are declared.
    void Click();
    void DblClick();
    void KeyDown(qint16 &KeyCode, qint16 &Shift);
    void KeyPress(qint16 &KeyAscii);
    void KeyUp(qint16 &KeyCode, qint16 &Shift);
    void MouseDown(qint16 &Button, qint16 &Shift, float &x, float &y);
    void MouseMove(qint16 &Button, qint16 &Shift, float &x, float &y);
    void MouseUp(qint16 &Button, qint16 &Shift, float &x, float &y);
    // Raised while the surface's persistent drawing (AutoRedraw) is off: the
    // host then draws at every repaint.
    void Paint();
    void Resize();
    void Scroll();
    void ZoomChanged(int ZoomPercent);
    void ZoomInClick();
    void ZoomOutClick();
    // Ctrl and the wheel over the picture, `steps` notches (up: positive),
    // at the point of the picture (natural-size pixels) under the pointer
    // at `at` in the control: the host zooms, as for the toolbar's buttons.
    void WheelZoom(int steps, const QPointF &picturePoint, const QPoint &at);

    // The focus entered or left the control (any of its parts).
    void GotFocus();
    void LostFocus();
    // A saved property changed, so that a host being designed saves it.
    void propertyChanged(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // The wheel scrolls the picture (sideways with Shift); with Ctrl it asks
    // the host to zoom.
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void picMain_Resize();
    void placeHorizontalBar();
    void placeVerticalBar();
    void placeCornerBox();
    void placeViewArea();
    void raiseBarsAndCornerBox();
    bool hscShown() const;
    bool vscShown() const;
    void ArrangeView();
    void arrangeDirection(ScrollBarAdapter *bar, int viewportSize, int surfaceSize, int thumb, bool horizontal);
    bool setBarPosition(ScrollBarAdapter *bar, qint64 position);
    void moveSurfaceLeft(int left);
    void moveSurfaceTop(int top);
    bool ShowPicture();
    void ApplyZoom();
    void setBuffer(const QImage &picture);

    void surfaceMouseDown(QMouseEvent *event);
    void surfaceMouseMove(QMouseEvent *event);
    void surfaceMouseUp(QMouseEvent *event);
    void surfaceKey(QKeyEvent *event, bool down);
    void wheel(const QWheelEvent *event, const QPoint &at);
    QPoint dragPoint(const QMouseEvent *event) const;
    void timToolbar_Timer();
    bool isOwnPart(const QWidget *widget) const;
    void setSurfacePointerForDragMode();
    void onFocusChanged(QWidget *old, QWidget *now);

    HostMode m_hostMode;
    PicViewport *m_picMain;
    QWidget *m_viewArea;
    PictureSurface *m_picView;
    QWidget *m_picBuffer;
    QWidget *m_picTemp;
    ScrollBarAdapter *m_hsc;
    ScrollBarAdapter *m_vsc;
    QFrame *m_tbrQuickFloat;
    QToolButton *m_button1;
    QToolButton *m_button2;
    QTimer *m_timToolbar;
    QCursor m_dragPointer;
    QCursor m_readyPointer;
    QMetaObject::Connection m_focusConnection;

    QImage m_buffer;
    double m_zoom = 0;
    QString m_currentFile;
    int m_baseHeight = 0;
    int m_baseWidth = 0;
    bool m_allowZoomOut = false;
    bool m_allowZoomIn = false;
    bool m_useQuickBar = false;
    bool m_panActive = false;
    qint16 m_mousePointer = 0;
    int m_storedHMax = 0;
    int m_storedHValue = 0;
    int m_storedVMax = 0;
    int m_storedVValue = 0;
    bool m_dragging = false;
    int m_lastDragX = 0;
    int m_lastDragY = 0;
    bool m_clickPending = false;
    int m_wheelRest = 0; // a fine wheel's turn short of a notch
};
