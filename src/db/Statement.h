#pragma once
// A statement run many times over, bound by position: on the file through
// SQLite's own API, where the driver's work for each run (its values as
// variants, the text converted for each bind, the columns described again)
// costs more than the statement itself when an import stores a million
// rows or the map reads all of its rows; on the server through the driver.
//
// Made on the database's thread and used there, with the connection's
// lifetime; failures come as the QSqlError the driver would give, so that
// db::describeFailure and the lock rules read them as ever.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringView>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class Statement
{
public:
    Statement(QSqlDatabase db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isPrepared() const { return m_prepared; }

    // Values for the positions 0, 1, ... of the next run.
    void bind(int at, QStringView text);
    void bind(int at, double value);
    void bind(int at, qint64 value);
    void bindNull(int at);

    // Runs it from the start with the values bound; false with error().
    bool exec();
    // The next row of a statement that gives rows; false at the end or on
    // a failure (error() tells which).
    bool next();
    qint64 int64At(int column) const;
    double doubleAt(int column) const;
    QString textAt(int column) const;
    bool isNullAt(int column) const;
    // What the last run changed, and the key it gave a new row (the file).
    int changes() const;
    qint64 lastInsertId() const;

    QSqlError error() const { return m_error; }

private:
    bool fail(int code);

    sqlite3 *m_connection = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    std::unique_ptr<QSqlQuery> m_query; // the server's
    bool m_prepared = false;
    bool m_row = false;  // the file: a row is there from the last step
    bool m_done = false; // the file: the run has no more rows
    int m_changes = 0;
    QSqlError m_error;
};

// What tells whether anything was written to the file since: the commits
// of the other connections (SQLite's data_version) and the rows this
// connection changed. Unknown (-1) on the server.
struct ChangeMark
{
    qint64 others = -1;
    qint64 own = -1;

    bool known() const { return others >= 0 && own >= 0; }
    bool operator==(const ChangeMark &o) const { return others == o.others && own == o.own; }
};
ChangeMark changeMark(const QSqlDatabase &db);

} // namespace db
