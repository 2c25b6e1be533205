#pragma once
// A read-only table of texts for the windows of this folder: the import
// preview and the search results. Line breaks in a value show as spaces in
// the cell; the tooltip shows the value as it is.

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class QTableView;
class QWidget;

namespace exchange {

class RowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RowsModel(QStringList header, QObject *parent = nullptr);

    void setRows(QList<QStringList> rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_header;
    QList<QStringList> m_rows;
};

// A table view over the model that selects whole rows and edits nothing.
QTableView *makeRowsView(QWidget *parent, RowsModel *model, const QString &objectName);

} // namespace exchange
