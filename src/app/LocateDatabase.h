#pragma once

#include <QString>

// The full path of an existing database file: the one named on the
// command line (app::startOptions()), else Data.mdb in the program's
// folder, else the stored DataBaseFilePath, else (on an installed program's
// first start, when the user agrees) a new empty Data.mdb in the program's
// folder, else what the user names when asked: typed (a path that names no
// file brings the prompt back saying so), chosen in a file dialog, or a new
// empty database made where the user chooses; stored once it names a file.
// Empty when the user gave up, in which case the program has been ended.
QString LocateDatabase();

namespace app {
// The text first proposed in the location prompt: an example network path.
QString exampleDatabasePath();
// Only a file passes: a folder or a path naming nothing fails.
bool fileExists(const QString &path);
// Trims the blanks (spaces) on both ends, as the prompt's answer is trimmed.
QString trimBlanks(const QString &text);
} // namespace app
