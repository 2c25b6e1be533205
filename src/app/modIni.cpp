#include "modIni.h"

#include "platform/AtomicFile.h"
#include "platform/IniProfile.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTimer>
#include <cstdio>

namespace modIni {
namespace {
const QString kSection = QStringLiteral("UserDefault");

// Values that could not be written yet, per settings file, in the order
// they were set: reads see them, and every later write tries them again.
struct Unsaved
{
    QList<std::pair<QString, QString>> values;
    bool told = false; // the clerk knows; told again after a write succeeds
};

QHash<QString, Unsaved> &unsavedFiles()
{
    static QHash<QString, Unsaved> files;
    return files;
}

const QString *unsavedValue(const QString &file, const QString &key)
{
    const auto it = unsavedFiles().constFind(file);
    if (it == unsavedFiles().constEnd())
        return nullptr;
    for (const auto &[k, v] : it->values) {
        if (k.trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0)
            return &v;
    }
    return nullptr;
}

void remember(Unsaved &u, const QString &key, const QString &value)
{
    for (auto &[k, v] : u.values) {
        if (k.trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    }
    u.values.append({key, value});
}

// Once, after the command that changed the setting has run: a message in
// the middle of a zoom or a drag would stop it there.
void tell(const platform::FileError &error)
{
    const QString what = QStringLiteral("设置没有保存到文件, 程序运行期间仍然使用它们, 下次更改设置时再保存: ");
    if (!QCoreApplication::instance()) {
        std::fprintf(stderr, "cityinfo: %s%s\n", qPrintable(what), qPrintable(error.text()));
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [what, why = error.text()] {
        platform::reportFailure(what, why);
    });
}

// Writes every value still unsaved for the file, oldest first.
void save(const QString &file)
{
    Unsaved &u = unsavedFiles()[file];
    while (!u.values.isEmpty()) {
        const auto &[key, value] = u.values.front();
        platform::FileError error;
        if (!platform::writeProfileString(file, kSection, key, value, &error)) {
            if (!u.told)
                tell(error);
            u.told = true;
            return;
        }
        u.values.removeFirst();
    }
    unsavedFiles().remove(file);
}

} // namespace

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
    const QString file = iniFile.isEmpty() ? SettingsFile() : iniFile;
    remember(unsavedFiles()[file], key, value);
    save(file);
}

QString ReadIniValue(const QString &key, const QString &defaultValue, const QString &iniFile)
{
    const QString file = iniFile.isEmpty() ? SettingsFile() : iniFile;
    const auto read = [&] {
        if (const QString *kept = unsavedValue(file, key))
            return platform::profileValueAsRead(*kept, kReadBufferSize);
        return platform::readProfileString(file, kSection, key, QString(), kReadBufferSize);
    };
    if (iniFile.isEmpty() && !defaultValue.isEmpty() && read().isEmpty())
        WriteIniValue(key, defaultValue);
    return read();
}

void ShellOpen(const QString &path, QObject *context, std::function<void(const QString &why)> failed)
{
    platform::shellOpen(path, context, std::move(failed));
}

} // namespace modIni
