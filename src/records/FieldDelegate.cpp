/*
 * Passes a bound box's text on to the model only after typing, since QLineEdit's setText clears
 * isModified again.
 */
#include "FieldDelegate.h"

#include <QLineEdit>

namespace records {

void FieldDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const auto *box = qobject_cast<const QLineEdit *>(editor);
    if (!box || !box->isEnabled() || !box->isModified())
        return;
    model->setData(index, box->text(), Qt::EditRole);
}

} // namespace records
