#pragma once
// The start-up question for a database file in the old Access format: the
// program's connection cannot open it, so the user is asked whether to
// convert it. Yes keeps the old file beside itself as "<name>.access" and
// puts the converted database in its place; No leaves everything as it was.

#include <QString>

namespace app {

// Does nothing unless the file at `path` is an Access-format database.
// Returns true when `path` now holds the converted database.
bool offerAccessConversion(const QString &path);

} // namespace app
