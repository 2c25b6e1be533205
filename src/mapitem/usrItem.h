#pragma once
// usrItem: a facility icon with its caption underneath, drawn on the map's
// scene. Every palette icon, every category template and every map item is
// one of these. It lays itself out (picture on top, caption under it, sized
// to fit both), drags itself while a mouse button is held on it, blinks on
// request so another window can point it out, and on a double-click issues
// the pending record request for itself and runs its category's menu
// command. Creating palette icons and saving positions is the host's
// business: the item reports presses and releases and knows nothing of the
// database.
//
// The geometry (Left, Top, Width, Height) is in twips; the scene measures
// in pixels at 15 twips a pixel, so a drag at any zoom stores exact twips.

#include <QGraphicsObject>
#include <QPalette>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>

class QTimer;
class usrItemHost;

class usrItem : public QGraphicsObject
{
    Q_OBJECT
public:
    // The two system colours of the item, mapped onto palette roles and
    // resolved whenever it paints. The rest colour is the colour of an
    // active window's border, which in the classic desktop scheme is the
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

    enum class Part { Picture, Caption, Surface };

    explicit usrItem(QGraphicsItem *parent = nullptr);
    ~usrItem() override;

    // Its family (category key) and index there: usrHotel and 3 make the
    // item usrHotel3.
    QString familyName() const { return m_family; }
    int index() const { return m_index; }
    void setIdentity(const QString &family, int index);

    // The four persisted properties. Each setter tells the host through
    // propertyChanged() that the named property changed.
    bool Enabled() const { return m_pictureEnabled; } // the picture part only
    void setEnabledProperty(bool New_Enabled);
    QPixmap Picture() const { return m_picture; } // null: the built-in picture shows
    void setPicture(const QPixmap &New_Picture);
    bool MoveStop() const { return m_moveStop; }
    void setMoveStop(bool New_MoveStop);
    QString Text() const { return m_text; }
    void setText(const QString &New_Text);

    // True starts blinking; False stops it and changes no colour, so an item
    // stopped in its highlight phase stays highlighted until its next press.
    void View(bool blnFlag);
    bool isBlinking() const { return m_blinking; }
    bool blinkPhase() const { return m_blinkPhase; }
    // The host's blinking state, shown as it is.
    void setBlinkState(bool blinking, bool phase, bool lit);
    // The role the surface and the caption box show now.
    QPalette::ColorRole surfaceRole() const { return m_lit ? kHighlightRole : kRestRole; }

    // Geometry in twips. Setting the width or height lays the item out
    // again, which fits it to its parts.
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
    QRectF bounds() const { return {m_left, m_top, m_width, m_height}; }

    // The parts' sizes (the design sizes unless changed) and where the
    // layout put them, twips within the item.
    void setPartSizes(double pictureWidth, double pictureHeight, double captionWidth, double captionHeight);
    QRectF pictureRect() const { return m_pictureRect; }
    QRectF captionRect() const { return m_captionRect; }
    // The part under a point given in twips within the item.
    Part partAt(const QPointF &twips) const;

    bool isDragging() const { return m_dragging; }
    void setHost(usrItemHost *host) { m_host = host; }

    // The palette the colours are read from: the scene's, or the program's.
    QPalette palette() const;

    // The map's zoom: an item keeps its size on the screen, with its anchor
    // (the middle of its picture) on its place of the map, which follows
    // the zoom. 1 (the default, and every palette icon) draws it as the
    // scene measures.
    void setMapZoom(double zoom);
    double mapZoom() const { return m_mapZoom; }
    QPoint anchor() const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // What an item looks like, drawn with its top-left corner at the
    // painter's origin: the surface in the rest or highlight colour, the
    // picture, the caption. The parts' places are pixels, worked out once.
    // Map items that are not being handled are drawn this way too.
    struct Face
    {
        QSize size;
        QRect picture;
        QRect caption;
        QPixmap pixmap;
        QPoint anchor; // the middle of the picture
    };
    static void paintFace(QPainter *painter, const QPalette &palette, const Face &face, const QString &text, bool lit);
    // A caption too long for its box is cut with "…" at its end.
    static bool captionElided(const Face &face, const QString &text);
    // This item's face, as it stands.
    Face face() const;

    // A new element of element 0's family: its four properties and its
    // geometry, in its scene, hidden, not blinking.
    static usrItem *copyOf(const usrItem &element0);

    // The built-in picture (":/icons/default.png", or one drawn here while
    // the resource is missing) and a category's icon (":/icons/<key>.png",
    // or the built-in picture).
    static QPixmap defaultPicture();
    static QPixmap categoryPicture(const QString &categoryKey);

Q_SIGNALS:
    // The events, in their fixed order.
    void Click();
    void DblClick();
    void MouseDown();
    void MouseUp();

    void propertyChanged(const QString &name);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void resizeTo(double width, double height);
    void UserControl_Resize();
    void place();
    void Timer1_Timer();
    void press(QGraphicsSceneMouseEvent *event);
    void release(QGraphicsSceneMouseEvent *event);
    void doubleClick();

    usrItemHost *m_host = nullptr;
    QString m_family;
    int m_index = 0;

    QString m_text = QStringLiteral("Text1");
    QPixmap m_picture;
    bool m_pictureEnabled = true;
    bool m_moveStop = false;

    double m_left = 0;
    double m_top = 0;
    double m_width = kCaptionWidth;
    double m_height = kPictureHeight + kCaptionHeight;
    QRectF m_pictureRect{0, 0, kPictureWidth, kPictureHeight};
    QRectF m_captionRect{0, kPictureHeight, kCaptionWidth, kCaptionHeight};

    double m_mapZoom = 1;

    bool m_blinking = false;
    bool m_blinkPhase = false;
    bool m_lit = false;
    QTimer *m_timer1 = nullptr; // made when an item without a host first blinks

    bool m_dragging = false;
    Part m_pressedPart = Part::Surface;
    QPointF m_grab;      // scene position of the press
    QPointF m_grabPlace; // twips, the item's top-left then
    // The release that ends a double-click raises no Click.
    bool m_releaseEndsDoubleClick = false;
};
