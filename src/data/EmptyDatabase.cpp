/*
 * Makes a new SQLite file in two steps: the path is first claimed as an empty file, then the
 * schema statements run on it in one transaction over a temporary connection. If the second step
 * fails, the claimed file is removed again.
 */
#include "EmptyDatabase.h"

#include "data/Schema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace data {
namespace {

bool createTables(const QString &path, QString *error)
{
    const QString connection = QStringLiteral("emptydb-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = true;
    {
        // The inner block ends db and the queries before removeDatabase runs, since Qt requires
        // that nothing still uses a connection being removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        ok = db.open() && db.transaction();
        for (const QString &sql : createStatements()) {
            if (!ok)
                break;
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok)
                *error = q.lastError().text();
        }
        ok = ok && db.commit();
        // A failed statement has already left its own text; this covers a failed open, begin or
        // commit.
        if (!ok && error->isEmpty())
            *error = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace

bool createEmptyDatabase(const QString &path, QString *error)
{
    error->clear();
    // Claim the name first, so an existing file is never opened for writing.
    QFile claim(path);
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QFile::exists(path) ? QStringLiteral("exists already, not overwritten") : claim.errorString();
        return false;
    }
    claim.close();

    if (!createTables(path, error)) {
        QFile::remove(path);
        return false;
    }
    return true;
}

} // namespace data
