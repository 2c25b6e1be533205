/*
 * Builds new city database files and checks existing databases for missing tables, taking the
 * category tables from the catalogue for both. createCityDatabase claims the path, then has
 * fillNewFile run the statements and the caller's fill step in one transaction. fillNewFile may
 * return with the transaction and connection still open; its caller rolls back, closes, and
 * deletes the file after a failure.
 */
#include "Schema.h"

#include "data/Catalogue.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace data {

QStringList requiredTables()
{
    // The map table comes first, then the categories in catalogue order; the row counts of a
    // backup are matched to this list by position.
    QStringList tables{QString::fromLatin1(kMapTable)};
    for (const Category &c : categories())
        tables << c.caption;
    return tables;
}

QStringList createStatements()
{
    QStringList sql;
    sql << QStringLiteral("CREATE TABLE tblMap (CtlName TEXT NOT NULL PRIMARY KEY, ItemName TEXT, "
                          "Top REAL, Left REAL, Height REAL, Width REAL)");
    sql << QStringLiteral("CREATE INDEX tblMap_ItemName ON tblMap (ItemName)");
    for (const Category &c : categories()) {
        QStringList columns;
        for (const QString &column : c.columns) {
            // SQLite numbers a row inserted without a 编号, and AUTOINCREMENT keeps it from reusing
            // the number of a deleted row.
            columns << (column == QStringLiteral("编号") ? bracketed(column) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT")
                                                      : bracketed(column) + QStringLiteral(" TEXT"));
        }
        sql << QStringLiteral("CREATE TABLE %1 (%2)").arg(bracketed(c.caption), columns.join(QStringLiteral(", ")));
        sql << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                   .arg(bracketed(c.caption + QLatin1Char('_') + c.nameColumn), bracketed(c.caption),
                        bracketed(c.nameColumn));
    }
    return sql;
}

namespace {

bool fillNewFile(const QString &path, const QString &connectionName, const FillCityDatabase &fill, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    if (!db.open() || !db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    for (const QString &sql : createStatements()) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            *error = q.lastError().text();
            return false;
        }
    }
    // Runs before the commit, so a failed fill discards the tables too; an empty function is
    // skipped.
    if (fill && !fill(db, error))
        return false;
    if (!db.commit()) {
        *error = db.lastError().text();
        return false;
    }
    return true;
}

} // namespace

bool createCityDatabase(const QString &path, const FillCityDatabase &fill, QString *error)
{
    // Claim the name first, so an existing file is never opened for writing.
    QFile claim(path);
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QFile::exists(path) ? QStringLiteral("exists already, not overwritten") : claim.errorString();
        return false;
    }
    claim.close();

    const QString connectionName = QStringLiteral("new-city-database:") + path;
    error->clear();
    const bool ok = fillNewFile(path, connectionName, fill, error);
    {
        // The false argument fetches the connection without trying to open it, as a failed open
        // may be what led here. The block again ends the handle before removeDatabase.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (!ok && db.isOpen())
            db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!ok) {
        if (error->isEmpty())
            *error = QStringLiteral("the database could not be written");
        QFile::remove(path);
        // SQLite's rollback journal has this name; a leftover could be taken for the journal of a
        // later file at the same path.
        QFile::remove(path + QStringLiteral("-journal"));
    }
    return ok;
}

bool findMissingTables(const QSqlDatabase &db, QStringList *missing, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        *error = q.lastError().text();
        return false;
    }
    QStringList present;
    while (q.next())
        present << q.value(0).toString();
    missing->clear();
    for (const QString &t : requiredTables()) {
        // SQLite ignores the case of ASCII letters in table names, so a table stored as TBLMAP
        // still counts as tblMap.
        if (!present.contains(t, Qt::CaseInsensitive))
            *missing << t;
    }
    return true;
}

} // namespace data
