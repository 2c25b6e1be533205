#pragma once
// Making an empty city database file: the eleven tables and their indexes,
// in one transaction. Shared by cityinfo-initdb and the program's first start.

#include <QString>

namespace data {

// Creates the file at `path` with the empty city schema. Never touches an
// existing file: the name is claimed first, and a failed creation removes
// what it made. False, with a reason in `error`, when anything failed.
bool createEmptyDatabase(const QString &path, QString *error);

} // namespace data
