#include "MapModel.h"

#include "app/clsCurrentDb.h"
#include "data/MapItemId.h"
#include "map/MapHistory.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>

namespace map {

namespace {

void warn(const QString &what)
{
    std::fprintf(stderr, "cityinfo: %s\n", qPrintable(what));
}

const data::Category &categoryOf(const ItemKey &key)
{
    return data::categories()[size_t(key.category)];
}

} // namespace

MapModel::MapModel(QObject *parent) : QObject(parent)
{
    m_next.fill(1);
    m_categoryShown.fill(true);
    m_clock.setInterval(kBlinkInterval);
    connect(&m_clock, &QTimer::timeout, this, &MapModel::tick);
    m_history = new MapHistory(this);
}

MapModel::~MapModel() = default;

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
    clsCurrentDb *db = CurrentDb();
    if (!db) {
        *error = QStringLiteral("没有数据库连接");
        Q_EMIT reset();
        return false;
    }
    // Read straight off the statement: the rows are only read, and a large
    // map is not copied into a result set first.
    QSqlQuery q(db->connection());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("Select * From tblMap"))) {
        *error = db->describe(q.lastError());
        Q_EMIT reset();
        return false;
    }
    const QSqlRecord columns = q.record();
    const int ctlCol = columns.indexOf(QStringLiteral("CtlName"));
    const int nameCol = columns.indexOf(QStringLiteral("ItemName"));
    const int leftCol = columns.indexOf(QStringLiteral("Left"));
    const int topCol = columns.indexOf(QStringLiteral("Top"));
    const int widthCol = columns.indexOf(QStringLiteral("Width"));
    const int heightCol = columns.indexOf(QStringLiteral("Height"));
    std::vector<MapItem> rows;
    rows.reserve(1024);
    while (q.next()) {
        const QString ctlName = q.value(ctlCol).toString();
        const auto key = ItemKey::fromCtlName(ctlName);
        // Index 0 is the template's, and an item at the last index could
        // have no palette icon after it.
        if (!key || key->index == 0 || key->index >= data::kMaxIndex) {
            warn(QStringLiteral("tblMap row %1 names no map item; left as it is").arg(ctlName));
            continue;
        }
        // The stored size gives way to the item's own layout.
        Q_UNUSED(widthCol);
        Q_UNUSED(heightCol);
        rows.push_back({*key, q.value(nameCol).toString(),
                        QRectF(q.value(leftCol).toDouble(), q.value(topCol).toDouble(), data::kItemWidth, data::kItemHeight)});
    }
    if (q.lastError().isValid()) {
        *error = db->describe(q.lastError());
        Q_EMIT reset();
        return false;
    }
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
    QString why;
    clsCurrentDb *db = CurrentDb();
    bool ok = db && db->beginTransaction();
    if (!db)
        why = QStringLiteral("没有数据库连接");
    else if (!ok)
        why = db->lastError();
    ok = ok && writes(&why, &which);
    if (ok && !db->commit()) {
        ok = false;
        why = db->lastError();
    }
    if (!ok && db)
        db->rollback();
    if (refused)
        *refused = ok ? Refused::Nothing : which;
    if (!ok && error)
        *error = why;
    return ok;
}

namespace {

// The row of one release; the reason when the database refuses it.
QString writeMapRow(clsCurrentDb *db, const MapItem &item)
{
    const QString ctlName = item.key.ctlName();
    auto rs = db->OpenRecordset(QStringLiteral("Select * From tblMap Where CtlName='") + ctlName + QLatin1Char('\''),
                                adOpenKeyset, adLockOptimistic);
    if (rs->state() != Recordset::adStateOpen)
        return rs->lastError();
    // Stored as the single-precision numbers the table holds.
    const bool ok = (rs->recordCount() > 0 || rs->addNew()) && rs->setField(QStringLiteral("CtlName"), ctlName) &&
                    rs->setField(QStringLiteral("ItemName"), item.name) &&
                    rs->setField(QStringLiteral("Top"), float(item.rect.top())) &&
                    rs->setField(QStringLiteral("Left"), float(item.rect.left())) &&
                    rs->setField(QStringLiteral("Height"), float(item.rect.height())) &&
                    rs->setField(QStringLiteral("Width"), float(item.rect.width())) && rs->update();
    if (!ok)
        return rs->lastError();
    rs->close();
    return {};
}

} // namespace

bool EnsureCategoryRecord(const QString &table, const QString &nameColumn, const QString &itemName, QString *error)
{
    clsCurrentDb *db = CurrentDb();
    auto rs = db->OpenRecordset(
        QStringLiteral("select * from %1 where %2 = ?").arg(db->dialect().quoted(table), db->dialect().quoted(nameColumn)),
        adOpenKeyset, adLockOptimistic, {itemName});
    bool ok = rs->state() == Recordset::adStateOpen;
    if (ok && rs->recordCount() > 0) {
        for (; ok && !rs->eof(); rs->moveNext())
            ok = rs->setField(nameColumn, itemName) && rs->update();
    } else if (ok) {
        ok = rs->addNew() && rs->setField(nameColumn, itemName) && rs->update();
    }
    if (!ok && error)
        *error = rs->lastError();
    rs->close();
    return ok;
}

bool MapModel::SaveMapItem(const ItemKey &key, QString *error)
{
    const MapItem *i = item(key);
    if (!i)
        return true;
    return inTransaction(
        [&](QString *why, Refused *) {
            clsCurrentDb *db = CurrentDb();
            *why = writeMapRow(db, *i);
            const data::Category &c = categoryOf(key);
            return why->isEmpty() && EnsureCategoryRecord(c.caption, c.nameColumn, i->name, why);
        },
        error, nullptr);
}

bool MapModel::renameItem(const ItemKey &key, const QString &name, const RecordWrite &writeRecord, QString *error,
                          Refused *refused)
{
    MapItem *i = find(key);
    const bool ok = inTransaction(
        [&](QString *why, Refused *which) {
            clsCurrentDb *db = CurrentDb();
            if (i && !db->ExeSql(QStringLiteral("update tblMap set ItemName = ? where CtlName = ?"),
                                 {name, key.ctlName()})) {
                *why = db->lastError();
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
    if (ok && i && i->name != name) {
        i->name = name;
        Q_EMIT itemChanged(key, i->rect);
    }
    return ok;
}

bool MapModel::removeItem(const ItemKey &key, const RecordWrite &deleteRecord, QString *error, Refused *refused)
{
    const bool ok = inTransaction(
        [&](QString *why, Refused *which) {
            clsCurrentDb *db = CurrentDb();
            // The key is made by the program: it may stand in the statement.
            if (!db->ExeSql(QStringLiteral("delete from tblMap  Where  CtlName='") + key.ctlName() + QLatin1Char('\''))) {
                *why = db->lastError();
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
    if (ok)
        takeOff(key);
    return ok;
}

void MapModel::takeOff(const ItemKey &key)
{
    if (const MapItem *i = item(key)) {
        const QRectF rect = i->rect;
        m_blinking.remove(key);
        m_items.remove(key);
        Q_EMIT itemRemoved(key, rect);
    }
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
    const QString ctlName = key.ctlName();
    const bool ok = inTransaction(
        [&](QString *why, Refused *which) {
            clsCurrentDb *db = CurrentDb();
            *which = Refused::MapRow;
            // The key is made by the program: it may stand in the statement.
            auto rs = db->OpenRecordset(QStringLiteral("Select * From tblMap Where CtlName='") + ctlName + QLatin1Char('\''),
                                        adOpenKeyset, adLockOptimistic);
            if (rs->state() != Recordset::adStateOpen) {
                *why = rs->lastError();
                return false;
            }
            std::optional<StoredItem> stored;
            if (rs->recordCount() > 0)
                stored = StoredItem{rs->field(QStringLiteral("ItemName")).toString(),
                                    QPointF(rs->field(QStringLiteral("Left")).toDouble(),
                                            rs->field(QStringLiteral("Top")).toDouble())};
            rs->close();
            if (!sameStored(stored, expected)) {
                *which = Refused::Changed;
                *why = QStringLiteral("地图上的这个建筑物已经被改动过");
                return false;
            }
            if (target) {
                *why = writeMapRow(db, MapItem{key, target->name,
                                               QRectF(target->topLeft, QSizeF(data::kItemWidth, data::kItemHeight))});
                if (!why->isEmpty())
                    return false;
            } else if (!db->ExeSql(QStringLiteral("delete from tblMap  Where  CtlName='") + ctlName + QLatin1Char('\''))) {
                *why = db->lastError();
                return false;
            }
            *which = Refused::Record;
            return writeRecord(why);
        },
        error, refused);
    if (!ok)
        return false;
    MapItem *i = find(key);
    if (!target) {
        takeOff(key);
    } else if (i) {
        const QRectF before = i->rect;
        i->name = target->name;
        i->rect.moveTopLeft(target->topLeft);
        Q_EMIT itemChanged(key, before);
    } else {
        insert({key, target->name, QRectF(target->topLeft, QSizeF(data::kItemWidth, data::kItemHeight))});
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
