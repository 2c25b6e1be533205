#pragma once
// Opening the city database, a file or the office's database server: the
// connection text the program passes around, and the one way a connection
// is made from it, shared by the program's connection and the record
// windows' own.

#include "data/SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace app {

// "Provider=...;Data Source='<path>';..." with every apostrophe of the path
// doubled, so the whole path stays the value of Data Source.
QString buildConnString(const QString &databasePath);
// The path back out of a connection text; empty when it names none.
QString dataSourceOf(const QString &connString);

// "Provider=PostgreSQL;Server='<HOST[:PORT]/DATABASE>';User ID='<name>';",
// apostrophes doubled as in the file's text. It holds no password.
QString buildServerConnString(const QString &server, const QString &user);
// True when the connection text names a database server.
bool namesServer(const QString &connString);
// How statements are written for the engine the connection text names.
const data::SqlDialect &dialectOf(const QString &connString);
QString serverOf(const QString &connString);
QString userOf(const QString &connString);

// Opens a further connection from a connection text under the connection
// name: the file as openCityDatabase does, or the server with the login
// the program's own connection was made with. Asks nothing.
bool openCityConnection(const QString &connString, const QString &connectionName, QSqlDatabase *db, QString *error);

// Opens the existing city database at `path` for shared use under the
// connection name. Never creates a file and writes nothing to it: a file
// that is no database, or lacks one of the eleven tables, fails with the
// reason in `error`.
bool openCityDatabase(const QString &path, const QString &connectionName, QSqlDatabase *db, QString *error);

// Closes and forgets a connection made by openCityDatabase or
// openCityConnection.
void closeCityDatabase(const QString &connectionName);

// Starts a transaction that will write: the lock for writing is taken at
// once, waiting for another user's lock at most the busy timeout, so that
// a save either gets its lock or fails before it has done anything.
// False with the reason in `error` when the lock is not had.
bool beginWriteTransaction(QSqlDatabase &db, QSqlError *error);

// What a refused statement tells the user: the common causes named in
// Chinese words (the file locked by another user, read-only, the disk
// full, the file gone or replaced; on the server: the connection lost, no
// right, a lock), followed by the driver's own text.
QString describeFailure(const QSqlDatabase &db, const QSqlError &error);

} // namespace app
