#pragma once
// The desktop's own services: the "open" action for a file, the program's
// folder, and the fonts that stand in for the Windows faces.

#include <QFont>
#include <QString>
#include <functional>

namespace platform {

// Hands the file to the desktop's "open" action; the outcome is not examined.
void shellOpen(const QString &path);
// Tests observe shellOpen instead of starting a program.
void setShellOpenHandler(std::function<void(const QString &)> handler);

// The folder of the running program (no trailing separator), unless a test
// pointed it elsewhere.
QString programFolder();
void setProgramFolderOverride(const QString &folder); // empty: back to the real one

// Maps the Windows face names used in the designs (宋体 ...) to the CJK faces
// installed here.
void installFontSubstitutes();
// The face standing in for 宋体 at the given point size.
QFont songTiFont(int pointSize, bool bold = false);

} // namespace platform
