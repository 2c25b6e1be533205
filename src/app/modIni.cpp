#include "modIni.h"

#include "platform/IniProfile.h"
#include "platform/Shell.h"

#include <QDir>

namespace modIni {
namespace {
const QString kSection = QStringLiteral("UserDefault");
}

QString AppFolder()
{
    QString folder = QDir::toNativeSeparators(platform::programFolder());
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

QString SettingsFile()
{
    return AppFolder() + QStringLiteral("UserDefault.ini");
}

void WriteIniValue(const QString &key, const QString &value, const QString &iniFile)
{
    platform::writeProfileString(iniFile.isEmpty() ? SettingsFile() : iniFile, kSection, key, value);
}

QString ReadIniValue(const QString &key, const QString &defaultValue, const QString &iniFile)
{
    const QString file = iniFile.isEmpty() ? SettingsFile() : iniFile;
    if (iniFile.isEmpty() && !defaultValue.isEmpty()) {
        const QString stored = platform::readProfileString(file, kSection, key, QString(), kReadBufferSize);
        if (stored.isEmpty())
            WriteIniValue(key, defaultValue);
    }
    return platform::readProfileString(file, kSection, key, QString(), kReadBufferSize);
}

void ShellOpen(const QString &path, QObject *context, std::function<void(const QString &why)> failed)
{
    platform::shellOpen(path, context, std::move(failed));
}

} // namespace modIni
