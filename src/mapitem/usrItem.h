#pragma once
// usrItem: a facility icon with its caption underneath. Every palette icon,
// every category template and every map item on the main window is one of
// these. It lays itself out (picture on top, caption under it, sized to fit
// both), drags itself while a mouse button is held on it, blinks on request
// so another window can point it out, and on a double-click issues the
// pending record request for itself and runs its category's menu command.
// Creating palette icons and saving positions is the host's business: the
// control reports presses and releases and knows nothing of the database.
//
// The host-side geometry (Left, Top, Width, Height) is kept in twips by the
// control itself and the widget is placed at the rounded pixels, so a drag
// and a saved position are exact in twips.

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

class usrItem : public QWidget
{
    Q_OBJECT
public:
    // The two system colours of the control, mapped onto palette roles and
    // resolved whenever the control paints. The rest colour is the colour of
    // an active window's border, which in the classic desktop scheme is the
    // face colour of raised elements: Button. The highlight colour is the
    // desktop background, which has no role of its own; Highlight is the
    // palette's strong accent and stands out against Button on the map.
    static constexpr QPalette::ColorRole kRestRole = QPalette::Button;
    static constexpr QPalette::ColorRole kHighlightRole = QPalette::Highlight;

    // Design sizes of the parts, twips.
    static constexpr double kPictureWidth = 360;
    static constexpr double kPictureHeight = 360;
    static constexpr double kCaptionWidth = 1095;
    static constexpr double kCaptionHeight = 180;
    static constexpr int kBlinkInterval = 200; // ms

    explicit usrItem(QWidget *parent = nullptr);

    // The four persisted properties. Each setter tells the host through
    // propertyChanged() that the named property changed.
    bool Enabled() const { return m_image1->isEnabledTo(this); } // the picture part only
    void setEnabledProperty(bool New_Enabled);
    QPixmap Picture() const { return m_picture; } // null: the built-in picture shows
    void setPicture(const QPixmap &New_Picture);
    bool MoveStop() const { return m_moveStop; }
    void setMoveStop(bool New_MoveStop);
    QString Text() const;
    void setText(const QString &New_Text);

    // True starts blinking; False stops it and changes no colour, so an item
    // stopped in its highlight phase stays highlighted until its next press.
    void View(bool blnFlag);

    // Host-side geometry in twips. Setting the width or height lays the
    // control out again, which fits it to its parts.
    double Left() const { return m_left; }
    double Top() const { return m_top; }
    double Width() const { return m_width; }
    double Height() const { return m_height; }
    void setLeft(double left);
    void setTop(double top);
    void setWidth(double width);
    void setHeight(double height);
    // All four at once, laid out once: as setting left, top, width and
    // height in turn.
    void setBounds(double left, double top, double width, double height);

    // The parts' sizes (the design sizes unless changed) and where the
    // layout put them, twips within the control.
    void setPartSizes(double pictureWidth, double pictureHeight, double captionWidth, double captionHeight);
    QRectF pictureRect() const { return m_pictureRect; }
    QRectF captionRect() const { return m_captionRect; }

    QLabel *Image1() const { return m_image1; }
    QLineEdit *Text1() const { return m_text1; }
    QTimer *Timer1() const { return m_timer1; }

    bool blinkPhase() const { return m_blinkPhase; }
    // The role the surface and the caption box show now.
    QPalette::ColorRole surfaceRole() const { return backgroundRole(); }
    bool isDragging() const { return m_dragging; }

    // The copy function of a control family of usrItems: a new control
    // with element 0's four properties and geometry.
    static QWidget *copyOf(const QWidget &element0, QWidget *parent);

    // The built-in picture (":/icons/default.png", or one drawn here while
    // the resource is missing) and a category's icon (":/icons/<key>.png",
    // or the built-in picture).
    static QPixmap defaultPicture();
    static QPixmap categoryPicture(const QString &categoryKey);

Q_SIGNALS:
    // The events, in their fixed order; a host tells the elements of a
    // family apart by the sender.
    void Click();
    void DblClick();
    void MouseDown();
    void MouseUp();

    void propertyChanged(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum class Part { Picture, Caption, Surface };

    void UserControl_Resize();
    usrItem(QWidget *parent, const QString &text);
    void place();
    void placeParts();
    void showPicture();
    void setSurfaceRole(QPalette::ColorRole role);
    void Timer1_Timer();

    void handleMouse(Part part, QMouseEvent *event);
    void press(const QMouseEvent *event);
    void pointerMove(const QMouseEvent *event);
    void release(Part part, const QMouseEvent *event);
    void doubleClick();

    QLabel *m_image1;
    QLineEdit *m_text1;
    QTimer *m_timer1;

    QPixmap m_picture;
    bool m_moveStop = false;

    double m_left = 0;
    double m_top = 0;
    double m_width = kCaptionWidth;
    double m_height = kPictureHeight + kCaptionHeight;
    QRectF m_pictureRect{0, 0, kPictureWidth, kPictureHeight};
    QRectF m_captionRect{0, kPictureHeight, kCaptionWidth, kCaptionHeight};

    bool m_dragging = false;
    QPointF m_grab; // twips, relative to the pressed part
    bool m_blinkPhase = false;
    // The release that ends a double-click raises no Click.
    bool m_releaseEndsDoubleClick = false;
};
