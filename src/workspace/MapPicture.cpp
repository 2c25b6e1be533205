#include "MapPicture.h"

#include <QPainter>

MapPicture::MapPicture(QWidget *parent) : QFrame(parent), m_picture(QStringLiteral(":/map/satellite.jpg"))
{
    setObjectName(QStringLiteral("picMap"));
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setAutoFillBackground(true);

    m_label1 = new QLabel(QStringLiteral("昆明市卫星影象图"), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setAttribute(Qt::WA_TranslucentBackground);
    m_label1->setForegroundRole(QPalette::HighlightedText);
    m_label1->move(contentsRect().topLeft());
    m_label1->adjustSize();
}

void MapPicture::paintEvent(QPaintEvent *event)
{
    {
        QPainter p(this);
        p.setClipRect(contentsRect());
        p.drawPixmap(contentsRect().topLeft(), m_picture);
    }
    QFrame::paintEvent(event); // the border over the picture's edge
}
