#pragma once
// What the map's scene draws besides the items: picMap, the satellite
// picture of the city in a sunken box, drawn at its natural size from the
// top-left corner of the box's inside (the view's zoom alone scales it),
// with its caption at that corner; and plain labels such as the hint text
// beside the palette.

#include <QFont>
#include <QGraphicsItem>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>

// A text in a box of the scene, in the scene's palette.
class LabelItem : public QGraphicsItem
{
public:
    LabelItem(const QString &text, const QRect &geometry, QGraphicsItem *parent = nullptr);

    QString text() const { return m_text; }
    // Replaces the text; the box keeps its place and is fitted to the text.
    void setText(const QString &text);
    QRect geometry() const { return QRect(pos().toPoint(), m_size); }
    void setGeometry(const QRect &geometry);
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on);
    void setForegroundRole(QPalette::ColorRole role);
    // Fits the box to the text on one line, as a label's own size does.
    void adjustSize();
    // The height the wrapped text takes at that width.
    int heightForWidth(int width) const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QString m_text;
    QSize m_size;
    bool m_wordWrap = false;
    QPalette::ColorRole m_role = QPalette::WindowText;
};

class MapPicture : public QGraphicsItem
{
public:
    explicit MapPicture(QGraphicsItem *parent = nullptr);

    LabelItem *Label1() const { return m_label1; }
    // The picture shown: the clerk's own, or the shipped one. It is held
    // once, as decoded; every zoom draws the part in view scaled from it.
    const QImage &picture() const { return m_picture; }
    // A null picture brings back the shipped one.
    void setPicture(const QImage &picture);
    bool isShippedPicture() const { return m_shipped; }
    static QImage shippedPicture();
    // The caption at the top-left corner, Label1: the clerk's title, or,
    // when there is none, the shipped picture's own (a clerk's picture then
    // has no caption).
    void setTitle(const QString &title);
    QString title() const { return m_label1->text(); }
    static QString shippedTitle();

    // The box in the scene's pixels, its border included, as the main
    // window's resize rule lays it out.
    QRect geometry() const { return QRect(pos().toPoint(), m_size); }
    void setGeometry(const QRect &geometry);
    // The inside of the box, within the box (the border is 2 pixels).
    QRect contentsRect() const;
    // The picture with its border, in the scene's pixels: the map itself,
    // which the view fits and scrolls across (the laid-out box may reach
    // past the window's edge, as it always has).
    QRect mapRect() const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QSize drawnSize() const;

    void showTitle();

    QImage m_picture;
    bool m_shipped = true;
    QString m_ownTitle;
    QSize m_size;
    LabelItem *m_label1;
};
