// cityinfo: the facilities of one city on its satellite map.

#include "app/clsCurrentDb.h"
#include "app/frmLogo.h"
#include "platform/AppInfo.h"
#include "platform/ProgramEnd.h"
#include "platform/QtTranslation.h"
#include "platform/Shell.h"
#include "platform/WindowRegistry.h"
#include "records/RecordWindow.h"
#include "tools/frmMapFind.h"
#include "tools/frmSpace.h"
#include "workspace/frmMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::installQtTranslation();
    QApplication::setApplicationName(QStringLiteral("cityinfo"));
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
        if (platform::programEnded())
            return; // the connection could not be made
        QObject::connect(mainWindow, &frmMain::recordWindowRequested, mainWindow,
                         [&mainWindow](const data::Category &category) {
                             records::showRecordWindow(category, mainWindow, mainWindow->mapModel());
                         });
        QObject::connect(mainWindow, &frmMain::findBuildingRequested, mainWindow, [&mainWindow] {
            platform::showWindowOnce(QStringLiteral("frmMapFind"), [&mainWindow] { return new frmMapFind(mainWindow, mainWindow->mapModel()); });
        });
        QObject::connect(mainWindow, &frmMain::distanceRequested, mainWindow, [&mainWindow] {
            frmSpace space(mainWindow, mainWindow->mapModel());
            space.exec();
        });
        mainWindow->showMaximized();
    });
    splash->show();

    const int status = QApplication::exec();
    delete mainWindow;
    releaseCurrentDb();
    return status;
}
