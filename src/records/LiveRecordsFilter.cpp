/*
 * Proxies the record set without its deleted rows.
 */
#include "LiveRecordsFilter.h"

#include "records/RecordSetModel.h"

namespace records {

LiveRecordsFilter::LiveRecordsFilter(RecordSetModel *records, QObject *parent)
    : QSortFilterProxyModel(parent), m_records(records)
{
    setSourceModel(records);
    // forgetRow sends dataChanged before it marks the row, so the filter needs this signal to see
    // the mark.
    connect(records, &RecordSetModel::recordDeleted, this, [this] { invalidateRowsFilter(); });
}

bool LiveRecordsFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return !m_records->isDeleted(sourceRow);
}

} // namespace records
