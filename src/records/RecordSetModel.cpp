/*
 * Reads a select whole into memory and keeps two copies of each row, stored and shown. open fills
 * both alike; setData changes only shown, isEdited compares the two, and setStored or revertRow
 * makes them equal again. Deleted rows are only marked by number, so row numbers hold until the
 * next open, which replaces rows and marks together. Nothing here writes to the table: the caller
 * does that and then reports the result through setStored or forgetRow.
 */
#include "RecordSetModel.h"

#include "db/Database.h"
#include "db/Session.h"

#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>

namespace records {

namespace {

struct ReadRows
{
    bool ok = false;
    QString why;
    QSqlRecord columns;
    std::vector<QSqlRecord> rows;
};

} // namespace

RecordSetModel::RecordSetModel(const QString &table, const QString &designedSelect, db::Database *database,
                               QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_designedSelect(designedSelect), m_recordSource(designedSelect),
      m_database(database)
{
}

void RecordSetModel::open(std::function<void(bool ok, const QString &why)> done)
{
    // With the condition "id = ?" and the parameter 5, the designed select runs with " where id =
    // ?" added and 5 bound. Without a condition the parameters are left out.
    const QString sql = m_condition.isEmpty() ? m_recordSource : m_designedSelect + QStringLiteral(" where ") + m_condition;
    const QVariantList params = m_condition.isEmpty() ? QVariantList() : m_params;
    // The statement and its values are copied into the job, so it touches no member of the model
    // while it runs.
    m_database->run<ReadRows>(
        this,
        [sql, params](db::Session &s) {
            ReadRows r;
            QSqlQuery q(s.connection());
            q.setForwardOnly(true);
            r.ok = q.prepare(sql);
            for (const QVariant &p : params)
                q.addBindValue(p);
            r.ok = r.ok && q.exec();
            if (r.ok) {
                r.columns = q.record();
                // A record set that stopped part-way would keep a statement
                // open on the shared file, and SQLite lets no other
                // connection write while one is open.
                while (q.next())
                    r.rows.push_back(q.record());
                // next() returns false at the end and on an error alike; lastError tells them
                // apart, so a partly read set is not taken for a whole one.
                r.ok = !q.lastError().isValid();
            }
            if (!r.ok) {
                s.failed(q, &r.why);
                r.rows.clear();
            }
            q.finish();
            return r;
        },
        [this, done = std::move(done)](ReadRows r) {
            beginResetModel();
            m_columns = r.columns;
            // Clearing the values keeps the field names, which makes this the blank record that
            // record() returns, also for a row out of range.
            for (int c = 0; c < m_columns.count(); ++c)
                m_columns.setValue(c, QVariant());
            m_rows.clear();
            m_rows.reserve(r.rows.size());
            for (QSqlRecord &row : r.rows)
                m_rows.push_back({row, row});
            // The marks are row numbers of the old set and would hide unrelated rows of the new
            // one.
            m_deleted.clear();
            endResetModel();
            if (done)
                done(r.ok, r.why);
        });
}

QSqlRecord RecordSetModel::record(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return m_columns;
    return m_rows[size_t(row)].shown;
}

bool RecordSetModel::isEdited(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_deleted.contains(row))
        return false;
    const Row &r = m_rows[size_t(row)];
    for (int c = 0; c < r.shown.count(); ++c) {
        if (r.shown.value(c) != r.stored.value(c))
            return true;
    }
    return false;
}

void RecordSetModel::setStored(int row, const QSqlRecord &values)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_rows[size_t(row)] = {values, values};
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void RecordSetModel::revertRow(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // The argument refers into the very row that setStored replaces; that works because a new Row
    // is built from it before the assignment.
    setStored(row, m_rows[size_t(row)].stored);
}

void RecordSetModel::forgetRow(int row)
{
    if (row < 0 || row >= int(m_rows.size()) || m_deleted.contains(row))
        return;
    // Reverting drops the pending text first. The row is then marked, not removed: after row 2 of
    // 5 goes, rowCount is still 5 and row 3 keeps its number. A second call for the same row
    // returns early, so recordDeleted is sent once.
    revertRow(row);
    m_deleted.insert(row);
    Q_EMIT recordDeleted(row);
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns.count();
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_rows[size_t(index.row())].shown.value(index.column());
}

bool RecordSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || m_deleted.contains(index.row()))
        return false;
    // stored stays untouched, so the record as read remains at hand for comparing and reverting.
    m_rows[size_t(index.row())].shown.setValue(index.column(), value);
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.count())
        return m_columns.fieldName(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

} // namespace records
