#pragma once
// The record set of a record window: the rows of its record source, read
// whole when it opens, edited in place and written back to the category
// table. The record source text runs exactly as it stands; the table's
// primary key finds a row again when it is written, re-read or deleted.
// A row is written only while it holds what the record set read of it:
// a record another clerk changed or deleted meanwhile is refused (see
// conflict()), never written over.

#include <QHash>
#include <QSet>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QString>
#include <QVariantList>

namespace records {

class RecordSetModel : public QSqlTableModel
{
    Q_OBJECT
public:
    // `designedSelect` is the window's select statement without a condition;
    // re-reading one row after a write puts the row's key after it.
    RecordSetModel(const QString &table, const QString &designedSelect, QSqlDatabase db, QObject *parent = nullptr);

    void setRecordSource(const QString &recordSource) { m_recordSource = recordSource; }
    QString recordSource() const { return m_recordSource; }
    // When set, the rows are read by the designed select narrowed by this
    // condition with its values bound, instead of the record source text.
    void setBoundCondition(const QString &condition, const QVariantList &params)
    {
        m_condition = condition;
        m_params = params;
    }

    bool select() override;

    // Runs the record source and reads every row. A record set that stopped
    // part-way would keep a statement open on the shared file, and SQLite
    // lets no other connection write while one is open.
    bool open();

    // Deletes the row's record from the table at once and forgets any
    // change pending on it. The row stays in the model, marked deleted.
    bool deleteRecord(int row);
    bool isDeleted(int row) const { return m_deleted.contains(row); }
    // A row another clerk deleted leaves the record set as a deleted one does.
    void forgetRow(int row);

    // Why the last write of a row was refused, when another clerk was the
    // cause: the record changed since it was read, or it is gone.
    enum class Conflict { None, Changed, Deleted };
    Conflict conflict() const { return m_conflict; }

    // Reads the row again; from then on its stored values are what it was read as.
    bool selectRow(int row) override;

Q_SIGNALS:
    void recordDeleted(int row);

protected:
    QString selectStatement() const override;
    bool updateRowInTable(int row, const QSqlRecord &values) override;

private:
    QSqlRecord readValues(int row) const;

    QString m_designedSelect;
    QString m_recordSource;
    QString m_condition;
    QVariantList m_params;
    QSet<int> m_deleted;
    QHash<int, QSqlRecord> m_read; // rows written or read again since the record set opened
    Conflict m_conflict = Conflict::None;
};

} // namespace records
