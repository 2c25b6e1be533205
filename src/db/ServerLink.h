#pragma once
// The program's connection to the office's database server, as the
// server's client library (libpq) makes it: with time limits, so that a
// server that stops answering is noticed instead of waited for, with TLS
// as the settings ask, and with the reasons of a refusal told apart by the
// codes the server and the client library give, not by their words (which
// come in the desktop's language).
//
// Qt's driver takes the client library's connection parameters as
// "key=value" pairs joined by ";" (setConnectOptions) and passes them on as
// written, each ";" made a blank: a value is therefore quoted the client
// library's way here, and one holding ";" cannot be passed at all.

#include "db/Connection.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace db {

// A connection attempt that has not succeeded within this gives up, s.
constexpr int kConnectTimeoutSeconds = 5;
// TCP notices a server that has gone (no answer to its probes, unacknowledged
// data) within this, ms: keepalives after 5 s idle, 3 probes 2 s apart, and
// data unacknowledged for 10 s.
constexpr int kDeadServerNoticedMs = 11000;

// The values SqlSslMode may take.
const QStringList &sslModes();

// Opens the program's connection to the server of `target` under the
// connection name: the settings are checked first, then the server is
// asked once by the client library itself (whose codes tell why it
// refuses), then the connection is made through Qt's driver with the same
// parameters. A refusal is Opened::Outcome::Refused or WrongPassword with
// its `cause`; `why` is the client library's or the server's own text.
Opened openServer(const Target &target, const QString &connectionName, QSqlDatabase *db);

// The connection options of Qt's driver for the target: the time limits,
// the keepalives and TLS. False, with the reason, when a setting cannot be
// passed on as it is written.
bool serverConnectOptions(const Target &target, QString *options, QString *why);

// The session of the program's connection, once it is open: no statement
// runs longer, and none waits for another user's lock longer, than
// `limitMs`. `writable` says whether the login may write the map (tblMap).
bool prepareSession(QSqlDatabase &db, int limitMs, bool *writable, QSqlError *error);

// What the client library last said of the connection (why it broke).
QString connectionMessage(const QSqlDatabase &db);

// The socket under the connection; -1 when there is none.
int serverSocket(const QSqlDatabase &db);

// From now on the client library's messages (and the system's) on the
// calling thread are the untranslated ones, whatever the desktop's
// language: the few that have no code are told apart by their words.
void useUntranslatedMessages();

} // namespace db
