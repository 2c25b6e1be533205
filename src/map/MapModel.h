#pragma once
// The map's items: the one owner of every placed item's state (category,
// index, name, rectangle in twips, shown, blinking) and of each family's
// next palette index. It reads the items from tblMap at the start, stores a
// release, renames and removes items together with their category records,
// and drives the blinking of every item with one clock. Views hear of every
// change through its signals and change nothing themselves.
//
// Other clerks work on the same database. A new item claims its CtlName
// when it is first stored; a later write of an item touches its row only
// while the row is still the item's (see MapStore). Once watchChanges() is
// called the model also takes in what the others place, move, rename and
// delete, as it happens; an item the clerk holds (drags, or has its record
// window open for) takes those changes when it is let go.

#include "map/MapItem.h"
#include "map/MapStore.h"

#include "data/Catalogue.h"

#include <QHash>
#include <QPointF>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace map {

class MapFeed;
class MapHistory;

class MapModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBlinkInterval = 200; // ms, a full on-off cycle takes two
    // How often the model looks whether another clerk changed the file, ms.
    // (The server says so itself.)
    static constexpr int kPollInterval = 500;

    // Works on the program's connection, made on first use.
    explicit MapModel(QObject *parent = nullptr);
    // Works on `db`, a connection of its own.
    explicit MapModel(QSqlDatabase db, QObject *parent = nullptr);
    ~MapModel() override;

    QSqlDatabase connection() const;

    // From now on the model takes in the other clerks' changes: on the
    // file it looks every kPollInterval ms whether the file changed, and
    // then reads only the changed rows; the server announces them. Starts
    // with the next LoadMapItems when the items are not read yet.
    void watchChanges();
    // Reads now what the others changed since the model last looked.
    void pullChanges();
    // What the file's feed does every kPollInterval ms: when another
    // connection committed to the file since the last look, pullChanges().
    void lookForChanges();

    // An item the clerk has in hand outside a drag (its record window is
    // open): the others' changes to it wait until it is released (held
    // once per holder).
    void holdItem(const ItemKey &key);
    void releaseItem(const ItemKey &key);

    // Reads every row of tblMap and holds its item. Rows that name no item
    // the map can hold (no category, index 0, an index written otherwise
    // than the program writes it, the last index) stay in the table
    // untouched, with one line on stderr. False with the reason when the
    // table cannot be read; the model is empty then.
    bool LoadMapItems(QString *error);

    const MapItem *item(const ItemKey &key) const;
    // Every item, in CtlName order (category, then index).
    std::vector<ItemKey> keys() const;
    // Every item, in no order to rely on: cheaper than keys() for a pass
    // over all of them.
    template <typename Visit> void forEachItem(Visit &&visit) const
    {
        for (const MapItem &i : m_items)
            visit(i);
    }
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
    // A new item takes the next free index of its family when another
    // clerk stored its CtlName first (its caption stays): it is re-keyed,
    // and `storedAs` says under which key it is stored. An item another
    // clerk renamed takes the stored name; one whose row another clerk
    // deleted is not stored again: it leaves the map, and the reason says so.
    // `recordMade` says whether a new item's release made its category
    // record (there was none of its name).
    bool SaveMapItem(const ItemKey &key, QString *error, ItemKey *storedAs = nullptr, bool *recordMade = nullptr);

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
    // A new item took another index than it was placed with; its state
    // is as it was.
    void itemRekeyed(const map::ItemKey &from, const map::ItemKey &to);
    // The item was not blinking and now is: another window points it out.
    void blinkingStarted(const map::ItemKey &key);
    void categoryShownChanged(int category, bool shown);

private:
    friend class MapFeed;

    MapItem *find(const ItemKey &key);
    void tick();
    void insert(MapItem item);
    bool inTransaction(const std::function<bool(QString *why, Refused *refused)> &writes, QString *error,
                       Refused *refused);
    bool saveNew(const ItemKey &key, QString *error, ItemKey *storedAs, bool *recordMade);
    bool saveMoved(const ItemKey &key, QString *error);
    void rekey(const ItemKey &from, const ItemKey &to);
    void forget(const ItemKey &key);
    bool isHeld(const ItemKey &key) const;
    std::optional<qint64> stampOf(const ItemKey &key) const
    {
        const MapItem *i = item(key);
        return i ? i->stamp : std::nullopt;
    }
    bool busy() const;
    void applyRows(const std::vector<StoredRow> &rows, bool complete);
    void applyRow(const ItemKey &key, const StoredRow &row);
    void pullNamed(const QStringList &ctlNames);
    void pullLater(const QStringList &ctlNames);
    void pullPending();
    void startFeed();
    void wrote();

    QSqlDatabase m_db; // invalid: the program's connection
    MapStore m_store;
    QHash<ItemKey, MapItem> m_items;
    std::array<int, data::kCategoryCount> m_next{};
    quint32 m_lastOrder = 0;
    QSet<ItemKey> m_blinking;
    QTimer m_clock;

    // The items not stored yet (the stamps of the stored ones are theirs).
    QSet<ItemKey> m_unsaved;
    // Held: dragged (pressed until its release is stored), or by a record
    // window; the others' changes to them wait in m_deferred.
    QSet<ItemKey> m_dragged;
    QHash<ItemKey, int> m_holds;
    QSet<ItemKey> m_deferred;
    // The others' changes, read after the model's own write.
    QSet<QString> m_pendingNames;
    bool m_pendingPull = false;
    int m_writing = 0;
    qint64 m_lastSeq = 0;
    qint64 m_dataVersion = -1;
    bool m_sawExtras = false; // the extras were there when the rows were read
    bool m_read = false;      // the rows were read once
    bool m_watch = false;
    std::unique_ptr<MapFeed> m_feed;
    std::array<bool, data::kCategoryCount> m_categoryShown{};
    MapHistory *m_history = nullptr;
};

} // namespace map
