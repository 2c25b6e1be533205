/*
 * Lists the map's items by name, with a filter that works on a snapshot in memory. `open` reads
 * the rows in a database job, and its callback stores the snapshot and has ListViewLoad show it;
 * later filtering only picks row numbers from it and runs no query. The model holds a plain
 * pointer to the snapshot, so it must be detached before the snapshot is refilled or freed. Row
 * lists are swapped between the list and the model, which lets their memory be used again.
 */
#include "ItemList.h"

#include "db/Database.h"
#include "db/Session.h"
#include "data/Catalogue.h"

#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

namespace tools {

// Undoes the KeyRole text: "keyusrHotel3" loses "usrHotel" and then "key", leaving "3" as the
// index. The loop does not stop at a match, so the last category found in the text wins; without a
// match both parts are empty.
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
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads "0.3".
    return QString::number(value, 'g', 15);
}

ItemListModel::ItemListModel(QObject *parent)
    : QAbstractListModel(parent), m_icon(QStringLiteral(":/icons/listitem.png"))
{
}

void ItemListModel::show(const ItemRows *rows, RowList &shown)
{
    // Pointer and row list change together inside the reset, so a view does not see new row
    // numbers with the old snapshot. The caller gets the previous list back in `shown`.
    beginResetModel();
    m_rows = rows;
    m_shown.swap(shown);
    endResetModel();
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    if (!m_rows || !index.isValid() || size_t(index.row()) >= m_shown.size())
        return {};
    // A model row is a place in the filtered list; the snapshot's row number is stored there.
    const int row = m_shown[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return m_rows->name(row).toString();
    case Qt::DecorationRole:
        return m_icon;
    case KeyRole:
        return QString(QStringLiteral("key") + m_rows->ctlName(row).toString());
    case TagRole: {
        // Top comes first: 1200.5 and 300 give "1200.5|300". Rows loaded without positions give
        // empty text.
        if (!m_rows->hasPositions())
            return QString();
        const auto [top, left] = m_rows->position(row);
        return QString(generalNumber(top) + QLatin1Char('|') + generalNumber(left));
    }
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

void ItemList::open(db::Database *database, const QString &sql)
{
    m_filter.clear();
    m_spare.clear();
    // Detached first, because the job refills the old snapshot on the database's thread while
    // views may still ask for data.
    m_model.show(nullptr, m_spare);
    const bool positions = m_tags == Tags::Position;
    // The old snapshot's memory serves the new one.
    std::shared_ptr<ItemRows> rows(m_rows ? m_rows.release()
                                          : new ItemRows(positions ? ItemRows::Positions::Kept : ItemRows::Positions::None));
    rows->clear();
    // Until the callback runs m_rows is null, so the list stays empty. A filter typed meanwhile is
    // remembered and applied when the rows arrive.
    database->run<std::shared_ptr<ItemRows>>(
        &m_model,
        [rows, sql, positions](db::Session &s) {
            // The table's primary key on CtlName keeps the list keys apart:
            // no row needs to be compared with the others.
            ItemRows::Keys keys = ItemRows::Keys::MayRepeat;
            const QSqlIndex primary = s.connection().primaryIndex(QStringLiteral("tblMap"));
            // A primary key over several columns does not keep CtlName apart by itself, hence the
            // count of 1.
            if (primary.count() == 1 && primary.fieldName(0).compare(QStringLiteral("CtlName"), Qt::CaseInsensitive) == 0)
                keys = ItemRows::Keys::KeptApartByTheTable;
            // Read once and to the end, so no read lock outlives the
            // loading; a failure leaves the rows read up to it.
            QSqlQuery q(s.connection());
            q.setForwardOnly(true);
            if (q.exec(sql)) {
                const QSqlRecord columns = q.record(); // names match regardless of case
                const int name = columns.indexOf(QStringLiteral("ItemName"));
                const int ctl = columns.indexOf(QStringLiteral("CtlName"));
                const int top = columns.indexOf(QStringLiteral("Top"));
                const int left = columns.indexOf(QStringLiteral("Left"));
                while (q.next()) {
                    // A NULL name is no text the list can show: the row is
                    // skipped (an empty name is listed).
                    const QVariant itemName = q.value(name);
                    if (itemName.isNull())
                        continue;
                    if (positions)
                        rows->append(itemName.toString(), q.value(ctl).toString(), q.value(top).toDouble(),
                                     q.value(left).toDouble());
                    else
                        rows->append(itemName.toString(), q.value(ctl).toString());
                }
            }
            // Also reached when the query failed, so the callback still receives a finished
            // snapshot, if need be an empty one.
            rows->finish(keys);
            return rows;
        },
        [this](std::shared_ptr<ItemRows> read) {
            // A shared_ptr cannot give up its object, so the contents are moved into one that
            // m_rows owns alone.
            m_rows = std::make_unique<ItemRows>(std::move(*read));
            ListViewLoad();
        });
}

void ItemList::ListViewLoad()
{
    if (!m_rows)
        m_spare.clear();
    else if (m_filter.isEmpty())
        m_rows->all(m_spare);
    else
        m_rows->matching(m_filter, m_spare);
    m_model.show(m_rows.get(), m_spare);
}

void ItemList::filter(const QString &text)
{
    const QString folded = ItemRows::folded(text);
    // A text that holds the previous one keeps a part of what that kept:
    // only the rows shown need a look.
    const bool narrows = m_rows && !m_filter.isEmpty() && !folded.isEmpty() && folded.contains(m_filter);
    // After "ho", typing "hot" searches only the rows shown; going back to "ho" searches the whole
    // snapshot, since rows dropped before may match again.
    m_filter = folded;
    if (!narrows) {
        ListViewLoad();
        return;
    }
    // Reads the model's list and writes the spare one; they trade places only in `show`, so the
    // input is not overwritten during the search.
    m_rows->matching(m_filter, m_model.shown(), m_spare);
    m_model.show(m_rows.get(), m_spare);
}

void ItemList::close()
{
    m_filter.clear();
    if (!m_rows)
        return;
    RowList none;
    // The model lets go of the snapshot before it is freed below, and `none` takes its old row
    // list away with it.
    m_model.show(nullptr, none);
    m_spare = {};
    m_rows.reset();
}

} // namespace tools
