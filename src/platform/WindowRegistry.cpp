#include "WindowRegistry.h"

#include <QHash>
#include <QSet>

namespace platform {
namespace {
QHash<QString, QPointer<QWidget>> &registry()
{
    static QHash<QString, QPointer<QWidget>> windows;
    return windows;
}
} // namespace

QWidget *openWindow(const QString &name)
{
    const auto it = registry().constFind(name);
    if (it == registry().constEnd())
        return nullptr;
    // A closed window is hidden at once but deleted only later: it is
    // gone already, and showing it again would show a window about to go.
    QWidget *w = it->data();
    if (!w || !w->isVisible()) {
        registry().remove(name);
        return nullptr;
    }
    return w;
}

void bringForward(QWidget *w)
{
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}

ShownWindow showWindowOnce(const QString &name, const std::function<QWidget *()> &make)
{
    if (QWidget *w = openWindow(name)) {
        bringForward(w);
        return {w, false};
    }
    // Building a window may show a prompt, whose loop lets the same command
    // run again: that second showing is dropped, not a second window made.
    static QSet<QString> building;
    if (building.contains(name))
        return {};
    building.insert(name);
    QWidget *w = make();
    building.remove(name);
    if (!w)
        return {};
    w->setAttribute(Qt::WA_DeleteOnClose);
    registry().insert(name, w);
    w->show();
    return {w, true};
}

void centreOn(QWidget *window, const QWidget *over)
{
    if (!window || !over)
        return;
    const QRect outer = over->frameGeometry();
    QSize own = window->frameGeometry().size();
    if (!window->isVisible())
        own += over->frameGeometry().size() - over->size();
    // move() places a window by its frame's corner.
    window->move(outer.left() + outer.width() / 2 - own.width() / 2, outer.top() + outer.height() / 2 - own.height() / 2);
}

void setTopMost(QWidget *window, int mode)
{
    if (!window || (mode != -1 && mode != -2))
        return;
    const bool on = mode == -1;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool wasVisible = window->isVisible();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible) {
        // Changing the flags re-creates a shown window; put it back as it was.
        window->setGeometry(geometry);
        window->show();
    }
}

} // namespace platform
