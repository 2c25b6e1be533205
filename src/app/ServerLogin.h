#pragma once
// The office's database server as the settings name it: SqlServer holds
// HOST[:PORT]/DATABASE and SqlUser the login name. The password is never
// read from or written to the settings: PostgreSQL's own password file
// gives it (~/.pgpass or PGPASSFILE, read by the server's client library),
// or, when the server asks for one and there is none, the user types it
// once per start into a masked box and it is kept in memory only.

#include <QSqlDatabase>
#include <QString>
#include <optional>

class QWidget;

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

enum class ServerLogin {
    Opened,
    Cancelled, // the user gave no password
    Failed,    // reported to the user
};

// Opens the program's connection to the server of the connection text:
// asks the password when the server wants one and the password file has
// none, and tells the user in Chinese why when the settings are not of the
// server form, the server cannot be reached, refuses the login or holds no
// city database. The settings are left as they are.
ServerLogin openServerLogin(const QString &connString, const QString &connectionName, QSqlDatabase *db,
                            QWidget *owner = nullptr);

// A further connection with the login that openServerLogin made (the
// record windows' own); asks nothing, reports nothing.
bool openServerDatabase(const QString &connString, const QString &connectionName, QSqlDatabase *db, QString *error);

// Forgets the passwords typed during this run (tests between cases).
void forgetServerPasswords();

} // namespace app
