#pragma once
// The list of placed buildings that the finder and the distance window
// share: a snapshot of tblMap, a filter that keeps the rows whose name
// contains the typed text taken literally, and a list model over the rows
// the filter keeps. Entries carry the list key "key" + CtlName and, for the
// distance window, their position tag "Top|Left".

#include "tools/ItemRows.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QString>
#include <memory>
#include <vector>

namespace db {
class Database;
}

namespace tools {

struct ItemKey
{
    QString category;  // the category key, empty when the list key names none
    QString indexText; // what is left of the list key
};

// The category and index text of a list key: keyusrHotel3 -> usrHotel, 3.
ItemKey SplitItemKey(const QString &listKey);

// The number in a general decimal form: at most 15 significant digits, no
// trailing zeros, no decimal point for whole numbers.
QString generalNumber(double value);

// Some rows of a snapshot, in the snapshot's order. Entries are made from
// the rows when the view asks for them, so a new set of rows costs no more
// than the list of their numbers.
class ItemListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole, TagRole };

    explicit ItemListModel(QObject *parent = nullptr);

    // Shows the rows of `rows` listed in `shown`; `rows` must outlive the
    // next call. `shown` gets back the list shown before, so that its memory
    // serves the next change.
    void show(const ItemRows *rows, RowList &shown);
    const RowList &shown() const { return m_shown; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const ItemRows *m_rows = nullptr;
    RowList m_shown;
    QIcon m_icon;
};

class ItemList
{
public:
    enum class Tags { None, Position };
    explicit ItemList(Tags tags);
    ~ItemList();

    ItemListModel *model() { return &m_model; }

    // Takes a new snapshot with the statement (ItemName, CtlName and, for
    // position tags, Top and Left) on the database's thread, replacing the
    // previous one and its filter; the list is refilled when it is read.
    void open(db::Database *database, const QString &sql);
    // Refills the list from the snapshot as it stands, filter included.
    void ListViewLoad();
    // Keeps the rows whose ItemName contains `text` (letter case aside), then
    // refills the list; empty text keeps every row.
    void filter(const QString &text);
    // Lets the snapshot go; the list is emptied.
    void close();

private:
    Tags m_tags;
    std::unique_ptr<ItemRows> m_rows;
    QString m_filter; // folded
    RowList m_spare; // the row list shown before the last change
    ItemListModel m_model;
};

} // namespace tools
