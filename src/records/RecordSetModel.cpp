#include "RecordSetModel.h"

#include "data/SqlDialect.h"
#include "db/Connection.h"

#include <QSqlError>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

namespace records {

RecordSetModel::RecordSetModel(const QString &table, const QString &designedSelect, QSqlDatabase db, QObject *parent)
    : QSqlTableModel(parent, db), m_designedSelect(designedSelect), m_recordSource(designedSelect)
{
    // A changed row is written when the record set leaves it or when every
    // pending change is written at once; after a write only that row is read
    // again, so the rows and the position stay as they are.
    setEditStrategy(QSqlTableModel::OnRowChange);
    setTable(table);
}

QString RecordSetModel::selectStatement() const
{
    // The model narrows the statement itself only to read one row again by
    // its key, and that row must be found even when a rename took it out of
    // the record source's condition.
    if (!filter().isEmpty())
        return m_designedSelect + QStringLiteral(" where ") + filter();
    return m_recordSource;
}

bool RecordSetModel::select()
{
    m_read.clear();
    if (m_condition.isEmpty() || !filter().isEmpty())
        return QSqlTableModel::select();
    QSqlQuery q(database());
    const bool ok = q.prepare(m_designedSelect + QStringLiteral(" where ") + m_condition) && [&] {
        for (const QVariant &p : std::as_const(m_params))
            q.addBindValue(p);
        return q.exec();
    }();
    if (!ok) {
        setLastError(q.lastError());
        return false;
    }
    revertAll();
    QSqlQueryModel::setQuery(std::move(q));
    return !lastError().isValid();
}

bool RecordSetModel::open()
{
    m_deleted.clear();
    if (!select())
        return false;
    while (canFetchMore())
        fetchMore();
    return !lastError().isValid();
}

bool RecordSetModel::deleteRecord(int row)
{
    if (row < 0 || row >= rowCount() || m_deleted.contains(row))
        return false;
    if (!deleteRowFromTable(row))
        return false;
    revertRow(row);
    m_deleted.insert(row);
    Q_EMIT recordDeleted(row);
    return true;
}

void RecordSetModel::forgetRow(int row)
{
    if (row < 0 || row >= rowCount() || m_deleted.contains(row))
        return;
    revertRow(row);
    m_deleted.insert(row);
    Q_EMIT recordDeleted(row);
}

bool RecordSetModel::selectRow(int row)
{
    if (!QSqlTableModel::selectRow(row))
        return false;
    m_read.insert(row, QSqlTableModel::record(row));
    return true;
}

QSqlRecord RecordSetModel::readValues(int row) const
{
    if (const auto it = m_read.constFind(row); it != m_read.cend())
        return it.value();
    // As the statement read it, whatever is being edited.
    QSqlRecord values = QSqlQueryModel::record();
    for (int c = 0; c < values.count(); ++c)
        values.setValue(c, QSqlQueryModel::data(index(row, c), Qt::EditRole));
    return values;
}

bool RecordSetModel::updateRowInTable(int row, const QSqlRecord &values)
{
    m_conflict = Conflict::None;
    const QSqlIndex key = primaryKey();
    if (key.isEmpty())
        return QSqlTableModel::updateRowInTable(row, values);
    const data::SqlDialect &dialect = db::dialectOf(database());
    const QSqlRecord before = readValues(row);
    QStringList sets;
    QVariantList params;
    QSqlRecord after = before;
    for (int i = 0; i < values.count(); ++i) {
        if (!values.isGenerated(i))
            continue;
        sets << dialect.quoted(values.fieldName(i)) + QStringLiteral(" = ?");
        params << values.value(i);
        after.setValue(values.fieldName(i), values.value(i));
    }
    if (sets.isEmpty())
        return true;
    // Every column as it was read: a change of another clerk's in any of
    // them finds no row.
    QStringList same;
    for (int i = 0; i < before.count(); ++i) {
        same << dialect.sameValue(dialect.quoted(before.fieldName(i)), QStringLiteral("?"));
        params << before.value(i);
    }
    const QString table = dialect.quoted(tableName());
    QSqlQuery q(database());
    const bool ran = q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                   .arg(table, sets.join(QStringLiteral(", ")), same.join(QStringLiteral(" AND ")))) &&
                     [&] {
                         for (const QVariant &p : std::as_const(params))
                             q.addBindValue(p);
                         return q.exec();
                     }();
    if (!ran) {
        setLastError(q.lastError());
        return false;
    }
    if (q.numRowsAffected() > 0) {
        m_read.insert(row, after);
        return true;
    }
    QSqlQuery exists(database());
    const QString keyColumn = key.fieldName(0);
    exists.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(table, dialect.quoted(keyColumn)));
    exists.addBindValue(before.value(keyColumn));
    m_conflict = exists.exec() && exists.next() ? Conflict::Changed : Conflict::Deleted;
    setLastError(QSqlError(m_conflict == Conflict::Changed
                               ? QStringLiteral("这条记录在您读出之后已被其他用户修改, 窗口显示的是它现在的内容")
                               : QStringLiteral("这条记录已被其他用户删除"),
                           QString(), QSqlError::TransactionError));
    return false;
}

} // namespace records
