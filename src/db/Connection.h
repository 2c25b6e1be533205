#pragma once
// Connections to the city database, a file or the office's database
// server, and what the program needs to know of a refused statement. This
// library is the one that speaks to the engines: Qt's SQL drivers and the
// client libraries under them.

#include "data/ServerAddress.h"
#include "data/SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <functional>

namespace db {

class Session;

// What a server answers that refuses a connection.
enum class ServerAnswer { Accepting, Rejecting, NoAnswer };

// How an opening of the city database ended.
struct Opened
{
    // WrongPassword: the server wants a password that was not given (or
    // was not the right one).
    enum class Outcome { Open, Locked, NotACityDatabase, Missing, Refused, WrongPassword };
    Outcome outcome = Outcome::Refused;
    QString why;
    // A server's state when it refused.
    ServerAnswer answer = ServerAnswer::Accepting;
    bool ok() const { return outcome == Outcome::Open; }
};

// How statements are written for the engine of an open (or configured)
// connection, by its driver.
const data::SqlDialect &dialectOf(const QSqlDatabase &db);

// The columns (as statements write them) that find a row of `table` again
// to write it back: SQLite's rowid on the file, the primary key on the
// server. `table` is spelled as the statement that read the row spells it.
// Empty when the rows of the table cannot be found again.
QStringList rowKey(const QSqlDatabase &db, const QString &table);

// Opens the existing city database at `path` for shared use under the
// connection name. Never creates a file and writes nothing to it: a file
// that is no database, or lacks one of the eleven tables, fails with the
// reason in `error`.
bool openCityDatabase(const QString &path, const QString &connectionName, QSqlDatabase *db, QString *error);
// The same, telling another program's lock from a file that is no city
// database; `waitHere` sets how the connection waits for another user's
// lock before anything is read.
Opened openCityFile(const QString &path, const QString &connectionName, QSqlDatabase *db,
                    const std::function<void(QSqlDatabase &)> &waitHere);
// From now on the connection waits for another user's lock as long as the
// session's running job may (its deadline), and not at all past it.
void waitUntilDeadline(QSqlDatabase &db, Session &session);
// True when the file the connection was opened on was deleted, or
// replaced by another file under its name, since.
bool fileReplaced(const QString &connectionName);

// Opens a connection to the server under the connection name, as `user`
// (empty: the login name of this desktop) with `password` (empty: the one
// of PostgreSQL's password file, ~/.pgpass or PGPASSFILE, when it holds
// one). On failure the connection name is free again and `error` says why.
bool openServerConnection(const data::ServerAddress &address, const QString &user, const QString &password,
                          const QString &connectionName, QSqlDatabase *db, QSqlError *error);

// Closes and forgets a connection made here.
void closeConnection(const QString &connectionName);

// The server's client library asked directly, for what the Qt driver does
// not tell: whether the server wants a password that nobody gave, and
// whether the server answers at all. Its messages come in the desktop's
// language, so their words cannot tell that.
bool serverWantsPassword(const data::ServerAddress &address, const QString &user);
ServerAnswer pingServer(const data::ServerAddress &address, const QString &user);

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

} // namespace db
