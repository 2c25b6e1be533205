#pragma once
// How the desktop knows the program's windows: the desktop entry they
// belong to (the Wayland app id, the taskbar's grouping) and their icon.

#include <QIcon>

namespace platform {

// The program's icon: the desktop theme's icon of the application id when
// the theme has it (an installed program), else the sizes compiled into
// the program (:/appicon/).
QIcon appIcon();

// Names the desktop entry (appId() + ".desktop") and gives every window
// appIcon(). Once, after the QApplication is made.
void applyDesktopIdentity();

} // namespace platform
