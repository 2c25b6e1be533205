/*
 * Hands files to the desktop, starts further runs of the program, decides which folder holds the
 * program's files, and supplies the 宋体 face. Four file-level globals can redirect the first three
 * jobs: a set handler takes over its call outright, and a set folder override is consulted before
 * the real location. programFolder relies on programFolderIsUserData, which in turn examines the
 * folder that executableFolder names. Nothing is cached, so a changed override or a changed write
 * permission shows at the next call.
 */
#include "Shell.h"

#include "platform/AppInfo.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryFile>
#include <QUrl>

namespace platform {
namespace {
std::function<void(const QString &)> g_shellOpen;
std::function<bool(const QStringList &)> g_startAnother;
QString g_folderOverride;
QString g_executableOverride;
} // namespace

void shellOpen(const QString &path, QObject *context, std::function<void(const QString &why)> failed)
{
    // A handler gets the path alone; context and failed are dropped, so no failure is reported
    // while one is set.
    if (g_shellOpen) {
        g_shellOpen(path);
        return;
    }
    // A null guard could mean a context that was never given or one since destroyed. The flag
    // keeps the two apart, as only the second must silence the report.
    const QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    const auto report = [guard, hasContext, failed](const QString &why) {
        if (!failed || (hasContext && !guard))
            return;
        // The zero timer calls failed from the event loop, not from inside shellOpen, and drops
        // the call if the receiver is destroyed first.
        QObject *receiver = hasContext ? guard.data() : QCoreApplication::instance();
        QTimer::singleShot(0, receiver, [failed, why] { failed(why); });
    };
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // xdg-open tells by its exit status whether a program took the file; the
    // program it starts may outlive this one, so the process is never
    // killed, and it writes where this program writes (no pipe that closes
    // when this program ends).
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit)
            report(QStringLiteral("打开文件的程序意外结束"));
        else if (code == 3)
            report(QStringLiteral("桌面没有能打开这种文件的程序"));
        else if (code != 0)
            report(QStringLiteral("打开文件的程序没有打开它 (xdg-open 退出码 %1)").arg(code));
    });
    // A process that fails to start emits no finished signal, so it is deleted and reported here.
    // Other errors, such as a crash, are left to the handler above; reporting them here too would
    // tell the user twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        report(QStringLiteral("没有找到 xdg-open (软件包 xdg-utils)"));
    });
    process->start(QStringLiteral("xdg-open"), {path});
#else
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        report(QStringLiteral("桌面没有能打开这种文件的程序"));
#endif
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
    // The probe file removes itself when it goes out of scope.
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
    // Succeeds also when the folder exists, so it may run at every call.
    QDir().mkpath(data);
    return data;
}

bool programFolderIsUserData()
{
    if (!g_folderOverride.isEmpty())
        return false;
    const QString folder = executableFolder();
    // For root in /usr/bin the first test finds the folder writable; the desktop entry found by
    // the second still makes it an installed program.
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
    // Qt tries substitutes in list order, so the first face installed is used.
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
