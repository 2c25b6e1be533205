#pragma once
// The office's database server as the settings name it: SqlServer holds
// HOST[:PORT]/DATABASE and SqlUser the login name. The password is never
// read from or written to the settings: PostgreSQL's own password file
// gives it (~/.pgpass or PGPASSFILE, read by the server's client library),
// or, when the server asks for one and there is none, the user types it
// into a masked box and it is kept in memory only, for this run.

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
// password typed before in this run. Nullopt, with the user told why, when
// the settings are not of the server form; the program is ending then.
std::optional<db::Target> serverTarget(const QString &connString, QWidget *owner = nullptr);

// Asks the password of the target's login in a masked box; empty when the
// user cancels.
QString askServerPassword(const db::Target &target, QWidget *owner = nullptr);

// What the user is told, in Chinese, when the server refused: the login,
// the server not accepting connections, the server not answering, no city
// database there. The server's own text follows it where the caller shows it.
QString serverRefusal(const db::Target &target, const db::Opened &opened);

// The password that opened the server, kept for the rest of the run.
void keepServerPassword(const QString &connString, const QString &password);
// Forgets the passwords typed during this run (tests between cases).
void forgetServerPasswords();

} // namespace app
