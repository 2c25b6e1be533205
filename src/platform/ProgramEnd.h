#pragma once
// "The program ends at once": every window disappears without running its
// own closing steps and the event loop returns the status. A caller that
// ends the program returns straight away; later prompts answer "cancel"
// without showing, so nothing more reaches the user.

#include <functional>

namespace platform {

void endProgram(int status = 0);
bool programEnded();

// Tests observe the end instead of leaving the event loop.
void setEndObserver(std::function<void(int status)> observer);
// Clears the ended state and the observer (between tests).
void resetProgramEnd();

} // namespace platform
