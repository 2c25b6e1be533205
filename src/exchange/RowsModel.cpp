/*
 * Feeds lists of texts to a Qt table view. setRows swaps the whole content inside a model reset,
 * after which the view asks for sizes and cells afresh. The header list alone fixes the column
 * count, whatever the length of a row.
 */
#include "RowsModel.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QTableView>

namespace exchange {

RowsModel::RowsModel(QStringList header, QObject *parent) : QAbstractTableModel(parent), m_header(std::move(header)) {}

void RowsModel::setRows(QList<QStringList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_header.size());
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_header.size())
        return {};
    // A row shorter than the header is allowed: value() gives an empty text for the cells it
    // lacks, where operator[] would read out of range.
    const QString value = m_rows[index.row()].value(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        // CR LF stands first so that a Windows line break becomes one space and not two.
        static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|\\r|\\n"));
        QString shown = value;
        return shown.replace(lineBreaks, QStringLiteral(" "));
    }
    case Qt::ToolTipRole:
        return value;
    default:
        return {};
    }
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_header.value(section);
    return section + 1;
}

QTableView *makeRowsView(QWidget *parent, RowsModel *model, const QString &objectName)
{
    auto *view = new QTableView(parent);
    view->setObjectName(objectName);
    // A view does not own its model, so the model has to be kept alive by its own parent or by the
    // caller.
    view->setModel(model);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
}

} // namespace exchange
