#pragma once
// A small registry of our own, answering the few values the program reads
// from the Windows registry. On Linux the system information tool's path is
// the first system information program found on the PATH.

#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

enum class RegistryRoot { LocalMachine };

// The text value `valueName` of `keyName`; false when there is none.
bool readRegistryValue(RegistryRoot root, const QString &keyName, const QString &valueName, QString *value);

// The programs, in order of preference, taken for the system information tool.
QStringList systemInfoPrograms();

// Starts a program in its own process; false when it cannot be started.
bool startProgram(const QString &path);
// Tests observe program starts instead.
void setStartProgramHandler(std::function<bool(const QString &)> handler);

} // namespace platform
