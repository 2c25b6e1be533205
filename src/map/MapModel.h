#pragma once
// The map's items: the one owner of every placed item's state (category,
// index, name, rectangle in twips, shown, blinking) and of each family's
// next palette index. It reads the items from tblMap at the start, stores a
// release, renames and removes items together with their category records,
// and drives the blinking of every item with one clock. Views hear of every
// change through its signals and change nothing themselves.
//
// The model never waits for the database: every read and write is a job of
// its db::Database, answered later on the window's thread. A write is
// asked for at once and answered by an ItemReply; the writes of one item
// take their turns one after another, in the order they were asked for, so
// that each is made with what the one before it stored (the stamp, the
// index). What the map shows of an item is what the clerk did; once a
// write is answered it is what is stored: a refused new item leaves the
// map, a refused move puts the item back where it is stored.
//
// Other clerks work on the same database. A new item claims its CtlName
// when it is first stored; a later write of an item touches its row only
// while the row is still the item's (see MapStore). Once watchChanges() is
// called the model also takes in what the others place, move, rename and
// delete, as it happens; an item the clerk holds (drags, has its record
// window open for, or has a write of under way) takes those changes when
// it is let go.

#include "map/MapItem.h"
#include "map/MapStore.h"

#include "data/Catalogue.h"
#include "db/Reply.h"

#include <QHash>
#include <QPointF>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace db {
class Database;
class Session;
} // namespace db

namespace map {

class MapFeed;
class MapHistory;

// The answer to a write of an item.
class ItemReply : public db::Reply
{
    Q_OBJECT
public:
    // The key the item is stored under (a new item another clerk's row
    // pushed to the next index is stored under that one).
    ItemKey storedAs;
    // Whether a new item's release made its category record.
    bool recordMade = false;
};
using ItemReplyPtr = std::shared_ptr<ItemReply>;

class MapModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBlinkInterval = 200; // ms, a full on-off cycle takes two
    // How often the model looks whether another clerk changed the file, ms.
    // (The server says so itself.)
    static constexpr int kPollInterval = 500;

    explicit MapModel(db::Database *database, QObject *parent = nullptr);
    ~MapModel() override;

    db::Database *database() const { return m_database; }

    // From now on the model takes in the other clerks' changes: on the
    // file it looks every kPollInterval ms whether the file changed, and
    // then reads only the changed rows; the server announces them. Starts
    // with the next LoadMapItems when the items are not read yet.
    void watchChanges();
    // Reads now what the others changed since the model last looked
    // (Everything: every row, and what is no longer stored leaves the map).
    enum class Pull { Changed, Everything };
    void pullChanges(Pull pull = Pull::Changed);
    // Reads the rows of these CtlNames now, as the others' changes are
    // taken in: what this clerk stored without an item of the map (an
    // import) comes onto the map.
    void pullNamed(const QStringList &ctlNames);
    // What the file's feed does every kPollInterval ms: when another
    // connection committed to the file since the last look, the rows
    // changed since are read. Asks nothing while the last look is under way.
    void lookForChanges();

    // An item the clerk has in hand outside a drag (its record window is
    // open): the others' changes to it wait until it is released (held
    // once per holder).
    void holdItem(const ItemKey &key);
    void releaseItem(const ItemKey &key);

    // Reads every row of tblMap and holds its item, in the background:
    // reset() and then loaded() come when they are read. Rows that name no
    // item the map can hold (no category, index 0, an index written
    // otherwise than the program writes it, the last index) stay in the
    // table untouched, counted in one line on stderr. When the table
    // cannot be read the model is empty and loaded() says why.
    void LoadMapItems();
    bool isLoaded() const { return m_read; }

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
    // usrHotel1). Stored only on its release. Nullopt when the family is
    // full, and until the rows are read.
    std::optional<ItemKey> placeFromPalette(int category);

    // Moves an item while it is dragged; nothing is stored.
    void moveItem(const ItemKey &key, const QPointF &topLeft);

    // A release: the item's row in tblMap and a record of its name in its
    // category table, in one transaction; neither half is stored when it
    // is refused. A new item takes the next free index of its family when
    // another clerk stored its CtlName first (its caption stays): it is
    // re-keyed, and the reply's storedAs says under which key it is
    // stored. An item another clerk renamed takes the stored name; one
    // whose row another clerk deleted is not stored again: it leaves the
    // map, and the reply says so.
    ItemReplyPtr SaveMapItem(const ItemKey &key);

    // A write that belongs to a rename or a removal (the category record),
    // run on the database's thread in the transaction of the item's row.
    using RecordWrite = std::function<bool(db::Session &session, QString *why)>;
    // What refused a write (the reply's refusal()). Changed: the stored row
    // is not what a step of the history expects (another clerk has changed
    // the item since). Gone: the item is not on the map (any more).
    enum class Refused { Nothing, MapRow, Record, Changed, Gone };
    // Renames the item and its tblMap row and runs `writeRecord`, all in
    // one transaction: either all of it is stored or none, and the item
    // keeps its name then. No such item: only `writeRecord` runs.
    ItemReplyPtr renameItem(const ItemKey &key, const QString &name, const RecordWrite &writeRecord);
    // Deletes the item's tblMap row and runs `deleteRecord` in one
    // transaction; the item leaves the map only when both are done.
    ItemReplyPtr removeItem(const ItemKey &key, const RecordWrite &deleteRecord);

    // What an item's row in tblMap holds, as a step of the map's history
    // finds and leaves it: the name and the top-left corner, twips.
    struct StoredItem
    {
        QString name;
        QPointF topLeft;
    };
    // One step of the history, undone or done again, in one transaction:
    // the item's row must hold `expected` (nullopt: no row), else nothing is
    // written and the reply's refusal says Changed; then the row is written
    // as `target` (nullopt: deleted) and `writeRecord` runs. The item in the
    // model follows (moved, renamed, put back or taken off the map) only
    // when all of it is stored.
    ItemReplyPtr restoreItem(const ItemKey &key, const std::optional<StoredItem> &expected,
                             const std::optional<StoredItem> &target, const RecordWrite &writeRecord);

    // Writes of items asked for and not answered yet.
    int writesPending() const { return m_writesPending; }
    bool isWriting(const ItemKey &key) const { return m_writes.contains(key); }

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
    // LoadMapItems has read the rows (ok), or could not (the reason).
    void loaded(bool ok, const QString &why);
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
    // Another clerk emptied the whole map (every row of tblMap went at once).
    void emptiedByOthers();

private:
    friend class MapFeed;

    // One write of an item waiting for its turn: `start` asks for the job
    // with the item's state when its turn comes, under its key then.
    struct PendingWrite
    {
        std::function<void(const ItemKey &key)> start;
        ItemReplyPtr reply;
    };
    struct ItemWrites
    {
        bool running = false;
        std::deque<PendingWrite> waiting;
    };

    MapItem *find(const ItemKey &key);
    void tick();
    void insert(MapItem item);
    ItemReplyPtr queueWrite(const ItemKey &key, std::function<void(const ItemKey &, const ItemReplyPtr &)> start);
    void writeAnswered(const ItemKey &key);
    void startNew(const ItemKey &key, const ItemReplyPtr &reply);
    void startMove(const ItemKey &key, const ItemReplyPtr &reply);
    void rekey(const ItemKey &from, const ItemKey &to);
    void forget(const ItemKey &key);
    bool isHeld(const ItemKey &key) const;
    void letGo(const ItemKey &key);
    std::optional<qint64> stampOf(const ItemKey &key) const
    {
        const MapItem *i = item(key);
        return i ? i->stamp : std::nullopt;
    }
    void applyRows(const std::vector<StoredRow> &rows, bool complete);
    void applyRow(const ItemKey &key, const StoredRow &row);
    void pullLater(const QStringList &ctlNames);
    void pullPending();
    void startFeed();
    void showStored(const ItemKey &key);

    db::Database *m_database;
    QHash<ItemKey, MapItem> m_items;
    std::array<int, data::kCategoryCount> m_next{};
    quint32 m_lastOrder = 0;
    QSet<ItemKey> m_blinking;
    QTimer m_clock;

    // The items not stored yet (the stamps of the stored ones are theirs).
    QSet<ItemKey> m_unsaved;
    // Held: dragged (pressed until its release is answered), or by a
    // record window; the others' changes to them wait in m_deferred.
    QSet<ItemKey> m_dragged;
    QHash<ItemKey, int> m_holds;
    QSet<ItemKey> m_deferred;
    QHash<ItemKey, ItemWrites> m_writes;
    int m_writesPending = 0;
    // The others' changes to read once the look under way is answered.
    QSet<QString> m_pendingNames;
    bool m_pendingPull = false;
    bool m_pendingAll = false;
    bool m_looking = false; // a look at the others' changes is under way
    QString m_lastLookFailure;
    qint64 m_lastSeq = 0;
    qint64 m_dataVersion = -1;
    bool m_sawExtras = false; // the extras were there when the rows were read
    bool m_read = false;      // the rows were read once
    bool m_loading = false;
    bool m_watch = false;
    std::unique_ptr<MapFeed> m_feed;
    std::array<bool, data::kCategoryCount> m_categoryShown{};
    MapHistory *m_history = nullptr;
};

} // namespace map
