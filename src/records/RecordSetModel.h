#pragma once
// The record set of a record window: the rows of its record source, read
// whole on the database's thread when it opens, edited in place and
// written back to the category table by the window's data control. The
// record source text runs exactly as it stands. A row keeps what was read
// of it (stored) besides what the boxes typed into it (shown), so that a
// write changes a record only while it still holds what was read: a record
// another clerk changed or deleted meanwhile is refused, never written over.

#include <QAbstractTableModel>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace db {
class Database;
}

namespace records {

class RecordSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // `designedSelect` is the window's select statement without a condition.
    RecordSetModel(const QString &table, const QString &designedSelect, db::Database *database,
                   QObject *parent = nullptr);

    void setRecordSource(const QString &recordSource) { m_recordSource = recordSource; }
    QString recordSource() const { return m_recordSource; }
    // When set, the rows are read by the designed select narrowed by this
    // condition with its values bound, instead of the record source text.
    void setBoundCondition(const QString &condition, const QVariantList &params)
    {
        m_condition = condition;
        m_params = params;
    }
    QString tableName() const { return m_table; }
    db::Database *database() const { return m_database; }

    // Runs the record source and reads every row, on the database's thread;
    // `done` says how it went (the rows are there when it is called).
    void open(std::function<void(bool ok, const QString &why)> done);

    // The columns, empty.
    QSqlRecord record() const { return m_columns; }
    // The row as it is shown (what was typed into it, else what was read).
    QSqlRecord record(int row) const;
    // The row as it was read, or last written.
    QSqlRecord storedRecord(int row) const { return m_rows[size_t(row)].stored; }
    bool isEdited(int row) const;
    // The row is stored as `values` now (written, or read again).
    void setStored(int row, const QSqlRecord &values);
    // What was typed into the row is dropped: it shows what is stored.
    void revertRow(int row);

    // The row's record is gone from the table (deleted here, or by another
    // clerk): it stays in the model, marked deleted, with nothing pending.
    void forgetRow(int row);
    bool isDeleted(int row) const { return m_deleted.contains(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void recordDeleted(int row);

private:
    struct Row
    {
        QSqlRecord stored;
        QSqlRecord shown;
    };

    QString m_table;
    QString m_designedSelect;
    QString m_recordSource;
    QString m_condition;
    QVariantList m_params;
    db::Database *m_database;
    QSqlRecord m_columns;
    std::vector<Row> m_rows;
    QSet<int> m_deleted;
};

} // namespace records
