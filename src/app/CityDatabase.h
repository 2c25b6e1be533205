#pragma once
// Opening the city database file: the connection text the program passes
// around, and the one way a connection to the file is made, shared by the
// program's connection and the record windows' own.

#include <QSqlDatabase>
#include <QString>

namespace app {

// "Provider=...;Data Source='<path>';..." with every apostrophe of the path
// doubled, so the whole path stays the value of Data Source.
QString buildConnString(const QString &databasePath);
// The path back out of a connection text; empty when it names none.
QString dataSourceOf(const QString &connString);

// Opens the existing city database at `path` for shared use under the
// connection name. Never creates a file and writes nothing to it: a file
// that is no database, or lacks one of the eleven tables, fails with the
// reason in `error`.
bool openCityDatabase(const QString &path, const QString &connectionName, QSqlDatabase *db, QString *error);

// Closes and forgets a connection made by openCityDatabase.
void closeCityDatabase(const QString &connectionName);

} // namespace app
