// cityinfo-initdb PATH: writes an empty city database file with the eleven
// tables and what several clerks need besides them (tblMapLive and the
// triggers that keep it). It never touches an existing file.
// cityinfo-initdb --server HOST[:PORT]/DATABASE --user NAME: makes the same
// tables on the office's database server, creating the database when the
// server has none of that name. A database that holds the tables already is
// left as it is. The password comes from PostgreSQL's password file.

#include "db/Schema.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: cityinfo-initdb PATH\n"
                         "       cityinfo-initdb --server HOST[:PORT]/DATABASE --user NAME\n");
    return 2;
}

int makeOnServer(const QString &serverText, const QString &user)
{
    const auto address = data::parseServerAddress(serverText);
    if (!address) {
        std::fprintf(stderr, "cityinfo-initdb: %s: not of the form HOST[:PORT]/DATABASE\n", qPrintable(serverText));
        return 2;
    }
    QString error;
    if (!db::createServerCityDatabase(*address, user, &error)) {
        std::fprintf(stderr, "cityinfo-initdb: %s: %s\n", qPrintable(serverText), qPrintable(error));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QStringLiteral("--server") && args.at(3) == QStringLiteral("--user"))
        return makeOnServer(args.at(2), args.at(4));
    if (args.size() == 5 && args.at(1) == QStringLiteral("--user") && args.at(3) == QStringLiteral("--server"))
        return makeOnServer(args.at(4), args.at(2));
    if (args.size() != 2 || args.at(1).startsWith(QStringLiteral("--")))
        return usage();
    const QString path = args.at(1);
    QString error;
    if (!db::createCityDatabase(path, db::ensureMapExtras, &error)) {
        std::fprintf(stderr, "cityinfo-initdb: %s: %s\n", qPrintable(path), qPrintable(error));
        return 1;
    }
    return 0;
}
