#pragma once
// The record set of a record window: the rows of its record source, read
// whole when it opens, edited in place and written back to the category
// table. The record source text runs exactly as it stands; the table's
// primary key finds a row again when it is written, re-read or deleted.

#include <QSet>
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

Q_SIGNALS:
    void recordDeleted(int row);

protected:
    QString selectStatement() const override;

private:
    QString m_designedSelect;
    QString m_recordSource;
    QString m_condition;
    QVariantList m_params;
    QSet<int> m_deleted;
};

} // namespace records
