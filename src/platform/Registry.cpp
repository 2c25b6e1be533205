/*
 * Answers one registry value from the programs installed on the system and starts programs, unless
 * a handler set beforehand takes the start over.
 */
#include "Registry.h"

#include <QProcess>
#include <QStandardPaths>

namespace platform {
namespace {
std::function<bool(const QString &)> g_startProgram;
}

QStringList systemInfoPrograms()
{
    return {QStringLiteral("hardinfo"), QStringLiteral("gnome-system-monitor"), QStringLiteral("kinfocenter"),
            QStringLiteral("xfce4-taskmanager"), QStringLiteral("mate-system-monitor"), QStringLiteral("lxtask")};
}

bool readRegistryValue(RegistryRoot root, const QString &keyName, const QString &valueName, QString *value)
{
    // Cleared first, so after a false return the caller's earlier text is gone; `value` must not
    // be null.
    value->clear();
#ifdef Q_OS_WIN
    Q_UNUSED(root);
    Q_UNUSED(keyName);
    Q_UNUSED(valueName);
    return false; // the Windows build reads the real registry here
#else
    if (root != RegistryRoot::LocalMachine)
        return false;
    if (keyName.compare(QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"), Qt::CaseInsensitive) == 0 &&
        valueName.compare(QStringLiteral("PATH"), Qt::CaseInsensitive) == 0) {
        // The list's order decides: with both kinfocenter and lxtask installed, kinfocenter's full
        // path is returned.
        for (const QString &program : systemInfoPrograms()) {
            const QString found = QStandardPaths::findExecutable(program);
            if (!found.isEmpty()) {
                *value = found;
                return true;
            }
        }
    }
    return false;
#endif
}

bool startProgram(const QString &path)
{
    if (g_startProgram)
        return g_startProgram(path);
    // The path goes in as the program itself with no arguments, so blanks in it do not split it.
    return QProcess::startDetached(path, {});
}

void setStartProgramHandler(std::function<bool(const QString &)> handler)
{
    // An empty function brings the real start back.
    g_startProgram = std::move(handler);
}

} // namespace platform
