// cityinfo-initdb PATH: writes an empty city database file with the eleven
// tables and what several clerks need besides them (tblMapLive and the
// triggers that keep it). It never touches an existing file.
// cityinfo-initdb --server HOST[:PORT]/DATABASE --user NAME: makes the same
// tables on the office's database server, creating the database when the
// server has none of that name. A database that holds the tables already is
// left as it is. The password comes from PostgreSQL's password file.
// --postgis (with --server): the PostGIS layer is made too (the extension
// installed, tblMap's point column and its trigger), or nothing; without it
// the layer is made when the new database has PostGIS from its template.
// --grant-editor NAME, --grant-viewer NAME (with --server, each as often as
// needed): the login NAME gets the rights the program needs to write, or
// only to read, the city; a database that holds the tables already keeps
// them, one that has none gets them first.

#include "data/ServerOptions.h"
#include "db/Schema.h"
#include "platform/AppInfo.h"
#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <cstdio>
#include <optional>

namespace {

using Outcome = platform::CommandLine::Outcome;

// What to make, as the command line says it. A new option is declared in
// read(), checked there, and carried here.
struct Request
{
    QString path;                              // the file to make
    std::optional<data::ServerAddress> server; // or the server database
    QString user;
    bool postgis = false; // the PostGIS layer with the tables
    QStringList editors;  // logins given the rights to write
    QStringList viewers;  // and to read only
};

struct InitdbArguments
{
    Q_DECLARE_TR_FUNCTIONS(InitdbArguments)
public:
    static QString description()
    {
        return tr("Makes an empty city database for cityinfo: the file PATH (an SQLite 3 file; an existing file\n"
                  "is never overwritten), or with --server the tables in a database of a PostgreSQL server\n"
                  "(created when the server has none of that name; one that holds the tables is left as it is).");
    }

    static Outcome read(platform::CommandLine &line, const QStringList &arguments, Request *request)
    {
        QCommandLineParser &parser = line.parser();
        const data::ServerOptions server(line, tr("Make the tables on a PostgreSQL server."));
        const QCommandLineOption postgis(QStringLiteral("postgis"),
                                         tr("With --server: install PostGIS in the database and give tblMap a live "
                                            "point layer (geom) that a desktop GIS opens; the login must be "
                                            "allowed to install the extension."));
        const QCommandLineOption editor(QStringLiteral("grant-editor"),
                                        tr("With --server: give the login NAME the rights to read and write the "
                                           "city (the tables, tblMapLive and its sequence, the copies kept before "
                                           "a reset); as often as needed."),
                                        tr("NAME"));
        const QCommandLineOption viewer(QStringLiteral("grant-viewer"),
                                        tr("With --server: give the login NAME the right to read the city only; "
                                           "the program then starts read-only for it."),
                                        tr("NAME"));
        parser.addOption(postgis);
        parser.addOption(editor);
        parser.addOption(viewer);
        parser.addPositionalArgument(QStringLiteral("PATH"), tr("The database file to make; it must not exist."),
                                     tr("PATH | --server HOST[:PORT]/DATABASE [--user NAME]"));

        if (line.read(arguments) != Outcome::Run)
            return line.outcome();
        const QStringList paths = parser.positionalArguments();
        if (server.check(line) != Outcome::Run)
            return line.outcome();
        if (parser.isSet(postgis) && !server.given())
            return line.fail(tr("--postgis goes with --server"));
        if ((parser.isSet(editor) || parser.isSet(viewer)) && !server.given())
            return line.fail(tr("--grant-editor and --grant-viewer go with --server"));
        request->postgis = parser.isSet(postgis);
        request->editors = parser.values(editor);
        request->viewers = parser.values(viewer);
        if (server.given()) {
            if (!paths.isEmpty())
                return line.fail(tr("either PATH or --server, not both"));
            request->server = server.address();
            request->user = server.user();
            return Outcome::Run;
        }
        if (paths.size() != 1)
            return line.fail(paths.isEmpty() ? tr("no PATH given")
                                             : tr("one PATH at most, %1 given").arg(paths.size()));
        request->path = paths.first();
        return Outcome::Run;
    }
};

int make(const Request &request)
{
    QString error;
    if (request.server) {
        const bool grants = !request.editors.isEmpty() || !request.viewers.isEmpty();
        bool has = false;
        // With rights to give, a city that is there already is left as it is.
        const bool ok = (grants && db::serverHasCityTables(*request.server, request.user, &has, &error) && has) ||
                        db::createServerCityDatabase(*request.server, request.user, &error, request.postgis);
        if (ok && (!grants || db::grantServerRights(*request.server, request.user, request.editors, request.viewers, &error)))
            return 0;
        std::fprintf(stderr, "cityinfo-initdb: %s: %s\n", qPrintable(request.server->text()), qPrintable(error));
        return 1;
    }
    if (db::createCityDatabase(request.path, db::ensureMapExtras, &error))
        return 0;
    std::fprintf(stderr, "cityinfo-initdb: %s: %s\n", qPrintable(request.path), qPrintable(error));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cityinfo-initdb"));
    QCoreApplication::setApplicationVersion(platform::versionText());
    platform::CommandLine line(InitdbArguments::description());
    Request request;
    if (InitdbArguments::read(line, QCoreApplication::arguments(), &request) != Outcome::Run)
        return line.answer();
    return make(request);
}
