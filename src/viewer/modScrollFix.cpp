#include "modScrollFix.h"

namespace modScrollFix {

WindowHandle HookedWindow = 0;
WindowProcedure PreviousWindowProc = nullptr;

void HookViewport()
{
    if (HookedWindow == 0)
        return;
    // Hooking a window that already runs through the hook would make the
    // hook its own previous procedure and pass messages on forever; the
    // procedure it replaced the first time stays the one to call.
    if (MessageWindow::windowProcedure(HookedWindow) == &ScrollFixWindowProc)
        return;
    PreviousWindowProc = MessageWindow::setWindowProcedure(HookedWindow, &ScrollFixWindowProc);
}

void UnhookViewport()
{
    if (PreviousWindowProc && HookedWindow != 0)
        MessageWindow::setWindowProcedure(HookedWindow, PreviousWindowProc);
}

qintptr ScrollFixWindowProc(WindowHandle hwnd, quint32 uMsg, quintptr wParam, qintptr lParam)
{
    if (uMsg == WM_CTLCOLORSCROLLBAR)
        return 0;
    return MessageWindow::callWindowProcedure(PreviousWindowProc, hwnd, uMsg, wParam, lParam);
}

} // namespace modScrollFix
