#pragma once
// The rows of a record set that still exist: a record deleted from the
// table leaves the list at once, and the rows after it move up, without
// reading the record set again.

#include <QSortFilterProxyModel>

namespace records {

class RecordSetModel;

class LiveRecordsFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit LiveRecordsFilter(RecordSetModel *records, QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    RecordSetModel *m_records;
};

} // namespace records
