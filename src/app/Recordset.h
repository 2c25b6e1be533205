#pragma once
// A client-side result set: every row of the statement is fetched when it
// opens, so the row count is exact at once and moves and filters need no
// further queries. When the statement reads one table, rows can be changed
// and added; Update writes the current row to the database at once, finding
// it again by its key (SQLite's rowid on the file, the primary key on the
// server).

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <vector>

class Recordset
{
public:
    enum State { adStateClosed = 0, adStateOpen = 1 };

    explicit Recordset(QSqlDatabase db);

    // Runs the statement with its bound values and fetches every row.
    bool open(const QString &sql, const QVariantList &params = {});
    void close();
    int state() const { return m_open ? adStateOpen : adStateClosed; }

    // Rows visible under the current filter.
    int recordCount() const { return int(m_visible.size()); }
    bool eof() const;
    bool bof() const;
    // 1-based position of the current row among the visible ones; 0 when none.
    int absolutePosition() const;

    void moveFirst();
    void moveNext();
    void moveLast();

    QStringList fieldNames() const { return m_names; }
    // The position of a column, its name matched without regard to case; -1
    // when there is none.
    int fieldIndex(const QString &name) const;
    // Column names match without regard to case. Reading with no current
    // row, or an unknown column, gives an invalid value and sets the error.
    QVariant field(const QString &name) const;
    QVariant field(int position) const;
    bool setField(const QString &name, const QVariant &value);

    // Starts a new row at the end; Update inserts it.
    bool addNew();
    // Writes the current row's assigned fields to the database.
    bool update();

    // Keeps only the rows whose `column` contains `text`, taken literally.
    // A new filter replaces the old one; empty text shows every row.
    void setFilter(const QString &column, const QString &text, Qt::CaseSensitivity cs = Qt::CaseSensitive);

    QString lastError() const { return m_error; }

private:
    struct Row
    {
        QVector<QVariant> values;
        QVariantList key; // empty: not yet stored
        QVector<bool> changed;
    };
    const Row *current() const;
    Row *current();
    bool fail(const QString &why) const;
    bool fail(const QSqlError &error) const;

    QSqlDatabase m_db;
    bool m_open = false;
    QString m_table;    // the one table read, as the statement spells it, when rows can be written
    QStringList m_key;  // the columns that find a row again, as statements write them
    QStringList m_names;
    std::vector<Row> m_rows;
    std::vector<int> m_visible; // indexes into m_rows
    int m_pos = 0;              // index into m_visible; -1 before the first
    mutable QString m_error;
};
