#pragma once
// The settings file UserDefault.ini in the program's folder (section
// UserDefault), that folder, and the desktop's "open" action.

#include <QString>
#include <functional>

class QObject;

namespace modIni {

inline constexpr int kReadBufferSize = 79; // of an 80-character buffer: 78 bytes come back

// Writes the value under the key, in the settings file or in `iniFile`.
// A value that cannot be written (a full disk, a read-only folder) is kept
// in memory, so reads still give it, and written with the next change;
// the clerk is told once why, after the command that changed it.
void WriteIniValue(const QString &key, const QString &value, const QString &iniFile = {});

// The value under the key, or empty text. With a default and no `iniFile`,
// an absent or empty value is first replaced by the default in the file.
QString ReadIniValue(const QString &key, const QString &defaultValue = {}, const QString &iniFile = {});

// The program's folder, ending in exactly one separator: beside the program
// for a portable folder, the user's data folder for an installed program
// (platform::programFolder decides).
QString AppFolder();

// The path of the settings file.
QString SettingsFile();

// Hands the file to the desktop's "open" action; `failed` as platform::shellOpen.
void ShellOpen(const QString &path, QObject *context = nullptr, std::function<void(const QString &why)> failed = {});

} // namespace modIni
