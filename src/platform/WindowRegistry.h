#pragma once
// Each window of the program exists at most once: showing a window that is
// open only brings it to the front, without loading it again. A window is
// discarded when it closes, so the next showing loads it anew.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace platform {

// A fixed dialog border with a title and a close box, no minimize or
// maximize button, and no taskbar button of its own.
inline constexpr Qt::WindowFlags kFixedDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// The open window registered under the name, or nullptr.
QWidget *openWindow(const QString &name);

struct ShownWindow
{
    QWidget *window = nullptr;
    bool created = false; // false: it was open already and was only raised
};

// Shows the window registered under `name`, creating it with `make` when it
// is not open. A created window is deleted when it closes.
ShownWindow showWindowOnce(const QString &name, const std::function<QWidget *()> &make);

// Brings an open window to the front and gives it the focus.
void bringForward(QWidget *w);

// Puts the window's centre on the centre of `over` (outer sizes). A window
// not shown yet has no frame: it is taken to get one like `over` has.
void centreOn(QWidget *window, const QWidget *over);

// Keeps the window above all windows that are not topmost (mode -1) or makes
// it an ordinary window again (-2), without moving or resizing it; any other
// mode does nothing.
void setTopMost(QWidget *window, int mode);

} // namespace platform
