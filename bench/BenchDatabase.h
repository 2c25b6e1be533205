#pragma once
// The program's database in the benchmarks: its statements run on the
// database's own thread, so a floor that reads through the program's
// connection runs there too, and a write of the map is waited for.

#include "app/clsCurrentDb.h"
#include "db/Database.h"
#include "db/Reply.h"
#include "db/Session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlDatabase>
#include <cstdio>

namespace bench {

// Runs `work` with the program's connection on the database's thread and
// waits for it.
template <typename Work> void onProgramDatabase(Work &&work)
{
    db::Database *database = CurrentDb()->database();
    database->run(database, [&work](db::Session &s) { work(s.connection()); });
    database->finishAll();
}

// Lets the event loop run until the reply has come; false when it was refused.
inline bool waitFor(const db::ReplyPtr &reply)
{
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (!reply->ok())
        std::fprintf(stderr, "bench: refused: %s\n", qPrintable(reply->error()));
    return reply->ok();
}

} // namespace bench
