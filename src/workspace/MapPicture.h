#pragma once
// picMap: the satellite picture of the city in a sunken box, drawn at its
// natural size from the top-left corner of the box's inside and never
// scaled, with its caption label at that corner.

#include <QFrame>
#include <QLabel>
#include <QPixmap>

class MapPicture : public QFrame
{
    Q_OBJECT
public:
    explicit MapPicture(QWidget *parent = nullptr);

    QLabel *Label1() const { return m_label1; }
    const QPixmap &picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    QLabel *m_label1;
};
