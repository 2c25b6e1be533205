/*
 * Holds one process-wide ended flag and an optional observer, which decides whether ending the
 * program hides the windows and leaves the event loop or just reports the status.
 */
#include "ProgramEnd.h"

#include <QApplication>
#include <QWidget>

namespace platform {
namespace {
bool g_ended = false;
std::function<void(int)> g_observer;
} // namespace

void endProgram(int status)
{
    // Set before the observer runs, which may already query it.
    g_ended = true;
    if (g_observer) {
        g_observer(status);
        return;
    }
    // Hiding skips every window's close handling, as the end must.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        w->hide();
    QCoreApplication::exit(status);
}

bool programEnded()
{
    return g_ended;
}

void setEndObserver(std::function<void(int)> observer)
{
    g_observer = std::move(observer);
}

void resetProgramEnd()
{
    g_ended = false;
    g_observer = nullptr;
}

} // namespace platform
