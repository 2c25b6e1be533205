// cityinfo-initdb PATH: writes an empty city database with the eleven
// tables. It never touches an existing file.

#include "data/Schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

namespace {

int fail(const QString &path, const QString &why)
{
    std::fprintf(stderr, "cityinfo-initdb: %s: %s\n", qPrintable(path), qPrintable(why));
    return 1;
}

bool createTables(const QString &path, QString *error)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("initdb"));
        db.setDatabaseName(path);
        ok = db.open() && db.transaction();
        for (const QString &sql : data::createStatements()) {
            if (!ok)
                break;
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok)
                *error = q.lastError().text();
        }
        ok = ok && db.commit();
        if (!ok && error->isEmpty())
            *error = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("initdb"));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: cityinfo-initdb PATH\n");
        return 2;
    }
    const QString path = args.at(1);
    // Claim the name first, so an existing file is never opened for writing.
    QFile claim(path);
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(path, QFile::exists(path) ? QStringLiteral("exists already, not overwritten") : claim.errorString());
    claim.close();

    QString error;
    if (!createTables(path, &error)) {
        QFile::remove(path);
        return fail(path, error);
    }
    return 0;
}
