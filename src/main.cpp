// cityinfo: the facilities of one city on its satellite map.

#include "app/clsCurrentDb.h"
#include "app/frmLogo.h"
#include "platform/AppInfo.h"
#include "platform/Shell.h"
#include "workspace/frmMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cityinfo"));
    QApplication::setApplicationDisplayName(platform::appTitle());
    QApplication::setApplicationVersion(platform::versionText());
    // The program ends by its own rules (main window closed, reset, a failed
    // start), never because the splash went away before the main window came.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::installFontSubstitutes();
    // The designs use 宋体 9 pt throughout.
    QApplication::setFont(platform::songTiFont(9));

    frmMain *mainWindow = nullptr;
    auto *splash = new frmLogo([&mainWindow] {
        mainWindow = new frmMain;
        mainWindow->showMaximized();
    });
    splash->show();

    const int status = QApplication::exec();
    delete mainWindow;
    releaseCurrentDb();
    return status;
}
