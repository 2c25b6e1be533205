#include "Shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFont>
#include <QUrl>

namespace platform {
namespace {
std::function<void(const QString &)> g_shellOpen;
QString g_folderOverride;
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

QString programFolder()
{
    if (!g_folderOverride.isEmpty())
        return g_folderOverride;
    return QCoreApplication::applicationDirPath();
}

void setProgramFolderOverride(const QString &folder)
{
    g_folderOverride = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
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
