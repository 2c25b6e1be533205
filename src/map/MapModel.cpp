#include "MapModel.h"

#include "app/CityDatabase.h"
#include "app/clsCurrentDb.h"
#include "data/MapItemId.h"
#include "db/Connection.h"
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

} // namespace

MapModel::MapModel(QObject *parent) : MapModel(QSqlDatabase(), parent) {}

MapModel::MapModel(QSqlDatabase db, QObject *parent)
    : QObject(parent), m_db(std::move(db)), m_store([this] { return connection(); })
{
    m_next.fill(1);
    m_categoryShown.fill(true);
    m_clock.setInterval(kBlinkInterval);
    connect(&m_clock, &QTimer::timeout, this, &MapModel::tick);
    m_history = new MapHistory(this);
}

MapModel::~MapModel() = default;

QSqlDatabase MapModel::connection() const
{
    if (m_db.isValid())
        return m_db;
    clsCurrentDb *program = CurrentDb();
    return program ? program->connection() : QSqlDatabase();
}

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

void MapModel::insert(MapItem item)
{
    item.order = ++m_lastOrder;
    int &next = m_next[size_t(item.key.category)];
    next = std::max(next, item.key.index + 1);
    m_items.insert(item.key, std::move(item));
}

bool MapModel::LoadMapItems(QString *error)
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
    // Listening first: what the others change while the rows are read is
    // announced after.
    if (m_watch && connection().isValid())
        startFeed();
    std::vector<MapItem> rows;
    rows.reserve(1024);
    MapStore::Moment read;
    // Rows that name no item are told in one line, however many there are.
    qsizetype unplaced = 0;
    QStringList examples;
    const bool ok = m_store.readAll(
        [&rows, &unplaced, &examples](StoredRow &&row) {
            const auto key = placeableKey(row.ctlName);
            if (!key) {
                if (++unplaced <= 3)
                    examples << row.ctlName;
                return;
            }
            MapItem item{*key, std::move(row.name), itemRect(row.topLeft)};
            item.stamp = row.stamp;
            rows.push_back(std::move(item));
        },
        &read, error);
    if (unplaced == 1)
        warn(QStringLiteral("tblMap row %1 names no map item; left as it is").arg(examples.first()));
    else if (unplaced > 1)
        warn(QStringLiteral("%1 tblMap rows name no map item (%2%3); left as they are")
                 .arg(unplaced)
                 .arg(examples.join(QStringLiteral(", ")), unplaced > examples.size() ? QStringLiteral(", …") : QString()));
    if (!ok) {
        Q_EMIT reset();
        return false;
    }
    m_lastSeq = read.lastSeq;
    m_dataVersion = read.dataVersion;
    m_sawExtras = read.extras;
    m_read = true;
    // Stacked in order of category and index, whatever order the rows
    // come in, as the palette once placed them.
    std::sort(rows.begin(), rows.end(), [](const MapItem &a, const MapItem &b) { return a.key < b.key; });
    m_items.reserve(qsizetype(rows.size()));
    for (MapItem &row : rows)
        insert(std::move(row));
    Q_EMIT reset();
    return true;
}

std::optional<ItemKey> MapModel::placeFromPalette(int category)
{
    if (category < 0 || category >= data::kCategoryCount || isFull(category))
        return std::nullopt;
    const ItemKey key{category, m_next[size_t(category)]};
    const data::Category &c = data::categories()[size_t(category)];
    insert({key, c.caption + QString::number(key.index + 1), paletteRect(category)});
    m_unsaved.insert(key);
    m_dragged.insert(key);
    Q_EMIT itemAdded(key);
    return key;
}

void MapModel::moveItem(const ItemKey &key, const QPointF &topLeft)
{
    MapItem *i = find(key);
    if (!i || i->rect.topLeft() == topLeft)
        return;
    const QRectF before = i->rect;
    i->rect.moveTopLeft(topLeft);
    Q_EMIT itemChanged(key, before);
}

bool MapModel::inTransaction(const std::function<bool(QString *why, Refused *refused)> &writes, QString *error,
                             Refused *refused)
{
    Refused which = Refused::Nothing;
    ++m_writing;
    const bool ok = m_store.write(
        [&](QString *why) {
            which = Refused::Nothing;
            return writes(why, &which);
        },
        error);
    wrote();
    if (refused)
        *refused = ok ? Refused::Nothing : which;
    return ok;
}

void MapModel::wrote()
{
    if (--m_writing == 0 && (m_pendingPull || !m_pendingNames.isEmpty()))
        QTimer::singleShot(0, this, &MapModel::pullPending);
}

bool MapModel::SaveMapItem(const ItemKey &key, QString *error, ItemKey *storedAs, bool *recordMade)
{
    if (recordMade)
        *recordMade = false;
    if (storedAs)
        *storedAs = key;
    if (!item(key)) {
        m_dragged.remove(key);
        return true;
    }
    ItemKey now = key;
    const bool ok = m_unsaved.contains(key) ? saveNew(key, error, &now, recordMade) : saveMoved(key, error);
    if (storedAs)
        *storedAs = now;
    // What the others did to it meanwhile is read again, now that it is let go.
    m_dragged.remove(now);
    if (m_deferred.remove(now) && !isHeld(now))
        pullLater({now.ctlName()});
    return ok;
}

bool MapModel::saveNew(const ItemKey &key, QString *error, ItemKey *storedAs, bool *recordMade)
{
    const MapItem placed = *item(key);
    const size_t c = size_t(key.category);
    int index = key.index;
    qint64 stamp = 0;
    const bool ok = inTransaction(
        [&](QString *why, Refused *) {
            return m_store.insertNew(key.category, key.index, m_next[c], placed.name, placed.rect, &index, &stamp, why) &&
                   m_store.ensureRecord(key.category, placed.name, why, recordMade);
        },
        error, nullptr);
    if (!ok || !item(key))
        return false;
    const ItemKey stored{key.category, index};
    if (stored != key)
        rekey(key, stored);
    m_unsaved.remove(stored);
    if (MapItem *i = find(stored))
        i->stamp = stamp;
    *storedAs = stored;
    return true;
}

bool MapModel::saveMoved(const ItemKey &key, QString *error)
{
    const MapItem moved = *item(key);
    const std::optional<qint64> stamp = stampOf(key);
    const QString ctl = key.ctlName();
    bool gone = false;
    QString storedName;
    bool ok = false;
    if (db::dialectOf(connection()).movesWithRecord()) {
        // One statement moves the row and adds the record.
        ++m_writing;
        ok = m_store.ensureExtras(error) &&
             m_store.retry([&](QString *why) { return m_store.moveRow(ctl, stamp, moved.rect, key.category, &gone, &storedName, why); },
                           error);
        wrote();
    } else {
        ok = inTransaction(
            [&](QString *why, Refused *) {
                return m_store.moveRow(ctl, stamp, moved.rect, key.category, &gone, &storedName, why) &&
                       (gone || m_store.ensureRecord(key.category, storedName, why));
            },
            error, nullptr);
    }
    if (!ok)
        return false;
    if (gone) {
        // Another clerk took it off the map (or made another item of the
        // same CtlName since): it is not brought back.
        forget(key);
        pullLater({ctl});
        if (error)
            *error = QStringLiteral("这个建筑物已被其他用户从地图上删除, 它已从您的地图上移去");
        return false;
    }
    // Another clerk renamed it: the stored name stands.
    if (MapItem *i = find(key); i && i->name != storedName) {
        i->name = storedName;
        Q_EMIT itemChanged(key, i->rect);
    }
    return true;
}

bool MapModel::renameItem(const ItemKey &key, const QString &name, const RecordWrite &writeRecord, QString *error,
                          Refused *refused)
{
    const bool placed = find(key) != nullptr;
    const std::optional<qint64> stamp = stampOf(key);
    const QString ctl = key.ctlName();
    const bool ok = inTransaction(
        [&](QString *why, Refused *which) {
            bool matched = false;
            // A row another clerk deleted (or made anew) is not renamed: the
            // record is, and the item follows what happened to its row.
            if (placed && !(m_store.lockRow(ctl, why) && m_store.renameRow(ctl, stamp, name, &matched, why))) {
                *which = Refused::MapRow;
                return false;
            }
            if (!writeRecord(why)) {
                *which = Refused::Record;
                return false;
            }
            return true;
        },
        error, refused);
    MapItem *i = find(key);
    if (ok && i && i->name != name) {
        i->name = name;
        Q_EMIT itemChanged(key, i->rect);
    }
    return ok;
}

bool MapModel::removeItem(const ItemKey &key, const RecordWrite &deleteRecord, QString *error, Refused *refused)
{
    const std::optional<qint64> stamp = stampOf(key);
    const QString ctl = key.ctlName();
    const bool ok = inTransaction(
        [&](QString *why, Refused *which) {
            bool matched = false;
            if (!(m_store.lockRow(ctl, why) && m_store.removeRow(ctl, stamp, &matched, why))) {
                *which = Refused::MapRow;
                return false;
            }
            if (!deleteRecord(why)) {
                *which = Refused::Record;
                return false;
            }
            return true;
        },
        error, refused);
    if (ok && item(key))
        forget(key);
    return ok;
}

void MapModel::forget(const ItemKey &key)
{
    const MapItem *i = item(key);
    if (!i)
        return;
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
    carry(m_deferred);
    if (m_holds.contains(from))
        m_holds.insert(to, m_holds.take(from));
    int &next = m_next[size_t(to.category)];
    next = std::max(next, to.index + 1);
    Q_EMIT itemRekeyed(from, to);
}

void MapModel::holdItem(const ItemKey &key)
{
    ++m_holds[key];
}

void MapModel::releaseItem(const ItemKey &key)
{
    auto it = m_holds.find(key);
    if (it == m_holds.end())
        return;
    if (--it.value() > 0)
        return;
    m_holds.erase(it);
    if (m_deferred.remove(key) && !isHeld(key))
        pullLater({key.ctlName()});
}

bool MapModel::isHeld(const ItemKey &key) const
{
    return m_dragged.contains(key) || m_holds.contains(key);
}

bool MapModel::busy() const
{
    return m_writing > 0 || db::waitingForLock();
}

void MapModel::watchChanges()
{
    m_watch = true;
    // Before the first read the feed starts with it.
    if (m_read)
        startFeed();
}

void MapModel::startFeed()
{
    if (!m_feed)
        m_feed = std::make_unique<MapFeed>(this);
}

void MapModel::pullChanges()
{
    if (busy()) {
        m_pendingPull = true;
        return;
    }
    m_pendingPull = false;
    QString why;
    std::vector<StoredRow> rows;
    bool ok = m_store.hasExtras(&why);
    if (ok && !m_sawExtras) {
        // A file read before it had the extras: every row, until it has them,
        // and from then on only the changed ones.
        MapStore::Moment read;
        ok = m_store.readAll([&rows](StoredRow &&row) { rows.push_back(std::move(row)); }, &read, &why);
        if (ok) {
            m_lastSeq = read.lastSeq;
            m_sawExtras = read.extras;
            applyRows(rows, true);
        }
    } else if (ok) {
        ok = m_store.readChangedSince(m_lastSeq, &rows, &why);
        for (const StoredRow &row : rows)
            m_lastSeq = std::max(m_lastSeq, row.seq);
        if (ok)
            applyRows(rows, false);
    }
    if (!ok)
        warn(QStringLiteral("the other clerks' changes could not be read: %1").arg(why));
}

void MapModel::lookForChanges()
{
    if (busy())
        return;
    const qint64 version = m_store.dataVersion();
    // Whatever happened before the first look is read at the first look.
    if (version >= 0 && version == m_dataVersion)
        return;
    m_dataVersion = version;
    pullChanges();
}

void MapModel::pullNamed(const QStringList &ctlNames)
{
    if (busy()) {
        m_pendingNames.unite(QSet<QString>(ctlNames.cbegin(), ctlNames.cend()));
        return;
    }
    QString why;
    std::vector<StoredRow> rows;
    if (m_store.readNamed(ctlNames, &rows, &why))
        applyRows(rows, false);
    else
        warn(QStringLiteral("the other clerks' changes could not be read: %1").arg(why));
}

void MapModel::pullLater(const QStringList &ctlNames)
{
    m_pendingNames.unite(QSet<QString>(ctlNames.cbegin(), ctlNames.cend()));
    QTimer::singleShot(0, this, &MapModel::pullPending);
}

void MapModel::pullPending()
{
    if (busy())
        return; // the write that keeps it busy reads them when it ends
    const QStringList names(m_pendingNames.cbegin(), m_pendingNames.cend());
    m_pendingNames.clear();
    if (!names.isEmpty())
        pullNamed(names);
    if (m_pendingPull)
        pullChanges();
}

void MapModel::applyRows(const std::vector<StoredRow> &rows, bool complete)
{
    QSet<ItemKey> seen;
    for (const StoredRow &row : rows) {
        // Rows the map places no item for stay as they are (see LoadMapItems).
        const auto key = placeableKey(row.ctlName);
        if (!key)
            continue;
        if (complete && row.exists)
            seen.insert(*key);
        applyRow(*key, row);
    }
    if (!complete)
        return;
    // Every stored item whose row was not among them is gone.
    std::vector<ItemKey> stored;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        if (!m_unsaved.contains(it.key()) && !seen.contains(it.key()))
            stored.push_back(it.key());
    for (const ItemKey &key : stored) {
        StoredRow gone;
        gone.ctlName = key.ctlName();
        applyRow(key, gone);
    }
}

void MapModel::applyRow(const ItemKey &key, const StoredRow &row)
{
    MapItem *i = find(key);
    if (i && m_unsaved.contains(key)) {
        // The clerk's new item, not stored yet: a CtlName another clerk
        // stored first goes to them, the new item takes the next index.
        if (!row.exists)
            return;
        const ItemKey free{key.category, std::max(m_next[size_t(key.category)], key.index + 1)};
        if (free.index >= data::kMaxIndex)
            forget(key);
        else
            rekey(key, free);
        i = nullptr;
    }
    if (i && isHeld(key)) {
        m_deferred.insert(key);
        return;
    }
    const std::optional<qint64> known = i ? i->stamp : std::nullopt;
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
        insert(std::move(added));
        Q_EMIT itemAdded(key);
        return;
    }
    if (!known)
        i->stamp = row.stamp;
    if (i->name == row.name && i->rect == rect)
        return;
    const QRectF before = i->rect;
    i->name = row.name;
    i->rect = rect;
    Q_EMIT itemChanged(key, before);
}

namespace {

bool sameStored(const std::optional<MapModel::StoredItem> &stored, const std::optional<MapModel::StoredItem> &expected)
{
    if (!stored || !expected)
        return !stored && !expected;
    // The table keeps single-precision numbers.
    return stored->name == expected->name && float(stored->topLeft.x()) == float(expected->topLeft.x()) &&
           float(stored->topLeft.y()) == float(expected->topLeft.y());
}

} // namespace

bool MapModel::restoreItem(const ItemKey &key, const std::optional<StoredItem> &expected,
                           const std::optional<StoredItem> &target, const RecordWrite &writeRecord, QString *error,
                           Refused *refused)
{
    const QString ctl = key.ctlName();
    std::optional<qint64> stamp;
    const bool ok = inTransaction(
        [&](QString *why, Refused *which) {
            *which = Refused::MapRow;
            std::vector<StoredRow> rows;
            if (!m_store.lockRow(ctl, why) || !m_store.readNamed({ctl}, &rows, why))
                return false;
            std::optional<StoredItem> stored;
            for (const StoredRow &row : rows) {
                if (row.exists) {
                    stored = StoredItem{row.name, row.topLeft};
                    stamp = row.stamp;
                }
            }
            const auto changed = [&] {
                *which = Refused::Changed;
                *why = QStringLiteral("地图上的这个建筑物已经被改动过");
                return false;
            };
            if (!sameStored(stored, expected))
                return changed();
            bool matched = true;
            if (target && stored) {
                if (!m_store.writeRow(ctl, stamp, target->name, target->topLeft, &matched, why))
                    return false;
            } else if (target) {
                // Put back under its own CtlName; another clerk may have
                // claimed it in the meantime.
                int index = key.index;
                qint64 made = 0;
                if (!m_store.insertNew(key.category, key.index, key.index, target->name, itemRect(target->topLeft), &index,
                                       &made, why))
                    return false;
                if (index != key.index)
                    return changed();
                stamp = made;
            } else if (stored && !m_store.removeRow(ctl, stamp, &matched, why)) {
                return false;
            }
            if (!matched)
                return changed();
            *which = Refused::Record;
            return writeRecord(why);
        },
        error, refused);
    if (!ok)
        return false;
    MapItem *i = find(key);
    if (!target) {
        forget(key);
        return true;
    }
    const QRectF rect = itemRect(target->topLeft);
    if (i) {
        i->stamp = stamp;
        const QRectF before = i->rect;
        i->name = target->name;
        i->rect = rect;
        Q_EMIT itemChanged(key, before);
    } else {
        MapItem back{key, target->name, rect};
        back.stamp = stamp;
        insert(std::move(back));
        Q_EMIT itemAdded(key);
    }
    return true;
}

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
    const QSet<ItemKey> blinking = m_blinking;
    for (const ItemKey &key : blinking)
        setBlinking(key, false);
}

void MapModel::pressed(const ItemKey &key)
{
    MapItem *i = find(key);
    if (!i)
        return;
    // In the clerk's hand until its release is stored.
    m_dragged.insert(key);
    setBlinking(key, false);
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
        i->phase = !i->phase;
        i->lit = i->phase;
        Q_EMIT itemChanged(key, i->rect);
    }
}

} // namespace map
