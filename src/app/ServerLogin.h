#pragma once
// The office's database server as the settings name it: SqlServer holds
// HOST[:PORT]/DATABASE and SqlUser the login name. The password is never
// read from or written to the settings: PostgreSQL's own password file
// gives it (~/.pgpass or PGPASSFILE, read by the server's client library),
// or, when the server asks for one and there is none, the user types it
// into a masked box and it is kept in memory only, for this run. A password
// the server refuses is asked for again, with the reason; after the third
// refusal, or on 取消, the program ends.
//
// SqlSslMode (disable, prefer, require, verify-ca, verify-full; empty:
// prefer) and SqlSslRootCert (the office's certificate authority, a PEM
// file) say how the connection uses TLS.

#include "db/Connection.h"

#include <QString>
#include <optional>

class QWidget;

namespace db {
struct Target;
}

namespace app {

struct ServerSettings
{
    QString server; // HOST[:PORT]/DATABASE, as written
    QString user;   // empty: the login name of this desktop
};

// The server named on the command line (app::startOptions()); else, unless
// the command line names a file, the server the settings name, when
// SqlServer is not empty.
std::optional<ServerSettings> configuredServer();

// What the program opens for the server of a connection text, with the
// password typed before in this run and the TLS settings. Nullopt, with the
// user told why, when the settings are not of the server form; the program
// is ending then.
std::optional<db::Target> serverTarget(const QString &connString, QWidget *owner = nullptr);

// How many refused passwords the program takes before it ends.
inline constexpr int kPasswordTries = 3;

// Asks the password of the target's login in a masked box, saying first
// why when the server refused the last one (`cause` WrongPassword); empty
// when the user cancels.
QString askServerPassword(const db::Target &target, db::Refusal cause = db::Refusal::None, QWidget *owner = nullptr);

// After the server refused a password: `refusals` counts them. Asks again
// unless that was the last try; the password typed, or empty when the
// program is ending (after a message, on the last refusal; at once, on
// 取消).
QString askPasswordAgain(const db::Target &target, const db::Opened &opened, int refusals, QWidget *owner = nullptr);

// What the user is told, in Chinese, when the server refused (the login,
// the password, the server not accepting connections or not answering, no
// city database there, the certificate, TLS). It ends with a line break:
// the server's own text follows on a line of its own where the caller
// shows it.
QString serverRefusal(const db::Target &target, const db::Opened &opened);

// The password that opened the server, kept for the rest of the run.
void keepServerPassword(const QString &connString, const QString &password);
// Forgets the passwords typed during this run (tests between cases).
void forgetServerPasswords();

} // namespace app
