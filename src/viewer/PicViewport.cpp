/*
 * A framed widget that keeps a client widget fitted inside its frame and answers two messages.
 * Left double-clicks are sent as messages rather than signalled directly, so a replaced procedure
 * can hold them back before handleMessage emits doubleClicked.
 */
#include "PicViewport.h"

#include <QMouseEvent>

PicViewport::PicViewport(QWidget *parent) : QFrame(parent), m_client(new QWidget(this))
{
    setObjectName(QStringLiteral("picMain"));
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    m_client->setObjectName(QStringLiteral("picMainClient"));
    m_client->setAutoFillBackground(true);
    layoutClient();
}

void PicViewport::setBackColor(const QColor &color)
{
    // Scroll bars receive this member's address, so it is changed in place; the palettes below
    // colour the frame and the client.
    m_backBrush = QBrush(color);
    for (QWidget *w : {static_cast<QWidget *>(this), m_client}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, color);
        w->setPalette(p);
    }
    setAutoFillBackground(true);
}

void PicViewport::layoutClient()
{
    m_client->setGeometry(contentsRect());
}

qintptr PicViewport::handleMessage(quint32 message, quintptr wParam, qintptr lParam)
{
    switch (message) {
    case WM_CTLCOLORSCROLLBAR:
        // Like a picture area on the desktop: the bars get the viewport's own
        // background brush, unless a hook answers first.
        return reinterpret_cast<qintptr>(&m_backBrush);
    case WM_LBUTTONDBLCLK:
        Q_EMIT doubleClicked();
        return 0;
    default:
        return MessageWindow::handleMessage(message, wParam, lParam);
    }
}

// Double-clicks on the plain client arrive here too, because it leaves them unhandled.
void PicViewport::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    // x takes the low 16 bits and y the next 16: (10, 3) packs to 3 * 65536 + 10 = 196618.
    sendMessage(WM_LBUTTONDBLCLK, 0, qintptr((p.y() & 0xFFFF) << 16 | (p.x() & 0xFFFF)));
    event->accept();
}

void PicViewport::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // No layout manages the client, so it must follow each resize by hand.
    layoutClient();
}
