#pragma once
// Shared pieces of the viewer tests: pictures made on the spot, a host
// window holding one picture control, and mouse events with exact button
// states and screen positions.

#include "viewer/SuperPicCtl.h"

#include <QColor>
#include <QEvent>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

class QScrollBar;
class PictureSurface;

namespace viewertest {

// The thumb metric the control lays itself out with.
int thumb();

// Writes a bitmap file of the given size at `path`, whatever its name says:
// the left half `left`, the right half `right`. Returns the path.
QString savePicture(const QString &path, QSize size, const QColor &left = Qt::red,
                    const QColor &right = Qt::blue);

// A shown window with a picture control of the given size and an unrelated
// button beside it.
class Host
{
public:
    explicit Host(QSize controlSize, SuperPicCtl::HostMode mode = SuperPicCtl::HostMode::Running);
    ~Host();

    QWidget *window() const { return m_window.get(); }
    SuperPicCtl *ctl() const { return m_ctl; }
    QPushButton *other() const { return m_other; }
    QWidget *surface() const;
    QWidget *viewportClient() const;
    QScrollBar *hbar() const;
    QScrollBar *vbar() const;
    QWidget *toolbar() const;
    QWidget *cornerBox() const;

private:
    std::unique_ptr<QWidget> m_window;
    SuperPicCtl *m_ctl;
    QPushButton *m_other;
};

// A picture whose surface leaves the given scroll ranges (0 down to
// -hRange, -vRange) in a control of `controlSize`; 0 means "fits".
QSize pictureForRanges(QSize controlSize, int hRange, int vRange);

// Sends a mouse event with the exact buttons held, at a screen position.
void sendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPoint globalPos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void sendMouseAt(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                 QPointF localPos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

QPoint globalCentre(const QWidget *widget);

} // namespace viewertest
