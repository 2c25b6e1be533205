#pragma once
// Opening the city database, a file or the office's database server: the
// connection text the program passes around, and the one way a connection
// is made from it, shared by the program's connection and the record
// windows' own.

#include "data/SqlDialect.h"

#include <QSqlDatabase>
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

} // namespace app
