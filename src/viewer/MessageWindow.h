#pragma once
// A window whose requests go through a replaceable window procedure: a
// message number and two parameters in, one result out. A hook replaces
// the procedure, answers what it wants and passes everything else on to
// the procedure it replaced, as a subclassed window does on the desktop.
//
// Windows are named by handles, not pointers: a handle that outlived its
// window resolves to nothing, so a stale handle kept in a global can never
// reach freed memory.

#include <QtGlobal>

class QWidget;

using WindowHandle = quintptr; // 0: no window
using WindowProcedure = qintptr (*)(WindowHandle hwnd, quint32 message, quintptr wParam, qintptr lParam);

// Message numbers, as the platform numbers them.
inline constexpr quint32 WM_CTLCOLORSCROLLBAR = 0x137; // a scroll bar asks its parent for its brush
inline constexpr quint32 WM_LBUTTONDBLCLK = 0x203;

class MessageWindow
{
public:
    MessageWindow();
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;

    WindowHandle handle() const { return m_handle; }
    // Sends the message through this window's current procedure.
    qintptr sendMessage(quint32 message, quintptr wParam = 0, qintptr lParam = 0);

    // The live window behind a handle, or nullptr.
    static MessageWindow *fromHandle(WindowHandle hwnd);
    // The nearest message window among the widget and its ancestors.
    static MessageWindow *owning(const QWidget *widget);

    // The window's current procedure; nullptr for a dead handle.
    static WindowProcedure windowProcedure(WindowHandle hwnd);
    // Installs a procedure and returns the one it replaced; a dead handle
    // or a null procedure changes nothing and returns nullptr.
    static WindowProcedure setWindowProcedure(WindowHandle hwnd, WindowProcedure procedure);
    // Passes a message on to a given procedure; 0 when there is none.
    static qintptr callWindowProcedure(WindowProcedure procedure, WindowHandle hwnd, quint32 message,
                                       quintptr wParam, qintptr lParam);
    static qintptr sendMessageTo(WindowHandle hwnd, quint32 message, quintptr wParam = 0, qintptr lParam = 0);

    // Every window starts with this procedure: it hands the message to the
    // window's own handleMessage.
    static qintptr defaultWindowProcedure(WindowHandle hwnd, quint32 message, quintptr wParam, qintptr lParam);

protected:
    // What the window itself answers; 0 for messages it does not know.
    virtual qintptr handleMessage(quint32 message, quintptr wParam, qintptr lParam);

private:
    WindowHandle m_handle;
    WindowProcedure m_procedure = &MessageWindow::defaultWindowProcedure;
};
