#pragma once
// The desktop's own services: the "open" action for a file, the program's
// folder, and the fonts that stand in for the Windows faces.

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace platform {

// Hands the file to the desktop's "open" action and returns at once. When
// the desktop has no program for the file, or its program fails to open it,
// `failed` is called later with the reason in Chinese, unless `context` has
// gone by then.
void shellOpen(const QString &path, QObject *context = nullptr,
               std::function<void(const QString &why)> failed = {});
// Tests observe shellOpen instead of starting a program.
void setShellOpenHandler(std::function<void(const QString &)> handler);

// Starts the program once more, on its own, with the arguments given (this
// run ends by its own rules). False when it could not be started.
bool startAnotherRun(const QStringList &arguments);
// Tests observe startAnotherRun instead.
void setStartAnotherRunHandler(std::function<bool(const QStringList &)> handler);

// The program's folder as its files know it (no trailing separator): where
// Data.mdb, UserDefault.ini and the snapshot ~temp.jpg live. A portable
// folder keeps them beside the program. An installed program keeps them in
// the user's data folder (QStandardPaths::AppDataLocation), made when first
// asked for: installed means the program's own folder is not writable, or it
// is the binary folder of an install prefix that holds the program's desktop
// entry (so that root, who may write anywhere, does not fill /usr/bin).
// A test may point it elsewhere.
QString programFolder();
void setProgramFolderOverride(const QString &folder); // empty: back to the real one

// Whether programFolder() is the user's data folder rather than the folder
// the program runs from.
bool programFolderIsUserData();

// Where the running executable lies, as the rule above sees it; a test points
// it at a folder of its own to exercise the rule.
void setExecutableFolderOverride(const QString &folder); // empty: back to the real one

// Maps the Windows face names used in the designs (宋体 ...) to the CJK faces
// installed here.
void installFontSubstitutes();
// The face standing in for 宋体 at the given point size.
QFont songTiFont(int pointSize, bool bold = false);

} // namespace platform
