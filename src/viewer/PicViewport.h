#pragma once
// The picture control's viewport: a sunken frame whose inner area holds the
// picture surface, the two scroll bars and the corner box, measured from
// the inner area's top-left corner. Its requests go through a window
// procedure, which the scroll-bar colour hook replaces.

#include "viewer/MessageWindow.h"

#include <QBrush>
#include <QFrame>

class PicViewport : public QFrame, public MessageWindow
{
    Q_OBJECT
public:
    explicit PicViewport(QWidget *parent = nullptr);

    // The inner area: the parent of everything shown in the viewport.
    QWidget *client() const { return m_client; }

    QColor backColor() const { return m_backBrush.color(); }
    void setBackColor(const QColor &color);

    // Keeps the inner area on the frame's contents; safe to call while hidden.
    void layoutClient();

Q_SIGNALS:
    // The bare viewport was double-clicked (the message reached the window).
    void doubleClicked();

protected:
    qintptr handleMessage(quint32 message, quintptr wParam, qintptr lParam) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_client;
    QBrush m_backBrush;
};
