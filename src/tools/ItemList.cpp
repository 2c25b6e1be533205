#include "ItemList.h"

#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"

#include <QSet>

namespace tools {

ItemKey SplitItemKey(const QString &listKey)
{
    ItemKey result;
    for (const data::Category &c : data::categories()) {
        if (listKey.contains(c.key)) {
            QString rest = listKey;
            rest.remove(c.key);
            rest.remove(QStringLiteral("key"));
            result = {c.key, rest};
        }
    }
    return result;
}

QString generalNumber(double value)
{
    if (value == 0)
        return QStringLiteral("0"); // never "-0"
    return QString::number(value, 'g', 15);
}

ItemListModel::ItemListModel(QObject *parent)
    : QAbstractListModel(parent), m_icon(QStringLiteral(":/icons/listitem.png"))
{
}

void ItemListModel::setEntries(QVector<Entry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return e.text;
    case Qt::DecorationRole:
        return m_icon;
    case KeyRole:
        return e.key;
    case TagRole:
        return e.tag;
    default:
        return {};
    }
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("建筑物名称");
    return {};
}

ItemList::ItemList(Tags tags) : m_tags(tags) {}

ItemList::~ItemList() = default;

void ItemList::open(const QString &sql)
{
    close();
    if (clsCurrentDb *db = CurrentDb())
        m_rs = db->OpenRecordset(sql, adOpenKeyset, adLockOptimistic);
    ListViewLoad();
}

void ItemList::ListViewLoad()
{
    QVector<ItemListModel::Entry> entries;
    if (m_rs && m_rs->state() == Recordset::adStateOpen) {
        const int nameCol = m_rs->fieldIndex(QStringLiteral("ItemName"));
        const int ctlCol = m_rs->fieldIndex(QStringLiteral("CtlName"));
        const int topCol = m_rs->fieldIndex(QStringLiteral("Top"));
        const int leftCol = m_rs->fieldIndex(QStringLiteral("Left"));
        entries.reserve(m_rs->recordCount());
        QSet<QString> keys;
        keys.reserve(m_rs->recordCount());
        for (m_rs->moveFirst(); !m_rs->eof(); m_rs->moveNext()) {
            // A NULL name is no text the list can show: the row is skipped
            // (an empty name is listed).
            const QVariant name = m_rs->field(nameCol);
            if (name.isNull())
                continue;
            const QString key = QStringLiteral("key") + m_rs->field(ctlCol).toString();
            // Keys are unique within the list: a second row with the same
            // CtlName is skipped.
            if (keys.contains(key))
                continue;
            keys.insert(key);
            ItemListModel::Entry e{name.toString(), key, {}};
            if (m_tags == Tags::Position)
                e.tag = generalNumber(m_rs->field(topCol).toDouble()) + QLatin1Char('|') +
                        generalNumber(m_rs->field(leftCol).toDouble());
            entries.append(std::move(e));
        }
    }
    m_model.setEntries(std::move(entries));
}

void ItemList::filter(const QString &text)
{
    if (m_rs)
        m_rs->setFilter(QStringLiteral("ItemName"), text, Qt::CaseInsensitive);
    ListViewLoad();
}

void ItemList::close()
{
    if (m_rs && m_rs->state() != Recordset::adStateClosed)
        m_rs->close();
    m_rs.reset();
}

} // namespace tools
