#pragma once
// The city database this start was asked for on the command line
// (`cityinfo FILE`, `cityinfo --server HOST[:PORT]/DATABASE --user NAME`).
// main() sets it once, before the start-up; the start-up consults it before
// the settings: a file takes the place of Data.mdb and DataBaseFilePath, a
// server the place of SqlServer and SqlUser. Neither is written to the
// settings, so the next start without arguments opens what it always did.

#include "app/ServerLogin.h"

#include <QString>
#include <optional>

namespace app {

struct StartOptions
{
    QString databaseFile;                 // absolute path; empty: none given
    std::optional<ServerSettings> server; // none given: the settings decide

    bool namesDatabase() const { return !databaseFile.isEmpty() || server.has_value(); }
};

void setStartOptions(const StartOptions &options);
const StartOptions &startOptions();

} // namespace app
