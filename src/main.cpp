// cityinfo: the facilities of one city on its satellite map.
//   cityinfo [DATABASE]
//   cityinfo --server HOST[:PORT]/DATABASE [--user NAME]

#include "app/StartOptions.h"
#include "app/clsCurrentDb.h"
#include "app/frmLogo.h"
#include "data/ServerOptions.h"
#include "platform/AppIdentity.h"
#include "platform/AppInfo.h"
#include "platform/CommandLine.h"
#include "platform/ProgramEnd.h"
#include "platform/QtTranslation.h"
#include "platform/Shell.h"
#include "platform/WindowRegistry.h"
#include "records/RecordWindow.h"
#include "tools/frmMapFind.h"
#include "tools/frmSpace.h"
#include "workspace/frmMain.h"

#include <QApplication>
#include <QFileInfo>

namespace {

using Outcome = platform::CommandLine::Outcome;

// The program's arguments: the database of this start, if they name one.
struct StartArguments
{
    // The macro ends in a private section, so the public label after it is needed to keep the
    // functions reachable from main().
    Q_DECLARE_TR_FUNCTIONS(StartArguments)
public:
    static QString description()
    {
        return tr("Records the facilities of a city (hotels, schools, hospitals ...) on its satellite map.\n"
                  "Without arguments it opens the city database its settings name (see cityinfo(1)).");
    }

    // Writes to options only after the last check has passed, so any outcome but Run leaves them
    // as they came. At most one of server and databaseFile gets set, and with no arguments neither
    // does. main() may call it twice with the same arguments.
    static Outcome read(platform::CommandLine &line, const QStringList &arguments, app::StartOptions *options)
    {
        QCommandLineParser &parser = line.parser();
        // Made before line.read(), as is the positional argument: the parser must know what it may
        // meet before it parses.
        const data::ServerOptions server(line, tr("Open the city database on a PostgreSQL server instead of a file."));
        parser.addPositionalArgument(
            QStringLiteral("DATABASE"),
            tr("The city database file to open, in the place of Data.mdb and the stored DataBaseFilePath for "
               "this start. An Access-format file is offered for conversion."),
            tr("[DATABASE]"));

        if (line.read(arguments) != Outcome::Run)
            return line.outcome();
        const QStringList files = parser.positionalArguments();
        if (files.size() > 1)
            return line.fail(tr("one DATABASE at most, %1 given").arg(files.size()));
        if (server.check(line) != Outcome::Run)
            return line.outcome();
        if (server.given()) {
            if (!files.isEmpty())
                return line.fail(tr("either a DATABASE file or --server, not both"));
            options->server = app::ServerSettings{server.serverText(), server.user()};
        } else if (!files.isEmpty()) {
            const QFileInfo file(files.first());
            // A directory passes this test and is caught by the next one, which gives it a message
            // of its own.
            if (!file.exists())
                return line.fail(tr("%1: no such file").arg(files.first()));
            if (!file.isFile())
                return line.fail(tr("%1: not a file").arg(files.first()));
            // Made absolute here, against the directory the program was started in: city.mdb given
            // in /srv/maps becomes /srv/maps/city.mdb, whatever the working directory is later.
            options->databaseFile = file.absoluteFilePath();
        }
        return Outcome::Run;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Both are static and work before an application object exists; the parser takes its --version
    // text from them.
    QApplication::setApplicationName(QStringLiteral("cityinfo"));
    QApplication::setApplicationVersion(platform::versionText());

    // --help, --version and a wrong argument are answered in the terminal
    // before any window system is asked for: they need no display.
    const QStringList arguments = platform::CommandLine::withoutToolkitOptions(
        platform::CommandLine::programArguments(argc, argv));
    app::StartOptions options;
    {
        platform::CommandLine probe(StartArguments::description());
        // A trial pass with no application object. Only when it ends in something other than Run
        // is a console application made and the arguments read again, so that a normal start goes
        // on to QApplication without another application object before it.
        if (StartArguments::read(probe, arguments, &options) != Outcome::Run) {
            QCoreApplication console(argc, argv);
            platform::CommandLine line(StartArguments::description());
            // The result isn't needed here: line keeps the outcome for answer().
            StartArguments::read(line, arguments, &options);
            return line.answer();
        }
    }

    QApplication app(argc, argv);
    platform::installQtTranslation();
    platform::applyDesktopIdentity();
    app::setStartOptions(options);
    // The program ends by its own rules (main window closed, reset, a failed
    // start), never because the splash went away before the main window came.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::installFontSubstitutes();
    // The designs use 宋体 9 pt throughout.
    QApplication::setFont(platform::songTiFont(9));

    // The lambdas capture this variable by reference, which holds because they run while main() is
    // still inside exec(). It stays null until the splash calls back.
    frmMain *mainWindow = nullptr;
    auto *splash = new frmLogo([&mainWindow] {
        mainWindow = new frmMain;
        // mainWindow is already set here, so the half-started window is still deleted at the end
        // of main(); it is just never connected or shown.
        if (platform::programEnded())
            return; // the connection could not be made
        QObject::connect(mainWindow, &frmMain::recordWindowRequested, mainWindow,
                         [&mainWindow](const data::Category &category) {
                             records::showRecordWindow(category, mainWindow, mainWindow->mapModel());
                         });
        QObject::connect(mainWindow, &frmMain::findBuildingRequested, mainWindow, [&mainWindow] {
            platform::showWindowOnce(QStringLiteral("frmMapFind"),
                                     [&mainWindow] { return new frmMapFind(mainWindow, mainWindow->mapModel()); });
        });
        QObject::connect(mainWindow, &frmMain::distanceRequested, mainWindow, [&mainWindow] {
            // On the stack: exec() returns when the dialog closes, and the dialog goes with it.
            frmSpace space(mainWindow, mainWindow->mapModel());
            space.exec();
        });
        mainWindow->showMaximized();
    });
    splash->show();

    const int status = QApplication::exec();
    // The window goes while QApplication still exists, as widgets must, and before the database is
    // released. Deleting null does nothing if it was never made.
    delete mainWindow;
    releaseCurrentDb();
    return status;
}
