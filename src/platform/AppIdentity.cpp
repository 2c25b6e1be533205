/*
 * One key, appId(), serves both the desktop entry and the theme icon lookup.
 */
#include "AppIdentity.h"

#include "platform/AppInfo.h"

#include <QDir>
#include <QGuiApplication>

namespace platform {

QIcon appIcon()
{
    QIcon compiledIn;
    const QDir sizes(QStringLiteral(":/appicon"));
    // If the resource folder is missing or empty, nothing is added and the fallback stays a null
    // icon.
    for (const QString &file : sizes.entryList(QDir::Files))
        compiledIn.addFile(sizes.filePath(file));
    return QIcon::fromTheme(appId(), compiledIn);
}

void applyDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(appId());
    QGuiApplication::setWindowIcon(appIcon());
}

} // namespace platform
