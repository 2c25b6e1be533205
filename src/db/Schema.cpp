/*
 * Creates the city database as a file or on the server, gives logins their rights there, and
 * checks which tables a database has. Both ways of creating end in createTables, which runs the
 * CREATE statements and then a caller's filling step in one transaction. The server functions each
 * open a named connection of their own, do their work, let go of the handle and then remove the
 * connection, in that order. Functions that take an open QSqlDatabase, such as ensureMapExtras,
 * leave the transaction to their caller.
 */
#include "Schema.h"

#include "data/Catalogue.h"
#include "db/Connection.h"
#include "db/GeoSchema.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace db {

using data::requiredTables;
using data::ServerAddress;
using data::SqlDialect;

namespace {

bool runCreateStatements(QSqlDatabase &db, const FillCityDatabase &fill, QString *error)
{
    // The georeference table is made along with the city tables, so a new database has it from the
    // start.
    for (const QString &sql : dialectOf(db).createStatements() + georefTableStatements(dialectOf(db))) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            *error = q.lastError().text();
            return false;
        }
    }
    // `fill` comes last because it may write to the tables just made. An empty one counts as
    // success.
    return !fill || fill(db, error);
}

// The tables, then `fill`, in one transaction on an open connection: all
// of it is stored, or nothing.
bool createTables(QSqlDatabase &db, const FillCityDatabase &fill, QString *error)
{
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // A failed commit falls through to the same rollback as a failed statement.
    if (runCreateStatements(db, fill, error) && db.commit())
        return true;
    // An error still empty here usually means that the commit failed, so callers must hand in an
    // empty text. It is read before the rollback, which may replace the connection's last error.
    if (error->isEmpty())
        *error = db.lastError().text();
    db.rollback();
    return false;
}

// Leaves the connection registered, whether it succeeds or not; the caller drops it once the local
// handle is gone. The file is there already but empty, which SQLite takes as a new database.
bool fillNewFile(const QString &path, const QString &connectionName, const FillCityDatabase &fill, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    return createTables(db, fill, error);
}

// Every other handle and query on the connection must be gone by now, or Qt warns that it is still
// in use. The false keeps the lookup from opening a closed connection again.
void dropConnection(const QString &connectionName)
{
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

// The name is bound as a value and compared exactly, so upper and lower case count.
bool serverHasDatabase(QSqlDatabase &db, const QString &name, bool *has, QString *error)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT 1 FROM pg_catalog.pg_database WHERE datname = ?"))) {
        *error = q.lastError().text();
        return false;
    }
    q.addBindValue(name);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    *has = q.next();
    return true;
}

// Creates the database of `address` through the maintenance database,
// unless it exists: then `whyNotOpened` is the answer, since the database
// is there but could not be opened.
bool createServerDatabase(const ServerAddress &address, const QString &user, const QString &whyNotOpened,
                          QString *error)
{
    const QString connectionName = QStringLiteral("new-city-database:maintenance");
    ServerAddress maintenance = address;
    // A connection needs a database that exists, so the one to be created cannot be used for
    // creating it.
    maintenance.database = QStringLiteral("postgres");
    QSqlDatabase db;
    QSqlError why;
    // When this fails as well, the first reason is reported, since it concerns the database the
    // user asked for.
    if (!openServerConnection(maintenance, user, {}, connectionName, &db, &why)) {
        *error = whyNotOpened;
        return false;
    }
    bool has = false;
    bool ok = serverHasDatabase(db, address.database, &has, error);
    if (ok && has) {
        *error = whyNotOpened;
        ok = false;
    } else if (ok) {
        // No transaction is begun here: PostgreSQL refuses CREATE DATABASE inside one.
        QSqlQuery create(db);
        ok = create.exec(SqlDialect::server().createDatabaseStatement(address.database));
        if (!ok)
            *error = create.lastError().text();
    }
    // Lets go of the handle so that the connection can be removed.
    db = QSqlDatabase();
    dropConnection(connectionName);
    return ok;
}

// The PostGIS layer: made with the extension when asked for (the login
// must be allowed to install it); otherwise only when the new database has
// PostGIS already (a template the server's administrator gave it).
bool addPostgisLayer(QSqlDatabase &db, bool required, QString *error)
{
    if (required) {
        // Asked first so that a server without the extension gives a plain message instead of the
        // driver's error.
        bool available = false;
        if (!postgisAvailable(db, &available, error))
            return false;
        if (!available) {
            *error = QStringLiteral("the server has no PostGIS extension (postgresql-15-postgis-3)");
            return false;
        }
        // ensurePostgisLayer looks for the extension again and finds it, since both run on the
        // same connection.
        return installPostgis(db, error) && ensurePostgisLayer(db, error);
    }
    return ensurePostgisLayer(db, error);
}

bool fillServerDatabase(QSqlDatabase &db, bool postgis, QString *error)
{
    QStringList missing;
    if (!findMissingTables(db, &missing, error))
        return false;
    // All the required tables must be missing. If just one is there, `present` shrinks to that one
    // and the message names it.
    if (missing.size() != requiredTables().size()) {
        QStringList present = requiredTables();
        for (const QString &t : std::as_const(missing))
            present.removeAll(t);
        *error = QStringLiteral("holds city tables already, not changed (%1)").arg(present.join(QStringLiteral(", ")));
        return false;
    }
    // The extras and the layer run as the `fill` step, after the tables they alter and in the same
    // transaction, so a failed PostGIS step takes the tables back too.
    return createTables(
        db, [postgis](QSqlDatabase &d, QString *e) { return ensureMapExtras(d, e) && addPostgisLayer(d, postgis, e); },
        error);
}

} // namespace

bool createCityDatabase(const QString &path, const FillCityDatabase &fill, QString *error)
{
    // Claim the name first, so an existing file is never opened for writing.
    QFile claim(path);
    // NewOnly makes the check and the creation one step, so no other program can slip a file in
    // between.
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QFile::exists(path) ? QStringLiteral("exists already, not overwritten") : claim.errorString();
        return false;
    }
    claim.close();

    const QString connectionName = QStringLiteral("new-city-database:") + path;
    // Cleared because both createTables and the test below take an empty text to mean that no
    // reason was given yet.
    error->clear();
    const bool ok = fillNewFile(path, connectionName, fill, error);
    // The connection goes before the file is removed, as Windows does not delete a file that
    // SQLite holds open.
    dropConnection(connectionName);
    if (!ok) {
        if (error->isEmpty())
            *error = QStringLiteral("the database could not be written");
        // Removing is right only because this call made the file itself. A journal left behind
        // could be taken for that of a later file of the same name.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
    }
    return ok;
}

bool createServerCityDatabase(const ServerAddress &address, const QString &user, QString *error, bool postgis)
{
    const QString connectionName = QStringLiteral("new-city-database:server");
    error->clear();
    QSqlDatabase db;
    QSqlError why;
    // Tries the database first, creates it only if that fails, then connects again. A failure in
    // createServerDatabase sets the error; one in the second connection leaves it empty, and `why`
    // fills it.
    if (!openServerConnection(address, user, {}, connectionName, &db, &why) &&
        (!createServerDatabase(address, user, why.text(), error) ||
         !openServerConnection(address, user, {}, connectionName, &db, &why))) {
        if (error->isEmpty())
            *error = why.text();
        return false;
    }
    const bool ok = fillServerDatabase(db, postgis, error);
    db = QSqlDatabase();
    dropConnection(connectionName);
    return ok;
}

namespace {

// The program's tables as the server's catalogue names them, quoted by the
// server: the eleven, tblMapLive and tblGeoref, those there are.
bool programTables(QSqlDatabase &db, QStringList *tables, QString *error)
{
    QSqlQuery q(db);
    // Both sides are lowered because the server may have folded the names. A table that does not
    // exist gives no row and is left out of the grants.
    q.prepare(QStringLiteral("SELECT format('%I', c.relname) FROM pg_catalog.pg_class c "
                             "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p') "
                             "AND lower(c.relname) = lower(?)"));
    QStringList names = requiredTables();
    names << QStringLiteral("tblMapLive") << QString::fromLatin1(kGeorefTable);
    for (const QString &name : std::as_const(names)) {
        q.addBindValue(name);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        while (q.next())
            *tables << q.value(0).toString();
    }
    return true;
}

// The GRANT statements for one login, written by the server itself
// (format's %I quotes the login's name as an identifier).
bool grantsFor(QSqlDatabase &db, const QString &login, bool editor, const QString &tables, QStringList *statements,
               QString *error)
{
    const QStringList templates{
        editor ? QStringLiteral("SELECT format('GRANT CONNECT, CREATE ON DATABASE %I TO %I', current_database(), ?::text)")
               : QStringLiteral("SELECT format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), ?::text)"),
        QStringLiteral("SELECT format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), ?::text)"),
        editor ? QStringLiteral("SELECT format('GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE %s TO %I', ?::text, ?::text)")
               : QStringLiteral("SELECT format('GRANT SELECT ON TABLE %s TO %I', ?::text, ?::text)"),
    };
    QStringList all = templates;
    if (editor)
        all << QStringLiteral("SELECT format('GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA %I TO %I', current_schema(), ?::text)");
    QSqlQuery q(db);
    for (const QString &sql : std::as_const(all)) {
        q.prepare(sql);
        // Only the table templates contain %s. They take two values, and the list must be bound
        // before the login to match the order of the placeholders.
        if (sql.contains(QLatin1String("%s")))
            q.addBindValue(tables);
        q.addBindValue(login);
        if (!q.exec() || !q.next()) {
            *error = q.lastError().text();
            return false;
        }
        *statements << q.value(0).toString();
    }
    return true;
}

} // namespace

bool serverHasCityTables(const ServerAddress &address, const QString &user, bool *has, QString *error)
{
    const QString connectionName = QStringLiteral("city-database:tables");
    QSqlDatabase db;
    QSqlError why;
    *has = false;
    if (!openServerConnection(address, user, {}, connectionName, &db, &why)) {
        *error = why.text();
        return false;
    }
    QStringList missing;
    // A database with only some of the tables gives `has` false and still returns true: it could
    // be read.
    const bool ok = findMissingTables(db, &missing, error);
    *has = ok && missing.isEmpty();
    db = QSqlDatabase();
    dropConnection(connectionName);
    return ok;
}

bool grantServerRights(const ServerAddress &address, const QString &user, const QStringList &editors,
                       const QStringList &viewers, QString *error)
{
    const QString connectionName = QStringLiteral("city-database:grants");
    QSqlDatabase db;
    QSqlError why;
    if (!openServerConnection(address, user, {}, connectionName, &db, &why)) {
        *error = why.text();
        return false;
    }
    // The queries live inside this lambda, so they are gone before the handle is released and the
    // connection dropped.
    const bool ok = [&] {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        QStringList tables;
        QStringList statements;
        // The extras come before the list of tables, so that a tblMapLive made just now is granted
        // too.
        bool made = ensureMapExtras(db, error) && programTables(db, &tables, error);
        // Once `made` is false the remaining calls are skipped, which keeps the first error.
        for (const QString &login : editors)
            made = made && grantsFor(db, login, true, tables.join(QStringLiteral(", ")), &statements, error);
        for (const QString &login : viewers)
            made = made && grantsFor(db, login, false, tables.join(QStringLiteral(", ")), &statements, error);
        QSqlQuery q(db);
        for (const QString &sql : std::as_const(statements)) {
            if (made && !q.exec(sql)) {
                *error = q.lastError().text();
                made = false;
            }
        }
        // Releases the last statement before the transaction ends.
        q = QSqlQuery();
        if (made && db.commit())
            return true;
        // Still true here means that the commit itself failed; any earlier failure has set its own
        // error.
        if (made)
            *error = db.lastError().text();
        db.rollback();
        return false;
    }();
    db = QSqlDatabase();
    dropConnection(connectionName);
    return ok;
}

bool hasMapExtras(const QSqlDatabase &db, bool *has, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(dialectOf(db).mapExtrasPresentStatement()) || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    *has = q.value(0).toInt() != 0;
    // Ends the read at once, so that a statement left open does not hold a lock on the file.
    q.finish();
    return true;
}

bool makeMapExtras(QSqlDatabase &db, QSqlError *error)
{
    QSqlQuery q(db);
    if (!q.exec(dialectOf(db).mapExtrasPresentStatement()) || !q.next()) {
        *error = q.lastError();
        return false;
    }
    // `q` is used again below, and each exec drops the result before it.
    if (q.value(0).toInt() != 0)
        return true;
    for (const QString &sql : dialectOf(db).mapExtrasStatements()) {
        if (!q.exec(sql)) {
            *error = q.lastError();
            return false;
        }
    }
    return true;
}

bool ensureMapExtras(QSqlDatabase &db, QString *error)
{
    QSqlError why;
    if (makeMapExtras(db, &why))
        return true;
    *error = why.text();
    return false;
}

bool findMissingTables(const QSqlDatabase &db, QStringList *missing, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(dialectOf(db).tablesStatement())) {
        *error = q.lastError().text();
        return false;
    }
    QStringList present;
    while (q.next())
        present << q.value(0).toString();
    // Cleared only after the query has worked: on failure the caller's list stays as it was.
    missing->clear();
    for (const QString &t : requiredTables()) {
        // The server reports unquoted names in lower case, so tblmap must count as tblMap.
        if (!present.contains(t, Qt::CaseInsensitive))
            *missing << t;
    }
    return true;
}

} // namespace db
