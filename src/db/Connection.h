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
#include <optional>

namespace db {

class Session;

// What to open: the file at `path`, or the database `server` as `user`.
// The server's connection uses TLS as `sslMode` says (disable, prefer,
// require, verify-ca, verify-full; empty: the client library's own
// default, prefer), checking the server's certificate against the
// certificate authority in `sslRootCert` (empty: the client library's
// default file, ~/.postgresql/root.crt).
struct Target
{
    QString path;
    std::optional<data::ServerAddress> server;
    QString user;
    QString password;
    QString sslMode;
    QString sslRootCert;
};

// Why the server did not let the program in.
enum class Refusal {
    None,
    NoAnswer,     // nothing answers at the address, or not in time
    NotAccepting, // the server answers but takes no connection now (starting, shutting down, full)
    Login,        // the login is not let in (no such database right, not allowed from here)
    NoDatabase,   // the server has no database of that name
    NoPassword,   // the server wants a password and none was given
    WrongPassword,
    Unverified,  // the server's certificate is not signed by the certificate authority
    WrongName,   // the certificate is for another server name
    NoAuthority, // the certificate authority's file is not there
    NoTls,       // the server offers no TLS, and the settings require it
    Setting,     // the settings cannot be passed on as they are written
};

// How an opening of the city database ended.
struct Opened
{
    // WrongPassword: the server wants a password that was not given (or
    // was not the right one; `cause` tells which).
    enum class Outcome { Open, Locked, NotACityDatabase, Missing, Refused, WrongPassword };
    Outcome outcome = Outcome::Refused;
    QString why;
    // What refused a connection to the server.
    Refusal cause = Refusal::None;
    // The login may read the tables but not write them.
    bool readOnly = false;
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
// one), with the time limits of ServerLink.h. On failure the connection
// name is free again and `error` says why. (For the tools; the program
// opens its connection with openServer, ServerLink.h.)
bool openServerConnection(const data::ServerAddress &address, const QString &user, const QString &password,
                          const QString &connectionName, QSqlDatabase *db, QSqlError *error);

// Closes and forgets a connection made here.
void closeConnection(const QString &connectionName);

// True when the server refused a statement because another user holds a
// lock it needs (NOWAIT, lock_timeout): trying again later may succeed.
bool isLockRefusal(const QSqlDatabase &db, const QSqlError &error);

// The server's announcements (LISTEN) that came meanwhile, read without
// waiting (also those the client library read along with the answer to a
// query: Qt's driver passes them on, QSqlDriver::notification, only when
// more data arrives on its socket). False when the connection is lost: the
// server closed it, or TCP found it dead.
bool passOnAnnouncements(const QSqlDatabase &db);

// What a refused statement tells the user: the common causes named in
// Chinese words (the file locked by another user, read-only, the disk
// full, the file gone or replaced), followed by the driver's own text. On
// the server there is always a Chinese summary (the connection lost, no
// right, a lock, a time limit, or that the server refused it), and the
// server's own text follows on a line of its own.
QString describeFailure(const QSqlDatabase &db, const QSqlError &error);

} // namespace db
