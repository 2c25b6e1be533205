/*
 * Writes two-colour bitmaps, shows a picture control in a host window and delivers mouse events
 * straight to a chosen widget. Host builds and shows its window in the constructor, then looks up
 * the control's inner widgets by object name at each call, so a name that no child has gives a
 * null pointer. pictureForRanges works back from wanted scroll ranges to a picture size, using the
 * same thumb metric as the control's layout, and savePicture can write a picture of that size.
 */
#include "ViewerFixture.h"

#include "platform/SystemMetrics.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

namespace viewertest {

int thumb()
{
    return platform::GetSystemMetrics(platform::SM_CXHTHUMB);
}

QString savePicture(const QString &path, QSize size, const QColor &left, const QColor &right)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(left);
    QPainter painter(&image);
    // The right half takes the odd column: a width of 391 gives 195 columns on the left and 196 on
    // the right.
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), right);
    painter.end();
    if (!image.save(path, "BMP"))
        qWarning() << "could not write" << path;
    return path;
}

Host::Host(QSize controlSize, SuperPicCtl::HostMode mode) : m_window(std::make_unique<QWidget>())
{
    m_window->setObjectName(QStringLiteral("host"));
    // The extra 20 and 60 pixels leave a 10 pixel margin at both sides, 40 above for the button
    // and 20 below.
    m_window->resize(controlSize.width() + 20, controlSize.height() + 60);
    // The window is the Qt parent of the button and the control, so deleting it deletes both.
    m_other = new QPushButton(QStringLiteral("other"), m_window.get());
    m_other->setObjectName(QStringLiteral("other"));
    m_other->setGeometry(10, 5, 80, 25);
    m_ctl = new SuperPicCtl(m_window.get(), mode);
    m_ctl->setGeometry(QRect(QPoint(10, 40), controlSize));
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning() << "host window not exposed";
}

Host::~Host() = default;

QWidget *Host::surface() const
{
    return m_ctl->findChild<QWidget *>(QStringLiteral("picView"));
}

QWidget *Host::viewportClient() const
{
    return m_ctl->findChild<QWidget *>(QStringLiteral("picMainClient"));
}

QScrollBar *Host::hbar() const
{
    return m_ctl->findChild<QScrollBar *>(QStringLiteral("hscPicture"));
}

QScrollBar *Host::vbar() const
{
    return m_ctl->findChild<QScrollBar *>(QStringLiteral("vscPicture"));
}

QWidget *Host::toolbar() const
{
    return m_ctl->findChild<QWidget *>(QStringLiteral("tbrQuickFloat"));
}

QWidget *Host::cornerBox() const
{
    return m_ctl->findChild<QWidget *>(QStringLiteral("picTemp"));
}

QSize pictureForRanges(QSize controlSize, int hRange, int vRange)
{
    // range = surface - (viewport - thumb) + 4, surface = picture + 2
    auto side = [](int viewport, int range) {
        // For a viewport of 300, a thumb of 16 and a range of 100 this gives 378: the surface is
        // then 380, and 380 - 284 + 4 = 100.
        return range > 0 ? range - 4 + (viewport - thumb()) - 2 : (viewport - thumb()) / 2;
    };
    return {side(controlSize.width(), hRange), side(controlSize.height(), vRange)};
}

void sendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPoint globalPos, Qt::KeyboardModifiers modifiers)
{
    const QPointF local = target->mapFromGlobal(QPointF(globalPos));
    QMouseEvent event(type, local, QPointF(globalPos), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

void sendMouseAt(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                 QPointF localPos, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, localPos, target->mapToGlobal(localPos), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

QPoint globalCentre(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

} // namespace viewertest
