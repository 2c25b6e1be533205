#include "RecordSetModel.h"

#include <QSqlError>
#include <QSqlQuery>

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

} // namespace records
