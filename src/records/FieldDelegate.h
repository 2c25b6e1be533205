#pragma once
// Carries a bound text box's text into the record set only when the user
// changed it and may change it. Showing a value never writes it back, so a
// record that was only looked at stays as it is (an empty column stays
// empty, a number stays a number), and a disabled box changes nothing.

#include <QStyledItemDelegate>

namespace records {

class FieldDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

} // namespace records
