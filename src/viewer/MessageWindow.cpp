/*
 * Keeps a registry from handle to live window and routes messages through it. A send looks up the
 * window's current procedure and calls it; the default procedure looks the handle up again and
 * ends in the virtual handleMessage. A hook sits between these two steps.
 */
#include "MessageWindow.h"

#include <QHash>
#include <QWidget>

namespace {
// Only the user-interface thread creates and sends to these windows.
QHash<WindowHandle, MessageWindow *> &liveWindows()
{
    static QHash<WindowHandle, MessageWindow *> windows;
    return windows;
}
// Incremented before use, so the first window gets 1 and 0 stays free for "no window". Handles are
// not reused when a window dies.
WindowHandle g_lastHandle = 0;
} // namespace

MessageWindow::MessageWindow() : m_handle(++g_lastHandle)
{
    liveWindows().insert(m_handle, this);
}

MessageWindow::~MessageWindow()
{
    liveWindows().remove(m_handle);
}

qintptr MessageWindow::sendMessage(quint32 message, quintptr wParam, qintptr lParam)
{
    return sendMessageTo(m_handle, message, wParam, lParam);
}

MessageWindow *MessageWindow::fromHandle(WindowHandle hwnd)
{
    return hwnd ? liveWindows().value(hwnd, nullptr) : nullptr;
}

MessageWindow *MessageWindow::owning(const QWidget *widget)
{
    // The widget itself is tested first. The cast goes sideways, since MessageWindow is not a
    // QWidget but a second base beside it.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *window = dynamic_cast<MessageWindow *>(const_cast<QWidget *>(w)))
            return window;
    }
    return nullptr;
}

WindowProcedure MessageWindow::windowProcedure(WindowHandle hwnd)
{
    MessageWindow *window = fromHandle(hwnd);
    return window ? window->m_procedure : nullptr;
}

// A hook must keep the returned procedure and pass messages on with callWindowProcedure;
// sendMessageTo would look up the hook again and recurse.
WindowProcedure MessageWindow::setWindowProcedure(WindowHandle hwnd, WindowProcedure procedure)
{
    MessageWindow *window = fromHandle(hwnd);
    // Refusing null keeps m_procedure callable for as long as the window lives.
    if (!window || !procedure)
        return nullptr;
    const WindowProcedure previous = window->m_procedure;
    window->m_procedure = procedure;
    return previous;
}

qintptr MessageWindow::callWindowProcedure(WindowProcedure procedure, WindowHandle hwnd, quint32 message,
                                           quintptr wParam, qintptr lParam)
{
    return procedure ? procedure(hwnd, message, wParam, lParam) : 0;
}

qintptr MessageWindow::sendMessageTo(WindowHandle hwnd, quint32 message, quintptr wParam, qintptr lParam)
{
    // For a dead handle the lookup gives nullptr, which callWindowProcedure turns into 0.
    return callWindowProcedure(windowProcedure(hwnd), hwnd, message, wParam, lParam);
}

qintptr MessageWindow::defaultWindowProcedure(WindowHandle hwnd, quint32 message, quintptr wParam, qintptr lParam)
{
    MessageWindow *window = fromHandle(hwnd);
    return window ? window->handleMessage(message, wParam, lParam) : 0;
}

qintptr MessageWindow::handleMessage(quint32, quintptr, qintptr)
{
    return 0;
}
