// cityinfo: the facilities of one city on its satellite map.
//   cityinfo [DATABASE]
//   cityinfo --server HOST[:PORT]/DATABASE [--user NAME]

#include "app/StartOptions.h"
#include "app/clsCurrentDb.h"
#include "app/frmLogo.h"
#include "data/ServerAddress.h"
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
    Q_DECLARE_TR_FUNCTIONS(StartArguments)
public:
    static QString description()
    {
        return tr("Records the facilities of a city (hotels, schools, hospitals ...) on its satellite map.\n"
                  "Without arguments it opens the city database its settings name (see cityinfo(1)).");
    }

    static Outcome read(platform::CommandLine &line, const QStringList &arguments, app::StartOptions *options)
    {
        QCommandLineParser &parser = line.parser();
        const QCommandLineOption server(QStringLiteral("server"),
                                        tr("Open the city database on a PostgreSQL server instead of a file. HOST "
                                           "is a host name, or the folder of the server's socket when it starts "
                                           "with /; PORT defaults to 5432."),
                                        tr("HOST[:PORT]/DATABASE"));
        const QCommandLineOption user(QStringLiteral("user"),
                                      tr("The login on the server (default: this desktop's login name). The "
                                         "password comes from ~/.pgpass, or is asked once."),
                                      tr("NAME"));
        parser.addOption(server);
        parser.addOption(user);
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
        if (parser.isSet(user) && !parser.isSet(server))
            return line.fail(tr("--user goes with --server"));
        if (parser.isSet(server)) {
            if (!files.isEmpty())
                return line.fail(tr("either a DATABASE file or --server, not both"));
            const QString text = parser.value(server).trimmed();
            if (!data::parseServerAddress(text))
                return line.fail(tr("--server %1: not of the form HOST[:PORT]/DATABASE").arg(text));
            options->server = app::ServerSettings{text, parser.value(user).trimmed()};
        } else if (!files.isEmpty()) {
            const QFileInfo file(files.first());
            if (!file.exists())
                return line.fail(tr("%1: no such file").arg(files.first()));
            if (!file.isFile())
                return line.fail(tr("%1: not a file").arg(files.first()));
            options->databaseFile = file.absoluteFilePath();
        }
        return Outcome::Run;
    }
};

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return platform::CommandLine::withoutToolkitOptions(arguments);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication::setApplicationName(QStringLiteral("cityinfo"));
    QApplication::setApplicationVersion(platform::versionText());

    // --help, --version and a wrong argument are answered in the terminal
    // before any window system is asked for: they need no display.
    const QStringList arguments = argumentsOf(argc, argv);
    app::StartOptions options;
    {
        platform::CommandLine probe(StartArguments::description());
        if (StartArguments::read(probe, arguments, &options) != Outcome::Run) {
            QCoreApplication console(argc, argv);
            platform::CommandLine line(StartArguments::description());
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
