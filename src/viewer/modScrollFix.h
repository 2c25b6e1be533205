#pragma once
// The scroll-bar colour hook of the picture control's viewport. The
// viewport answers its scroll bars' colour request with its own background
// brush, which would paint their tracks in the viewport's grey; the hook
// answers that request with 0 ("paint with the default look") and passes
// every other message on unchanged.
//
// There is one hook state for the whole program, so only one viewport can
// be hooked at a time.

#include "viewer/MessageWindow.h"

namespace modScrollFix {

// The window to hook (0: none) and the procedure the hook replaced (0: none).
extern WindowHandle HookedWindow;
extern WindowProcedure PreviousWindowProc;

// Replaces HookedWindow's procedure with ScrollFixWindowProc and keeps the
// replaced one in PreviousWindowProc; does nothing while HookedWindow is 0.
void HookViewport();
// Puts PreviousWindowProc back on HookedWindow when both are set; neither
// value is cleared.
void UnhookViewport();
// The replacement procedure.
qintptr ScrollFixWindowProc(WindowHandle hwnd, quint32 uMsg, quintptr wParam, qintptr lParam);

} // namespace modScrollFix
