#pragma once
// The map's items: the one owner of every placed item's state (category,
// index, name, rectangle in twips, shown, blinking) and of each family's
// next palette index. It reads the items from tblMap at the start, stores a
// release, renames and removes items together with their category records,
// and drives the blinking of every item with one clock. Views hear of every
// change through its signals and change nothing themselves.

#include "map/MapItem.h"

#include "data/Catalogue.h"

#include <QHash>
#include <QPointF>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace map {

class MapHistory;

class MapModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBlinkInterval = 200; // ms, a full on-off cycle takes two

    explicit MapModel(QObject *parent = nullptr);
    ~MapModel() override;

    // Reads every row of tblMap and holds its item. Rows that name no item
    // the map can hold (no category, index 0, an index written otherwise
    // than the program writes it, the last index) stay in the table
    // untouched, with one line on stderr. False with the reason when the
    // table cannot be read; the model is empty then.
    bool LoadMapItems(QString *error);

    const MapItem *item(const ItemKey &key) const;
    // Every item, in CtlName order (category, then index).
    std::vector<ItemKey> keys() const;
    int count() const { return int(m_items.size()); }

    // The index the family's palette icon takes when it is pressed: the
    // highest index held + 1, or 1. Past the last index the family is full.
    int paletteIndex(int category) const { return m_next[size_t(category)]; }
    bool isFull(int category) const;
    // Where a family's palette icon stands, twips.
    static QRectF paletteRect(int category);

    // A press on the family's palette icon: a new item at the palette's
    // place, named after the category and the next index (酒店宾馆2 for
    // usrHotel1). Stored only on its release. Nullopt when the family is full.
    std::optional<ItemKey> placeFromPalette(int category);

    // Moves an item while it is dragged; nothing is stored.
    void moveItem(const ItemKey &key, const QPointF &topLeft);

    // A release: the item's row in tblMap and a record of its name in its
    // category table, in one transaction. False with the reason when the
    // database refused; neither half is stored then.
    bool SaveMapItem(const ItemKey &key, QString *error);

    // A write that belongs to a rename or a removal (the category record,
    // written through the record window on the program's connection).
    using RecordWrite = std::function<bool(QString *error)>;
    // Changed: the stored row is not what a step of the history expects
    // (another clerk has changed the item since).
    enum class Refused { Nothing, MapRow, Record, Changed };
    // Renames the item and its tblMap row and runs `writeRecord`, all in
    // one transaction: either all of it is stored or none, and the item
    // keeps its name then. `refused` says which write the database refused.
    bool renameItem(const ItemKey &key, const QString &name, const RecordWrite &writeRecord, QString *error,
                    Refused *refused = nullptr);
    // Deletes the item's tblMap row and runs `deleteRecord` in one
    // transaction; the item leaves the map only when both are done.
    bool removeItem(const ItemKey &key, const RecordWrite &deleteRecord, QString *error, Refused *refused = nullptr);

    // What an item's row in tblMap holds, as a step of the map's history
    // finds and leaves it: the name and the top-left corner, twips.
    struct StoredItem
    {
        QString name;
        QPointF topLeft;
    };
    // One step of the history, undone or done again, in one transaction:
    // the item's row must hold `expected` (nullopt: no row), else nothing is
    // written and `refused` says Changed; then the row is written as
    // `target` (nullopt: deleted) and `writeRecord` runs. The item in the
    // model follows (moved, renamed, put back or taken off the map) only
    // when all of it is stored.
    bool restoreItem(const ItemKey &key, const std::optional<StoredItem> &expected,
                     const std::optional<StoredItem> &target, const RecordWrite &writeRecord, QString *error,
                     Refused *refused = nullptr);

    // The layers: every item of a category is shown or hidden on the map
    // together (palette icons stay). A hidden item takes no press and is
    // not drawn; the finder still lists it.
    bool isCategoryShown(int category) const { return m_categoryShown[size_t(category)]; }
    void setCategoryShown(int category, bool shown);
    // Whether the map shows the item: its own state and its layer's.
    bool isShown(const MapItem &item) const { return item.shown && isCategoryShown(item.key.category); }

    // The undo and redo of the map's changes; lives as long as the model.
    MapHistory *history() const { return m_history; }

    // Starts (true) or stops the item's blinking; stopping changes no colour.
    void setBlinking(const ItemKey &key, bool on);
    void stopAllBlinking();
    // A press: the blinking stops and the rest colour shows.
    void pressed(const ItemKey &key);

Q_SIGNALS:
    // Everything was read again (LoadMapItems).
    void reset();
    void itemAdded(const map::ItemKey &key);
    // Place, name or colour changed; `before` is where it was.
    void itemChanged(const map::ItemKey &key, const QRectF &before);
    void itemRemoved(const map::ItemKey &key, const QRectF &rect);
    // The item was not blinking and now is: another window points it out.
    void blinkingStarted(const map::ItemKey &key);
    void categoryShownChanged(int category, bool shown);

private:
    MapItem *find(const ItemKey &key);
    void tick();
    void insert(MapItem item);
    // The item leaves the map (its rows are gone).
    void takeOff(const ItemKey &key);
    bool inTransaction(const std::function<bool(QString *why, Refused *refused)> &writes, QString *error,
                       Refused *refused);

    QHash<ItemKey, MapItem> m_items;
    std::array<int, data::kCategoryCount> m_next{};
    quint32 m_lastOrder = 0;
    QSet<ItemKey> m_blinking;
    QTimer m_clock;
    std::array<bool, data::kCategoryCount> m_categoryShown{};
    MapHistory *m_history = nullptr;
};

// Makes sure the category table holds a record whose name column equals the
// item name (inside the caller's transaction). False with the reason.
bool EnsureCategoryRecord(const QString &table, const QString &nameColumn, const QString &itemName, QString *error);

} // namespace map
