#pragma once
// The program's single connection to the city database, made on first use
// of CurrentDb(). Creating it opens the database server that the settings
// name, or else locates the database file, builds ConnString and opens the
// file; when that fails the program ends (for the file, after writing the
// three Sql keys empty; the server's settings are kept; a file named on the
// command line is reported and the settings are kept).

#include "app/Recordset.h"
#include "data/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <memory>

// The encoding every caller passes: keyset cursor, optimistic locking.
inline constexpr int adOpenKeyset = 1;
inline constexpr int adLockOptimistic = 3;

class clsCurrentDb
{
public:
    ~clsCurrentDb();
    clsCurrentDb(const clsCurrentDb &) = delete;
    clsCurrentDb &operator=(const clsCurrentDb &) = delete;

    // Opens a result set positioned on its first row. Blanks around the
    // statement and every ";" in it are removed. Values typed by the user
    // travel in `params`, bound to the statement's "?" marks. A failure
    // leaves the result set closed with the reason in its lastError().
    std::unique_ptr<Recordset> OpenRecordset(const QString &strSql, int CursorType = adOpenKeyset,
                                             int LockType = adLockOptimistic, const QVariantList &params = {});

    // Runs a statement that returns no rows; false with lastError() set when
    // the database refuses it.
    bool ExeSql(const QString &strV, const QVariantList &params = {});

    // Binds several writes into one: all of them take effect, or none.
    bool beginTransaction();
    bool commit();
    bool rollback();

    QString lastError() const { return m_error; }
    // A refused statement's error as the user is told it: the cause named
    // in Chinese words where it is a common one, then the driver's text.
    QString describe(const QSqlError &error) const;
    // Records the reason of a failed result-set operation, for the caller's caller.
    void reportError(const QString &why) { m_error = why; }
    QSqlDatabase connection() const { return m_db; }
    // How statements are written for the engine of the connection.
    const data::SqlDialect &dialect() const;

    // Makes the object as creation on first use does; nullptr after the
    // failure path ended the program.
    static std::unique_ptr<clsCurrentDb> create();

private:
    explicit clsCurrentDb(QSqlDatabase db);
    bool fail(const QSqlError &error);

    QSqlDatabase m_db;
    QString m_error;
};

// The one connection object, created on first use; nullptr once creation
// failed (the program is ending then).
clsCurrentDb *CurrentDb();
// Closes the connection (end of the program; tests between cases).
void releaseCurrentDb();

// The connection text built when CurrentDb was created.
const QString &ConnString();
