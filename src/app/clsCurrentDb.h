#pragma once
// The program's single connection to the city database: the database
// server that the settings name, or else the database file located at the
// start (ConnString). Its statements run on the database's own thread
// (db::Database); this object is the thin face the program's routines
// know it by. When the connection cannot be made the program ends (for a
// file that is no city database, after writing the three Sql keys empty;
// the server's settings, the settings of a file another program holds
// locked, and a file named on the command line, which is reported, are
// kept).
//
// The program opens it at the start without waiting (openProgramDatabase):
// a file another program holds locked is a wait the splash shows, then a
// question (重试 / 退出). CurrentDb() made before that (the tests, the
// tools) opens it on first use and waits for the opening.

#include "app/Recordset.h"
#include "data/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace db {
class Database;
}

class QWidget;

// The encoding every caller passes: keyset cursor, optimistic locking.
inline constexpr int adOpenKeyset = 1;
inline constexpr int adLockOptimistic = 3;

class clsCurrentDb
{
public:
    // Over a database that is open already.
    explicit clsCurrentDb(std::unique_ptr<db::Database> database);
    ~clsCurrentDb();
    clsCurrentDb(const clsCurrentDb &) = delete;
    clsCurrentDb &operator=(const clsCurrentDb &) = delete;

    // The database's thread, where every statement runs.
    db::Database *database() const { return m_database.get(); }
    // How statements are written for the engine of the connection.
    const data::SqlDialect &dialect() const;

    // The result-set routines, for jobs on the database's thread (a job of
    // database()): they run on that thread's connection. Outside a job
    // they refuse, with the reason in lastError().
    //
    // Opens a result set positioned on its first row. Blanks around the
    // statement and every ";" in it are removed. Values typed by the user
    // travel in `params`, bound to the statement's "?" marks. A failure
    // leaves the result set closed with the reason in its lastError().
    std::unique_ptr<Recordset> OpenRecordset(const QString &strSql, int CursorType = adOpenKeyset,
                                             int LockType = adLockOptimistic, const QVariantList &params = {});
    // Runs a statement that returns no rows; false with lastError() set when
    // the database refuses it.
    bool ExeSql(const QString &strV, const QVariantList &params = {});
    QString lastError() const { return m_error; }

    // Makes the object as creation on first use does, waiting for the
    // opening; nullptr after the failure path ended the program.
    static std::unique_ptr<clsCurrentDb> create();

private:
    bool fail(const QString &why);
    QSqlDatabase jobConnection();

    std::unique_ptr<db::Database> m_database;
    QString m_error;
};

// The one connection object, created on first use; nullptr once creation
// failed (the program is ending then).
clsCurrentDb *CurrentDb();
// Closes the connection (end of the program; tests between cases).
void releaseCurrentDb();

// The connection text built when CurrentDb was created.
const QString &ConnString();

// The start of the program: locates the database (asking where the Parts
// ask), opens it without waiting for it, and calls `ready(true)` once
// CurrentDb() is open, or `ready(false)` when the program ends instead.
// `splash` shows the wait for another program's lock.
void openProgramDatabase(QWidget *splash, std::function<void(bool)> ready);
