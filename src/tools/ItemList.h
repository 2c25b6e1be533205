#pragma once
// The list of placed buildings that the finder and the distance window
// share: a snapshot of tblMap in a record set, a filter that keeps the rows
// whose name contains the typed text taken literally, and a list model the
// window's list view shows. Entries carry the list key "key" + CtlName and,
// for the distance window, their position tag "Top|Left".

#include "app/Recordset.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QString>
#include <QVector>
#include <memory>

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

class ItemListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole, TagRole };
    struct Entry
    {
        QString text;
        QString key;
        QString tag;
    };

    explicit ItemListModel(QObject *parent = nullptr);

    void setEntries(QVector<Entry> entries);
    const QVector<Entry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVector<Entry> m_entries;
    QIcon m_icon;
};

class ItemList
{
public:
    enum class Tags { None, Position };
    explicit ItemList(Tags tags);
    ~ItemList();

    ItemListModel *model() { return &m_model; }

    // Opens a new record set over the statement, replacing the previous one
    // and its filter, then refills the list.
    void open(const QString &sql);
    // Refills the list from the record set as it stands, filter included.
    void ListViewLoad();
    // Keeps the rows whose ItemName contains `text` (letter case aside), then
    // refills the list.
    void filter(const QString &text);
    // Closes the record set if it is open.
    void close();

private:
    Tags m_tags;
    std::unique_ptr<Recordset> m_rs;
    ItemListModel m_model;
};

} // namespace tools
