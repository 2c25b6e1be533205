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

// How long a write waits for another user's lock before it is refused:
// SQLite's busy timeout on the file, and the same on the server.
int busyTimeoutMs();

// A wait for another user's lock does not freeze the window: on the file
// SQLite's busy handler of every connection opened here, on the server the
// map's writes, which try again after a refusal, let the event loop run
// without the user's input (the window repaints, timers tick) until the
// busy timeout. Nothing may use a connection meanwhile: waitingForLock()
// is true then, and whatever runs from a timer leaves its work for later.
bool waitingForLock();
// Lets the window repaint for about `ms` milliseconds while waiting.
void letWindowPaint(int ms);
// True when the server refused a statement because another user holds a
// lock it needs (NOWAIT, lock_timeout): trying again later may succeed.
bool isLockRefusal(const QSqlDatabase &db, const QSqlError &error);

// The server's announcements (LISTEN) that the client library has read
// already, along with the answer to a query on the connection: Qt's driver
// passes them on (QSqlDriver::notification) only when more data arrives on
// its socket, so they are handed on here. Reads nothing from the server.
void passOnAnnouncements(const QSqlDatabase &db);

// What a refused statement tells the user: the common causes named in
// Chinese words (the file locked by another user, read-only, the disk
// full, the file gone or replaced; on the server: the connection lost, no
// right, a lock), followed by the driver's own text.
QString describeFailure(const QSqlDatabase &db, const QSqlError &error);

} // namespace app
