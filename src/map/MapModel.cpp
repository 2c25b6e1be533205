/*
 * Keeps the map's items in memory in step with the tblMap rows that several clerks change. Reads
 * and writes run as jobs on a database session; their results come back in small structs, which
 * the answering lambdas apply to the items and announce by signals. Writes of one item queue up in
 * m_writes, so that they never overlap. Looks at the others' changes run one at a time under
 * m_looking, and what is asked for meanwhile is kept pending. A row read for an item that is
 * dragged, held or being written is put off until letGo() asks for it again.
 */
#include "MapModel.h"

#include "data/MapItemId.h"
#include "db/Database.h"
#include "db/Session.h"
#include "map/MapFeed.h"
#include "map/MapHistory.h"

#include <algorithm>
#include <cstdio>

namespace map {

namespace {

void warn(const QString &what)
{
    std::fprintf(stderr, "cityinfo: %s\n", qPrintable(what));
}

// The item a tblMap row stands for, when the map can hold it: index 0 is
// the template's, and an item at the last index could have no palette icon
// after it.
std::optional<ItemKey> placeableKey(const QString &ctlName)
{
    const auto key = ItemKey::fromCtlName(ctlName);
    if (!key || key->index == 0 || key->index >= data::kMaxIndex)
        return std::nullopt;
    return key;
}

// An item's rectangle at a stored corner: the stored size gives way to the
// item's own layout.
QRectF itemRect(const QPointF &topLeft)
{
    return {topLeft, QSizeF(data::kItemWidth, data::kItemHeight)};
}

const QString kGone = QStringLiteral("这个建筑物已被其他用户从地图上删除, 它已从您的地图上移去");
const QString kNotOnMap = QStringLiteral("这个建筑物已不在地图上");

int code(MapModel::Refused refused)
{
    return int(refused);
}

// What the answers of the jobs carry back to the window's thread.
struct Loaded
{
    bool ok = false;
    QString why;
    std::vector<StoredRow> rows;
    MapStore::Moment moment;
};

// The index here is the one the row really got, which may differ from the one the item was placed
// under.
struct Claimed
{
    bool ok = false;
    QString why;
    int index = 0;
    qint64 stamp = 0;
    bool recordMade = false;
};

struct Moved
{
    bool ok = false;
    QString why;
    // Not a failure: `ok` stays true, and the answer takes the item off the map.
    bool gone = false;
    QString name;
};

struct Written
{
    bool ok = false;
    QString why;
    MapModel::Refused refused = MapModel::Refused::Nothing;
    // Filled by restoreRow() with the stamp of the row it found or made; a rename or a removal
    // leaves it empty.
    std::optional<qint64> stamp;
};

struct Looked
{
    bool ok = true;
    QString why;
    bool changed = false;  // rows were read
    bool complete = false; // every row (the extras were made since the last read)
    // Stays negative when no version was read, and the version known before is then kept.
    qint64 version = -1;
    qint64 lastSeq = 0;
    bool extras = false;
    std::vector<StoredRow> rows;
};

// A look at the others' changes does not wait for another program's lock:
// the next look comes soon enough.
constexpr int kLookWaitMs = 0;

// Knows a lock by the opening words of the error text, so the two must agree word for word. A lock
// is passed over in silence; other failures are warned of.
bool isLockText(const QString &why)
{
    return why.startsWith(QStringLiteral("数据库文件正被其他用户锁定"));
}

} // namespace

MapModel::MapModel(db::Database *database, QObject *parent) : QObject(parent), m_database(database)
{
    m_next.fill(1);
    m_categoryShown.fill(true);
    m_clock.setInterval(kBlinkInterval);
    connect(&m_clock, &QTimer::timeout, this, &MapModel::tick);
    // The history makes itself a child of this model, so it needs no delete here.
    m_history = new MapHistory(this);
}

MapModel::~MapModel() = default;

// The pointer leads into the hash: an insert or a removal can end it, so it must not be kept
// across one. The same holds for find().
const MapItem *MapModel::item(const ItemKey &key) const
{
    const auto it = m_items.constFind(key);
    return it == m_items.constEnd() ? nullptr : &it.value();
}

MapItem *MapModel::find(const ItemKey &key)
{
    const auto it = m_items.find(key);
    return it == m_items.end() ? nullptr : &it.value();
}

std::vector<ItemKey> MapModel::keys() const
{
    std::vector<ItemKey> all;
    all.reserve(size_t(m_items.size()));
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        all.push_back(it.key());
    // The hash has no fixed order; sorting gives the callers the same list for the same items.
    std::sort(all.begin(), all.end());
    return all;
}

bool MapModel::isFull(int category) const
{
    // An item at the last index could have no palette icon after it.
    return m_next[size_t(category)] >= data::kMaxIndex;
}

QRectF MapModel::paletteRect(int category)
{
    return {double(data::kPaletteLeft), double(data::categories()[size_t(category)].paletteTop), double(data::kItemWidth),
            double(data::kItemHeight)};
}

// Puts the item on top of the others and raises the next free index of its category past it. With
// 4 as the next index, inserting index 7 makes it 8, while inserting index 2 leaves it at 4.
void MapModel::insert(MapItem item)
{
    item.order = ++m_lastOrder;
    int &next = m_next[size_t(item.key.category)];
    next = std::max(next, item.key.index + 1);
    m_items.insert(item.key, std::move(item));
}

// Empties the map at once and fills it when the answer comes; until then m_read is false, which
// holds off placing and looks. m_writes stays, as the writes under way have yet to be answered.
void MapModel::LoadMapItems()
{
    m_items.clear();
    m_blinking.clear();
    m_clock.stop();
    m_next.fill(1);
    m_lastOrder = 0;
    m_unsaved.clear();
    m_dragged.clear();
    m_deferred.clear();
    m_pendingNames.clear();
    m_pendingPull = false;
    m_pendingAll = false;
    m_loading = true;
    m_read = false;
    // Listening first: what the others change while the rows are read is
    // announced after.
    if (m_watch)
        startFeed();
    m_database->run<Loaded>(
        this,
        [](db::Session &s) {
            Loaded l;
            l.rows.reserve(1024);
            l.ok = s.keep<MapStore>().readAll([&l](StoredRow &&row) { l.rows.push_back(std::move(row)); }, &l.moment,
                                             &l.why);
            if (!l.ok)
                l.rows.clear();
            return l;
        },
        [this](Loaded l) {
            m_loading = false;
            if (!l.ok) {
                Q_EMIT reset();
                Q_EMIT loaded(false, l.why);
                return;
            }
            // Later looks go on from the moment of this read: they ask only for rows changed after
            // lastSeq.
            m_lastSeq = l.moment.lastSeq;
            m_dataVersion = l.moment.dataVersion;
            m_sawExtras = l.moment.extras;
            m_read = true;
            std::vector<MapItem> items;
            items.reserve(l.rows.size());
            // Rows that name no item are told in one line, however many there are.
            qsizetype unplaced = 0;
            QStringList examples;
            for (StoredRow &row : l.rows) {
                const auto key = placeableKey(row.ctlName);
                if (!key) {
                    // The first three names serve as examples: of five such rows three are named,
                    // and an ellipsis stands for the others.
                    if (++unplaced <= 3)
                        examples << row.ctlName;
                    continue;
                }
                MapItem item{*key, std::move(row.name), itemRect(row.topLeft)};
                item.stamp = row.stamp;
                item.storedAt = row.topLeft;
                items.push_back(std::move(item));
            }
            l.rows = {};
            if (unplaced == 1)
                warn(QStringLiteral("tblMap row %1 names no map item; left as it is").arg(examples.first()));
            else if (unplaced > 1)
                warn(QStringLiteral("%1 tblMap rows name no map item (%2%3); left as they are")
                         .arg(unplaced)
                         .arg(examples.join(QStringLiteral(", ")),
                              unplaced > examples.size() ? QStringLiteral(", …") : QString()));
            // Stacked in order of category and index, whatever order the
            // rows come in, as the palette once placed them.
            std::sort(items.begin(), items.end(), [](const MapItem &a, const MapItem &b) { return a.key < b.key; });
            m_items.reserve(qsizetype(items.size()));
            for (MapItem &item : items)
                insert(std::move(item));
            Q_EMIT reset();
            Q_EMIT loaded(true, {});
            if (m_watch)
                startFeed();
        });
}

// The item is on the screen only, marked as unsaved and dragged, until SaveMapItem() stores it.
// Its index is provisional, since another clerk may store the same one first. The range of the
// category is tested before isFull(), which uses it as an array index.
std::optional<ItemKey> MapModel::placeFromPalette(int category)
{
    // Before the rows are read the next index of a family is not known.
    if (!m_read || category < 0 || category >= data::kCategoryCount || isFull(category))
        return std::nullopt;
    const ItemKey key{category, m_next[size_t(category)]};
    const data::Category &c = data::categories()[size_t(category)];
    // The number in the caption is one above the index: the item with index 1 is named with a 2.
    MapItem placed{key, c.caption + QString::number(key.index + 1), paletteRect(category)};
    placed.storedAt = placed.rect.topLeft();
    insert(std::move(placed));
    m_unsaved.insert(key);
    m_dragged.insert(key);
    Q_EMIT itemAdded(key);
    return key;
}

// Moves the item on the screen alone. storedAt keeps the old corner, so that a refused store can
// bring it back.
void MapModel::moveItem(const ItemKey &key, const QPointF &topLeft)
{
    MapItem *i = find(key);
    if (!i || i->rect.topLeft() == topLeft)
        return;
    const QRectF before = i->rect;
    i->rect.moveTopLeft(topLeft);
    Q_EMIT itemChanged(key, before);
}

// Starts the write at once when none of this item is under way, otherwise after those before it.
// `start` is handed the key the item has at its turn, as it may have been re-keyed while waiting.
// Each started write must end in writeAnswered(), or the ones behind it never run.
ItemReplyPtr MapModel::queueWrite(const ItemKey &key,
                                  std::function<void(const ItemKey &, const ItemReplyPtr &)> start)
{
    auto reply = std::make_shared<ItemReply>();
    reply->storedAs = key;
    ++m_writesPending;
    ItemWrites &writes = m_writes[key];
    PendingWrite write{[start = std::move(start), reply](const ItemKey &now) { start(now, reply); }, reply};
    if (writes.running) {
        writes.waiting.push_back(std::move(write));
    } else {
        // Set before the start, so that a write asked for from within it queues up.
        writes.running = true;
        write.start(key);
    }
    return reply;
}

// Ends the write under way and starts the next one. The key must be the item's present one,
// because rekey() moves the queue along with the item.
void MapModel::writeAnswered(const ItemKey &key)
{
    --m_writesPending;
    auto it = m_writes.find(key);
    if (it == m_writes.end())
        return;
    if (it->waiting.empty()) {
        // The queue goes before letGo(), which would otherwise still find the item held by it.
        m_writes.erase(it);
        letGo(key);
        return;
    }
    // Taken out before it is started or answered, since either may change m_writes and end the
    // iterator.
    PendingWrite next = std::move(it->waiting.front());
    it->waiting.pop_front();
    if (!item(key) && next.reply) {
        // Its item left the map meanwhile: what was to follow cannot.
        next.reply->finish(false, kNotOnMap, code(Refused::Gone));
        // Goes on through the queue in the same way, so that every write still waiting gets its
        // answer and is counted off.
        writeAnswered(key);
        return;
    }
    next.start(key);
}

void MapModel::letGo(const ItemKey &key)
{
    // What the others did to it meanwhile is read again, now that it is let go.
    if (!isHeld(key) && m_deferred.remove(key))
        pullLater({key.ctlName()});
}

ItemReplyPtr MapModel::SaveMapItem(const ItemKey &key)
{
    m_dragged.remove(key);
    // An item that left the map while it was in the clerk's hand has nothing to store, which
    // counts as done.
    if (!item(key)) {
        auto reply = std::make_shared<ItemReply>();
        reply->storedAs = key;
        reply->finish(true);
        return reply;
    }
    return queueWrite(key, [this](const ItemKey &now, const ItemReplyPtr &reply) {
        // Asked when the turn comes, not at the release: a second release that waited behind the
        // first store finds the item stored and becomes a move.
        if (m_unsaved.contains(now))
            startNew(now, reply);
        else
            startMove(now, reply);
    });
}

void MapModel::startNew(const ItemKey &key, const ItemReplyPtr &reply)
{
    const MapItem placed = *item(key);
    const int atLeast = m_next[size_t(key.category)];
    // Another clerk's row may re-key the item while the write is under way.
    auto where = std::make_shared<ItemKey>(key);
    // Both lambdas share `where`, so the answer finds the item under its present key: re-keyed
    // from index 4 to 5 meanwhile, it is looked up at 5. The reply is the context, so the
    // connection cannot outlive it.
    auto follow = connect(this, &MapModel::itemRekeyed, reply.get(), [where](const ItemKey &from, const ItemKey &to) {
        if (*where == from)
            *where = to;
    });
    m_database->run<Claimed>(
        this,
        [key, name = placed.name, rect = placed.rect, atLeast](db::Session &s) {
            MapStore &store = s.keep<MapStore>();
            Claimed c;
            // The record is tried only after the row was inserted; a failure of either fails the
            // whole write.
            c.ok = store.write(
                [&](QString *why) {
                    return store.insertNew(key.category, key.index, atLeast, name, rect, &c.index, &c.stamp, why) &&
                           store.ensureRecord(key.category, name, why, &c.recordMade);
                },
                &c.why);
            return c;
        },
        [this, reply, where, follow, storedAt = placed.rect.topLeft()](Claimed c) {
            disconnect(follow);
            const ItemKey now = *where;
            if (!c.ok) {
                // Not stored: the item the clerk placed is not on the map.
                forget(now);
                reply->finish(false, c.why, code(Refused::MapRow));
                writeAnswered(now);
                return;
            }
            ItemKey stored{now.category, c.index};
            // The row may have got another index than the item shows. An item at 4 whose row was
            // stored at 6 is moved to 6 with its waiting writes, and from here on the stored key
            // is used.
            if (item(now) && stored != now)
                rekey(now, stored);
            m_unsaved.remove(stored);
            if (MapItem *i = find(stored)) {
                i->stamp = c.stamp;
                // The corner that was written, not the present one: the clerk may have picked the
                // item up again since.
                i->storedAt = storedAt;
            }
            reply->storedAs = stored;
            reply->recordMade = c.recordMade;
            reply->finish(true);
            writeAnswered(stored);
        });
}

void MapModel::startMove(const ItemKey &key, const ItemReplyPtr &reply)
{
    const MapItem moved = *item(key);
    // Sent along so that a row made anew under the same CtlName is not taken for the one this item
    // was read from.
    const std::optional<qint64> stamp = moved.stamp;
    const bool withRecord = m_database->dialect().movesWithRecord();
    m_database->run<Moved>(
        this,
        [ctl = key.ctlName(), category = key.category, stamp, rect = moved.rect, withRecord](db::Session &s) {
            MapStore &store = s.keep<MapStore>();
            Moved m;
            if (withRecord) {
                // One statement moves the row and adds the record.
                m.ok = store.ensureExtras(&m.why) &&
                       store.retry([&](QString *why) { return store.moveRow(ctl, stamp, rect, category, &m.gone, &m.name, why); },
                                   &m.why);
            } else {
                // A row that is gone ends the write without an error and without a record being
                // added for it; the answer deals with `gone`.
                m.ok = store.write(
                    [&](QString *why) {
                        return store.moveRow(ctl, stamp, rect, category, &m.gone, &m.name, why) &&
                               (m.gone || store.ensureRecord(category, m.name, why));
                    },
                    &m.why);
            }
            return m;
        },
        [this, key, reply, storedAt = moved.rect.topLeft()](Moved m) {
            if (!m.ok) {
                showStored(key);
                reply->finish(false, m.why, code(Refused::MapRow));
                writeAnswered(key);
                return;
            }
            if (m.gone) {
                // Another clerk took it off the map (or made another item of
                // the same CtlName since): it is not brought back.
                forget(key);
                // Read again because the CtlName may by now belong to another clerk's new item,
                // which then appears.
                pullLater({key.ctlName()});
                reply->finish(false, kGone, code(Refused::Gone));
                writeAnswered(key);
                return;
            }
            if (MapItem *i = find(key)) {
                i->storedAt = storedAt;
                // Another clerk renamed it: the stored name stands.
                if (i->name != m.name) {
                    i->name = m.name;
                    Q_EMIT itemChanged(key, i->rect);
                }
            }
            reply->finish(true);
            writeAnswered(key);
        });
}

// Takes a refused move back on the screen. The signal carries the rectangle the item had before,
// as it does for other moves.
void MapModel::showStored(const ItemKey &key)
{
    MapItem *i = find(key);
    // Pressed again meanwhile: its next release is stored.
    if (!i || m_dragged.contains(key) || i->rect.topLeft() == i->storedAt)
        return;
    const QRectF before = i->rect;
    i->rect.moveTopLeft(i->storedAt);
    Q_EMIT itemChanged(key, before);
}

// Writes the name into the item's row and then lets `writeRecord` change the category record, both
// in one write. Without an item there is no row and no queue to wait in, so the record is written
// straight away.
ItemReplyPtr MapModel::renameItem(const ItemKey &key, const QString &name, const RecordWrite &writeRecord)
{
    if (!item(key)) {
        // No item: the record alone.
        auto reply = std::make_shared<ItemReply>();
        reply->storedAs = key;
        m_database->run<Written>(
            this,
            [writeRecord](db::Session &s) {
                Written w;
                w.ok = s.write([&](QString *why) { return writeRecord(s, why); }, &w.why);
                w.refused = w.ok ? Refused::Nothing : Refused::Record;
                return w;
            },
            [reply](Written w) { reply->finish(w.ok, w.why, code(w.refused)); });
        return reply;
    }
    return queueWrite(key, [this, name, writeRecord](const ItemKey &now, const ItemReplyPtr &reply) {
        const QString ctl = now.ctlName();
        m_database->run<Written>(
            this,
            [ctl, stamp = stampOf(now), name, writeRecord](db::Session &s) {
                MapStore &store = s.keep<MapStore>();
                Written w;
                w.ok = store.write(
                    [&](QString *why) {
                        // Set before each half, so that after a failure it names the half that was
                        // under way: MapRow for the row, Record once writeRecord() has been
                        // called.
                        w.refused = Refused::MapRow;
                        bool matched = false;
                        // A row another clerk deleted (or made anew) is not
                        // renamed: the record is, and the item follows what
                        // happened to its row.
                        if (!(store.lockRow(ctl, why) && store.renameRow(ctl, stamp, name, &matched, why)))
                            return false;
                        w.refused = Refused::Record;
                        return writeRecord(s, why);
                    },
                    &w.why);
                if (w.ok)
                    w.refused = Refused::Nothing;
                return w;
            },
            [this, now, name, reply](Written w) {
                MapItem *i = find(now);
                // The caption changes only now that the name is stored, so a refused rename has
                // nothing to take back on the screen.
                if (w.ok && i && i->name != name) {
                    i->name = name;
                    Q_EMIT itemChanged(now, i->rect);
                }
                reply->finish(w.ok, w.why, code(w.refused));
                writeAnswered(now);
            });
    });
}

// The item stays on the map until the database has answered. With no write under way the job runs
// even for a key that has no item, and forget() then does nothing.
ItemReplyPtr MapModel::removeItem(const ItemKey &key, const RecordWrite &deleteRecord)
{
    return queueWrite(key, [this, deleteRecord](const ItemKey &now, const ItemReplyPtr &reply) {
        m_database->run<Written>(
            this,
            [ctl = now.ctlName(), stamp = stampOf(now), deleteRecord](db::Session &s) {
                MapStore &store = s.keep<MapStore>();
                Written w;
                w.ok = store.write(
                    [&](QString *why) {
                        w.refused = Refused::MapRow;
                        // Not looked at afterwards: only an error of the store keeps the record
                        // from being deleted.
                        bool matched = false;
                        if (!(store.lockRow(ctl, why) && store.removeRow(ctl, stamp, &matched, why)))
                            return false;
                        w.refused = Refused::Record;
                        return deleteRecord(s, why);
                    },
                    &w.why);
                if (w.ok)
                    w.refused = Refused::Nothing;
                return w;
            },
            [this, now, reply](Written w) {
                if (w.ok)
                    forget(now);
                reply->finish(w.ok, w.why, code(w.refused));
                writeAnswered(now);
            });
    });
}

namespace {

// No row equals no row, so a step that expects the item to be absent passes only while it is. An x
// of 100.1 read back from the table differs from the double 100.1, but as floats the two are
// equal.
bool sameStored(const std::optional<MapModel::StoredItem> &stored, const std::optional<MapModel::StoredItem> &expected)
{
    if (!stored || !expected)
        return !stored && !expected;
    // The table keeps single-precision numbers.
    return stored->name == expected->name && float(stored->topLeft.x()) == float(expected->topLeft.x()) &&
           float(stored->topLeft.y()) == float(expected->topLeft.y());
}

// A step of the history on the database's thread (see restoreItem).
Written restoreRow(db::Session &s, const ItemKey &key, const std::optional<MapModel::StoredItem> &expected,
                   const std::optional<MapModel::StoredItem> &target, const MapModel::RecordWrite &writeRecord)
{
    using Refused = MapModel::Refused;
    MapStore &store = s.keep<MapStore>();
    const QString ctl = key.ctlName();
    Written w;
    w.ok = store.write(
        [&](QString *why) {
            w.refused = Refused::MapRow;
            std::vector<StoredRow> rows;
            // Locked before it is read, since the comparison below is worth something only if the
            // row cannot change before it is written.
            if (!store.lockRow(ctl, why) || !store.readNamed({ctl}, &rows, why))
                return false;
            std::optional<MapModel::StoredItem> stored;
            for (const StoredRow &row : rows) {
                if (row.exists) {
                    stored = MapModel::StoredItem{row.name, row.topLeft};
                    w.stamp = row.stamp;
                }
            }
            // Returning false ends the write, and Changed makes the history take the step off its
            // stack instead of keeping it for another try.
            const auto changed = [&] {
                w.refused = Refused::Changed;
                *why = QStringLiteral("地图上的这个建筑物已经被改动过");
                return false;
            };
            if (!sameStored(stored, expected))
                return changed();
            // Starts as true, so that the cases which neither update nor remove a row pass the
            // check below.
            bool matched = true;
            // With a target and a row, the row is rewritten; with a target alone, it is inserted;
            // with a row alone, it is removed; with neither, only the record is written.
            if (target && stored) {
                if (!store.writeRow(ctl, w.stamp, target->name, target->topLeft, &matched, why))
                    return false;
            } else if (target) {
                // Put back under its own CtlName; another clerk may have
                // claimed it in the meantime.
                int index = key.index;
                qint64 made = 0;
                if (!store.insertNew(key.category, key.index, key.index, target->name, itemRect(target->topLeft), &index,
                                     &made, why))
                    return false;
                // Another index means that the CtlName is taken. The step is refused then, rather
                // than putting the item back under a different name.
                if (index != key.index)
                    return changed();
                w.stamp = made;
            } else if (stored && !store.removeRow(ctl, w.stamp, &matched, why)) {
                return false;
            }
            if (!matched)
                return changed();
            w.refused = Refused::Record;
            return writeRecord(s, why);
        },
        &w.why);
    if (w.ok)
        w.refused = Refused::Nothing;
    return w;
}

} // namespace

// Takes an item from `expected` to `target`, where nullopt stands for an item that is not on the
// map; so one method puts back, changes and takes away. Nothing is written unless the row still
// matches `expected`.
ItemReplyPtr MapModel::restoreItem(const ItemKey &key, const std::optional<StoredItem> &expected,
                                   const std::optional<StoredItem> &target, const RecordWrite &writeRecord)
{
    return queueWrite(key, [this, expected, target, writeRecord](const ItemKey &now, const ItemReplyPtr &reply) {
        m_database->run<Written>(
            this, [now, expected, target, writeRecord](db::Session &s) { return restoreRow(s, now, expected, target, writeRecord); },
            [this, now, target, reply](Written w) {
                if (w.ok) {
                    MapItem *i = find(now);
                    if (!target) {
                        forget(now);
                    } else if (i) {
                        const QRectF before = i->rect;
                        i->stamp = w.stamp;
                        i->name = target->name;
                        i->rect = itemRect(target->topLeft);
                        i->storedAt = target->topLeft;
                        Q_EMIT itemChanged(now, before);
                    } else {
                        // An item put back is a new one to the map: it lies on top of the others
                        // and does not blink.
                        MapItem back{now, target->name, itemRect(target->topLeft)};
                        back.stamp = w.stamp;
                        back.storedAt = target->topLeft;
                        insert(std::move(back));
                        Q_EMIT itemAdded(now);
                    }
                }
                reply->finish(w.ok, w.why, code(w.refused));
                writeAnswered(now);
            });
    });
}

// Clears the item from the sets that speak of it before the signal goes out, so listeners see the
// map without it. m_holds and m_writes stay, since releaseItem() and writeAnswered() are still to
// come for the key.
void MapModel::forget(const ItemKey &key)
{
    const MapItem *i = item(key);
    if (!i)
        return;
    // Copied, because removing the item ends the pointer and the signal needs the rectangle.
    const QRectF rect = i->rect;
    m_blinking.remove(key);
    if (m_blinking.isEmpty())
        m_clock.stop();
    m_items.remove(key);
    m_unsaved.remove(key);
    m_dragged.remove(key);
    m_deferred.remove(key);
    Q_EMIT itemRemoved(key, rect);
}

// Moves an item and what hangs on its key to a new key, which must be free. It does not go through
// insert(), so the item keeps its place in the stacking, and the next index is raised here
// instead.
void MapModel::rekey(const ItemKey &from, const ItemKey &to)
{
    MapItem moved = m_items.take(from);
    moved.key = to;
    m_items.insert(to, std::move(moved));
    auto carry = [&](QSet<ItemKey> &set) {
        if (set.remove(from))
            set.insert(to);
    };
    carry(m_unsaved);
    carry(m_dragged);
    carry(m_blinking);
    if (m_holds.contains(from))
        m_holds.insert(to, m_holds.take(from));
    // A write under way is answered under the new key and must find its queue there.
    if (m_writes.contains(from))
        m_writes.insert(to, m_writes.take(from));
    // What was held back for the old CtlName is another clerk's row.
    if (m_deferred.remove(from))
        pullLater({from.ctlName()});
    int &next = m_next[size_t(to.category)];
    next = std::max(next, to.index + 1);
    Q_EMIT itemRekeyed(from, to);
}

// Holds are counted: an item held twice is let go at the second release.
void MapModel::holdItem(const ItemKey &key)
{
    ++m_holds[key];
}

// A key that is not held is passed over. After the last release the item may still be dragged or
// written, so letGo() asks isHeld() again.
void MapModel::releaseItem(const ItemKey &key)
{
    auto it = m_holds.find(key);
    if (it == m_holds.end())
        return;
    if (--it.value() > 0)
        return;
    m_holds.erase(it);
    letGo(key);
}

// While one of the three applies, applyRow() puts off what the others did to the item, so that it
// does not change under the clerk's hand or under a write without an answer.
bool MapModel::isHeld(const ItemKey &key) const
{
    return m_dragged.contains(key) || m_holds.contains(key) || m_writes.contains(key);
}

void MapModel::watchChanges()
{
    m_watch = true;
    // Before the first read the feed starts with it.
    if (m_read)
        startFeed();
}

// Called from several places; only the first call makes the feed, so changes are not heard twice.
void MapModel::startFeed()
{
    if (!m_feed)
        m_feed = std::make_unique<MapFeed>(this);
}

// Reads what the others changed. On a file an unchanged data version ends the look early.
// Otherwise the rows changed since m_lastSeq are read, or every row when that was asked for or
// when the last read found no extras.
void MapModel::pullChanges(Pull pull)
{
    // Kept in a member, so that the wish outlasts a look that is under way or a first read that is
    // not finished.
    if (pull == Pull::Everything)
        m_pendingAll = true;
    if (!m_read) {
        // A first read that failed (the connection broke under it) is made again.
        if (!m_loading && m_pendingAll)
            LoadMapItems();
        return;
    }
    if (m_looking) {
        m_pendingPull = true;
        return;
    }
    m_pendingPull = false;
    m_looking = true;
    // Every row once more, as a file read before its extras is read.
    const bool sawExtras = m_sawExtras && !m_pendingAll;
    m_pendingAll = false;
    const qint64 lastSeq = m_lastSeq;
    // The -2 tells the job to leave out the version check, since the server announces its changes.
    const qint64 knownVersion = m_database->dialect().isServer() ? -2 : m_dataVersion;
    m_database->run<Looked>(
        this,
        [sawExtras, lastSeq, knownVersion](db::Session &s) {
            MapStore &store = s.keep<MapStore>();
            Looked l;
            if (knownVersion != -2) {
                // A negative version never counts as unchanged, so the rows are read in that case.
                l.version = store.dataVersion();
                // Whatever happened before the first look is read at the first look.
                if (l.version >= 0 && l.version == knownVersion)
                    return l;
            }
            l.ok = store.hasExtras(&l.why);
            l.changed = true;
            if (l.ok && !sawExtras) {
                // A file read before it had the extras: every row, until it
                // has them, and from then on only the changed ones.
                MapStore::Moment read;
                l.ok = store.readAll([&l](StoredRow &&row) { l.rows.push_back(std::move(row)); }, &read, &l.why);
                l.lastSeq = read.lastSeq;
                l.extras = read.extras;
                l.complete = true;
            } else if (l.ok) {
                l.ok = store.readChangedSince(lastSeq, &l.rows, &l.why);
                l.extras = true;
                // Starts from the known number, so that a look without rows does not set it back:
                // from 40, rows with 42 and 41 give 42, and no rows give 40.
                l.lastSeq = lastSeq;
                for (const StoredRow &row : l.rows)
                    l.lastSeq = std::max(l.lastSeq, row.seq);
            }
            return l;
        },
        [this](Looked l) {
            // Cleared first, because pullPending() below starts nothing while a look is under way.
            m_looking = false;
            if (!l.ok) {
                // Another program's lock: the next look reads it. Anything
                // else is said once, not at every look.
                if (!isLockText(l.why) && l.why != m_lastLookFailure)
                    warn(QStringLiteral("the other clerks' changes could not be read: %1").arg(l.why));
                m_lastLookFailure = l.why;
            } else {
                m_lastLookFailure.clear();
                // Taken over only when the look succeeded. After a failure the old version stands,
                // so the next look sees a difference and reads again.
                if (l.version >= 0)
                    m_dataVersion = l.version;
                if (l.changed) {
                    m_lastSeq = l.lastSeq;
                    m_sawExtras = l.extras;
                    applyRows(l.rows, l.complete);
                }
            }
            if (m_pendingPull || !m_pendingNames.isEmpty())
                pullPending();
        },
        kLookWaitMs);
}

// What the timer calls. Unlike pullChanges() it leaves nothing pending during a look, as the next
// tick comes anyway.
void MapModel::lookForChanges()
{
    if (!m_read || m_looking)
        return;
    pullChanges();
}

// Reads the named rows whatever their number in the sequence, and so leaves m_lastSeq as it is.
// Names that come during a look gather in a set, where one told twice is read once.
void MapModel::pullNamed(const QStringList &ctlNames)
{
    if (m_looking) {
        m_pendingNames.unite(QSet<QString>(ctlNames.cbegin(), ctlNames.cend()));
        return;
    }
    m_looking = true;
    m_database->run<Looked>(
        this,
        [ctlNames](db::Session &s) {
            Looked l;
            l.changed = true;
            l.ok = s.keep<MapStore>().readNamed(ctlNames, &l.rows, &l.why);
            return l;
        },
        [this](Looked l) {
            m_looking = false;
            if (l.ok)
                applyRows(l.rows, false);
            else if (!isLockText(l.why))
                warn(QStringLiteral("the other clerks' changes could not be read: %1").arg(l.why));
            if (m_pendingPull || !m_pendingNames.isEmpty())
                pullPending();
        });
}

// Goes through the event loop because its callers are still in the middle of changing an item. Of
// several calls in a row, the first timer takes all the names together.
void MapModel::pullLater(const QStringList &ctlNames)
{
    m_pendingNames.unite(QSet<QString>(ctlNames.cbegin(), ctlNames.cend()));
    QTimer::singleShot(0, this, &MapModel::pullPending);
}

void MapModel::pullPending()
{
    if (m_looking)
        return; // the look under way reads them when it is answered
    const QStringList names(m_pendingNames.cbegin(), m_pendingNames.cend());
    m_pendingNames.clear();
    // Names go first. A pending pull keeps its flag and gets its turn when the named rows are
    // answered.
    if (!names.isEmpty())
        pullNamed(names);
    else if (m_pendingPull)
        pullChanges();
}

// `complete` says that the rows are the whole table, so an item without a row is gone. In a
// partial read a missing row means nothing.
void MapModel::applyRows(const std::vector<StoredRow> &rows, bool complete)
{
    const bool hadItems = !m_items.isEmpty();
    QSet<ItemKey> seen;
    // Starts as false for an empty list, since no rows at all are not a deletion.
    bool everyRowGone = !rows.empty();
    for (const StoredRow &row : rows) {
        everyRowGone = everyRowGone && !row.exists;
        // Rows the map places no item for stay as they are (see LoadMapItems).
        const auto key = placeableKey(row.ctlName);
        if (!key)
            continue;
        if (complete && row.exists)
            seen.insert(*key);
        applyRow(*key, row);
    }
    if (complete) {
        // Every stored item whose row was not among them is gone.
        std::vector<ItemKey> stored;
        // Gathered first and applied afterwards, because applyRow() takes items out of the hash
        // this loop walks through. An unsaved item has no row yet, so its absence says nothing.
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
            if (!m_unsaved.contains(it.key()) && !seen.contains(it.key()))
                stored.push_back(it.key());
        for (const ItemKey &key : stored) {
            StoredRow gone;
            gone.ctlName = key.ctlName();
            // Goes through applyRow() like a row that was read, so that an item in the clerk's
            // hand is put off and not taken away.
            applyRow(key, gone);
        }
    }
    // Sent only if the map had items, has none now, and at least two rows came that are all
    // deletions. The removal of a single last item is not told this way.
    if (hadItems && everyRowGone && rows.size() > 1 && m_items.isEmpty())
        Q_EMIT emptiedByOthers();
}

// Brings one item in line with its row. Held items are sorted out first, then unsaved ones whose
// key the row claims; only then is the item removed, added or changed.
void MapModel::applyRow(const ItemKey &key, const StoredRow &row)
{
    MapItem *i = find(key);
    if (i && isHeld(key)) {
        m_deferred.insert(key);
        return;
    }
    if (i && m_unsaved.contains(key)) {
        // The clerk's new item, not stored yet: a CtlName another clerk
        // stored first goes to them, the new item takes the next index.
        if (!row.exists)
            return;
        // The new item gives way: placed at index 4 with 5 as the next index, it moves to 5, and
        // the other clerk's row takes 4.
        const ItemKey free{key.category, std::max(m_next[size_t(key.category)], key.index + 1)};
        if (free.index >= data::kMaxIndex)
            forget(key);
        else
            rekey(key, free);
        // The key belongs to the row from here on, which is added below as an item of its own.
        i = nullptr;
    }
    const std::optional<qint64> known = i ? i->stamp : std::nullopt;
    // Two different stamps mean another row under the same CtlName: the old item goes and the row
    // is added as a new one. If either stamp is missing, the row counts as the same item.
    if (i && (!row.exists || (known && row.stamp && *known != *row.stamp))) {
        forget(key);
        i = nullptr;
    }
    if (!row.exists)
        return;
    const QRectF rect = itemRect(row.topLeft);
    if (!i) {
        MapItem added{key, row.name, rect};
        added.stamp = row.stamp;
        added.storedAt = row.topLeft;
        insert(std::move(added));
        Q_EMIT itemAdded(key);
        return;
    }
    if (!known)
        i->stamp = row.stamp;
    // Set even when nothing visible changes, since a move refused later goes back to this corner.
    i->storedAt = row.topLeft;
    if (i->name == row.name && i->rect == rect)
        return;
    const QRectF before = i->rect;
    i->name = row.name;
    i->rect = rect;
    Q_EMIT itemChanged(key, before);
}

// The clock runs only while something blinks: the first item starts it and the last one stops it.
// Setting the state an item already has sends no signal.
void MapModel::setBlinking(const ItemKey &key, bool on)
{
    MapItem *i = find(key);
    if (!i || i->blinking == on)
        return;
    i->blinking = on;
    if (on) {
        m_blinking.insert(key);
        if (!m_clock.isActive())
            m_clock.start();
        Q_EMIT blinkingStarted(key);
    } else {
        m_blinking.remove(key);
        if (m_blinking.isEmpty())
            m_clock.stop();
    }
    Q_EMIT itemChanged(key, i->rect);
}

void MapModel::setCategoryShown(int category, bool shown)
{
    if (category < 0 || category >= data::kCategoryCount || m_categoryShown[size_t(category)] == shown)
        return;
    m_categoryShown[size_t(category)] = shown;
    Q_EMIT categoryShownChanged(category, shown);
}

void MapModel::stopAllBlinking()
{
    // A copy, because setBlinking() takes each key out of m_blinking during the loop.
    const QSet<ItemKey> blinking = m_blinking;
    for (const ItemKey &key : blinking)
        setBlinking(key, false);
}

void MapModel::pressed(const ItemKey &key)
{
    MapItem *i = find(key);
    if (!i)
        return;
    // In the clerk's hand until it is released.
    m_dragged.insert(key);
    setBlinking(key, false);
    // Stopping the blinking leaves the highlight as the last tick set it, so it is cleared
    // separately.
    if (i->lit) {
        i->lit = false;
        Q_EMIT itemChanged(key, i->rect);
    }
}

void MapModel::tick()
{
    for (const ItemKey &key : std::as_const(m_blinking)) {
        MapItem *i = find(key);
        if (!i)
            continue;
        // The highlight follows the phase: an item that starts at false is lit by the first tick
        // and dark again after the second. The loop walks m_blinking itself, so a listener must
        // not start or stop blinking from this signal.
        i->phase = !i->phase;
        i->lit = i->phase;
        Q_EMIT itemChanged(key, i->rect);
    }
}

} // namespace map
