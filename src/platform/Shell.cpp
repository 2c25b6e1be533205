#include "Shell.h"

#include "platform/AppInfo.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

namespace platform {
namespace {
std::function<void(const QString &)> g_shellOpen;
std::function<bool(const QStringList &)> g_startAnother;
QString g_folderOverride;
QString g_executableOverride;
} // namespace

void shellOpen(const QString &path)
{
    if (g_shellOpen) {
        g_shellOpen(path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void setShellOpenHandler(std::function<void(const QString &)> handler)
{
    g_shellOpen = std::move(handler);
}

bool startAnotherRun(const QStringList &arguments)
{
    if (g_startAnother)
        return g_startAnother(arguments);
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
}

void setStartAnotherRunHandler(std::function<bool(const QStringList &)> handler)
{
    g_startAnother = std::move(handler);
}

namespace {
QString executableFolder()
{
    return g_executableOverride.isEmpty() ? QCoreApplication::applicationDirPath() : g_executableOverride;
}

bool folderIsWritable(const QString &folder)
{
#ifdef Q_OS_WIN
    // Qt leaves NTFS permissions unchecked by default, and Program Files has
    // no read-only flag: only a file actually made there tells.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("cityinfo-probe-XXXXXX")));
    return probe.open();
#else
    return QFileInfo(folder).isWritable();
#endif
}

bool isInstallPrefixBin(const QString &folder)
{
    return QFileInfo(QDir(folder).filePath(QString::fromUtf8(kDesktopEntryFromBinary))).isFile();
}
} // namespace

QString programFolder()
{
    if (!g_folderOverride.isEmpty())
        return g_folderOverride;
    if (!programFolderIsUserData())
        return executableFolder();
    const QString data = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QDir().mkpath(data);
    return data;
}

bool programFolderIsUserData()
{
    if (!g_folderOverride.isEmpty())
        return false;
    const QString folder = executableFolder();
    return !folderIsWritable(folder) || isInstallPrefixBin(folder);
}

void setProgramFolderOverride(const QString &folder)
{
    g_folderOverride = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

void setExecutableFolderOverride(const QString &folder)
{
    g_executableOverride = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

void installFontSubstitutes()
{
    const QStringList song = {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                              QStringLiteral("WenQuanYi Micro Hei")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), song);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), song);
}

QFont songTiFont(int pointSize, bool bold)
{
    QFont f(QStringLiteral("宋体"), pointSize);
    f.setBold(bold);
    return f;
}

} // namespace platform
