#include "MapItemsLayer.h"

#include "data/Catalogue.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <bit>
#include <cmath>

using map::ItemKey;
using map::MapItem;

namespace {
qint64 cellId(int x, int y)
{
    return (qint64(x) << 32) ^ quint32(y);
}
int cellX(qint64 id)
{
    return int(id >> 32);
}
int cellY(qint64 id)
{
    return int(qint32(quint32(id)));
}

// A cluster's badge: the category's icon and the count beside it, in the
// view's pixels.
constexpr QSize kBadge(58, 20);
constexpr int kBadgeIcon = 16;
constexpr int kBadgeGap = 2;

const QFont &badgeFont()
{
    static const QFont font = [] {
        QFont f = QApplication::font();
        f.setPointSize(8);
        return f;
    }();
    return font;
}
} // namespace

// Which pixels of a rectangle of the view's pixels are covered already, a
// bit each; the bits live in the layer's buffer, kept from one paint to
// the next.
class MapItemsLayer::Coverage
{
public:
    Coverage(std::vector<quint64> &bits, const QRect &area)
        : m_area(area), m_words((area.width() + 63) / 64), m_bits(bits),
          m_bare(qint64(area.width()) * area.height()), m_tilesAcross((area.width() + kTile - 1) / kTile),
          m_tiles(size_t(m_tilesAcross) * size_t((std::max(0, area.height()) + kTile - 1) / kTile), false)
    {
        m_bits.assign(size_t(m_words) * size_t(std::max(0, area.height())), 0);
    }

    // Whether a pixel of the rectangle (in the area) is bare.
    bool bareIn(const QRect &rect) const
    {
        const QRect r = rect.intersected(m_area).translated(-m_area.topLeft());
        if (r.isEmpty())
            return false;
        // Most of a crowded map lies under what is drawn already: a rectangle
        // within the last one covered, or on tiles wholly covered, needs no
        // look at the bits.
        if (m_last.contains(r) || tilesFull(r))
            return false;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const quint64 *row = &m_bits[size_t(y) * size_t(m_words)];
            for (int x = r.left(); x <= r.right();) {
                const int bit = x % 64;
                const int n = std::min(64 - bit, r.right() - x + 1);
                const quint64 mask = (n == 64 ? ~0ull : ((1ull << n) - 1)) << bit;
                if ((row[x / 64] & mask) != mask)
                    return true;
                x += n;
            }
        }
        return false;
    }
    // Covers the rectangle.
    void cover(const QRect &rect)
    {
        const QRect r = rect.intersected(m_area).translated(-m_area.topLeft());
        if (r.isEmpty())
            return;
        m_last = r;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            quint64 *row = &m_bits[size_t(y) * size_t(m_words)];
            for (int x = r.left(); x <= r.right();) {
                const int bit = x % 64;
                const int n = std::min(64 - bit, r.right() - x + 1);
                const quint64 mask = (n == 64 ? ~0ull : ((1ull << n) - 1)) << bit;
                quint64 &word = row[x / 64];
                if (const quint64 fresh = mask & ~word) {
                    m_bare -= std::popcount(fresh);
                    word |= mask;
                }
                x += n;
            }
        }
        for (int ty = r.top() / kTile; ty <= r.bottom() / kTile; ++ty)
            for (int tx = r.left() / kTile; tx <= r.right() / kTile; ++tx)
                if (!m_tiles[size_t(ty * m_tilesAcross + tx)])
                    m_tiles[size_t(ty * m_tilesAcross + tx)] = tileCovered(tx, ty);
    }
    bool full() const { return m_bare <= 0; }
    // The smallest rectangle around the pixels still bare (null when none).
    QRect bareBounds() const
    {
        QRect bounds;
        for (int y = 0; y < m_area.height(); ++y) {
            const quint64 *row = &m_bits[size_t(y) * size_t(m_words)];
            for (int x = 0; x < m_area.width(); ++x)
                if (!(row[x / 64] >> (x % 64) & 1))
                    bounds |= QRect(x, y, 1, 1);
        }
        return bounds.translated(m_area.topLeft());
    }

private:
    static constexpr int kTile = 32;
    bool tilesFull(const QRect &r) const
    {
        for (int ty = r.top() / kTile; ty <= r.bottom() / kTile; ++ty)
            for (int tx = r.left() / kTile; tx <= r.right() / kTile; ++tx)
                if (!m_tiles[size_t(ty * m_tilesAcross + tx)])
                    return false;
        return true;
    }
    bool tileCovered(int tx, int ty) const
    {
        const int left = tx * kTile, right = std::min(m_area.width(), left + kTile) - 1;
        const int top = ty * kTile, bottom = std::min(m_area.height(), top + kTile) - 1;
        for (int y = top; y <= bottom; ++y) {
            const quint64 *row = &m_bits[size_t(y) * size_t(m_words)];
            for (int x = left; x <= right;) {
                const int bit = x % 64;
                const int n = std::min(64 - bit, right - x + 1);
                const quint64 mask = (n == 64 ? ~0ull : ((1ull << n) - 1)) << bit;
                if ((row[x / 64] & mask) != mask)
                    return false;
                x += n;
            }
        }
        return true;
    }

    QRect m_area;
    int m_words;
    std::vector<quint64> &m_bits;
    qint64 m_bare;
    QRect m_last; // the last rectangle covered, in the area's own pixels
    int m_tilesAcross;
    std::vector<bool> m_tiles; // wholly covered
};

MapItemsLayer::MapItemsLayer(map::MapModel *model, QGraphicsItem *parent) : QGraphicsItem(parent), m_model(model)
{
    // The items take their presses once lifted; the layer takes none.
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    noteFaces();
    QObject::connect(model, &map::MapModel::reset, &m_listening, [this] { rebuild(); });
    QObject::connect(model, &map::MapModel::itemAdded, &m_listening, [this](const ItemKey &key) {
        if (const MapItem *i = m_model->item(key)) {
            add(*i);
            updateItem(*i);
        }
    });
    QObject::connect(model, &map::MapModel::itemChanged, &m_listening,
                     [this](const ItemKey &key, const QRectF &before) { changed(key, before); });
    QObject::connect(model, &map::MapModel::itemRekeyed, &m_listening, [this](const ItemKey &from, const ItemKey &to) {
        const MapItem *i = m_model->item(to);
        if (!i)
            return;
        if (m_lifted.remove(from))
            m_lifted.insert(to);
        if (m_blinking.remove(from))
            m_blinking.insert(to);
        remove(from, i->rect, i->order);
        add(*i);
    });
    QObject::connect(model, &map::MapModel::categoryShownChanged, &m_listening, [this] {
        setView(m_view);
        update();
    });
    QObject::connect(model, &map::MapModel::itemRemoved, &m_listening, [this](const ItemKey &key, const QRectF &rect) {
        MapItem gone;
        gone.key = key;
        gone.rect = rect;
        updateItem(gone);
        remove(key, rect, 0);
        m_lifted.remove(key);
        m_blinking.remove(key);
    });
    rebuild();
}

void MapItemsLayer::setFamilyFace(int category, const usrItem::Face &face)
{
    m_faces[size_t(category)] = face;
    noteFaces();
    update();
}

void MapItemsLayer::noteFaces()
{
    m_reach = QSize();
    m_anchorLow = QPoint(INT_MAX, INT_MAX);
    m_anchorHigh = QPoint(INT_MIN, INT_MIN);
    for (const usrItem::Face &f : m_faces) {
        m_reach = m_reach.expandedTo(f.size);
        m_anchorLow = QPoint(std::min(m_anchorLow.x(), f.anchor.x()), std::min(m_anchorLow.y(), f.anchor.y()));
        m_anchorHigh = QPoint(std::max(m_anchorHigh.x(), f.anchor.x()), std::max(m_anchorHigh.y(), f.anchor.y()));
    }
}

QRectF MapItemsLayer::pixels(const QRectF &twips)
{
    return QRectF(platform::twipsRect(twips));
}

QRectF MapItemsLayer::boundingRect() const
{
    // Items may be dragged anywhere, also far beyond the window's edges.
    constexpr double kFar = 1 << 22;
    return QRectF(-kFar, -kFar, 2 * kFar, 2 * kFar);
}

// ---- geometry ---------------------------------------------------------------

// The view's pixels at this zoom ("grid"): an item's anchor lies on the
// grid pixel nearest its place, and the item keeps its size there.
QRect MapItemsLayer::gridRect(const Entry &e) const
{
    const usrItem::Face &f = m_faces[size_t(e.key.category)];
    if (m_zoom == 1)
        return QRect(QPoint(e.x, e.y), f.size);
    const QPoint at(int(std::lround((e.x + f.anchor.x()) * m_zoom)), int(std::lround((e.y + f.anchor.y()) * m_zoom)));
    return QRect(at - f.anchor, f.size);
}

QRect MapItemsLayer::gridRect(const MapItem &item) const
{
    const QPoint corner = platform::twipsPoint(item.rect.left(), item.rect.top());
    return gridRect(Entry{item.order, corner.x(), corner.y(), item.key, false});
}

QRectF MapItemsLayer::sceneRect(const MapItem &item) const
{
    const QRect g = gridRect(item);
    return QRectF(QPointF(g.topLeft()) / m_zoom, QSizeF(g.size()) / m_zoom);
}

QRectF MapItemsLayer::cornersMeeting(const QRectF &grid) const
{
    // An item's grid rectangle starts near (corner + anchor) * zoom - anchor.
    const double z = m_zoom;
    const double left = (grid.left() - m_reach.width() + m_anchorLow.x() - 1) / z - m_anchorHigh.x();
    const double right = (grid.right() + m_anchorHigh.x() + 1) / z - m_anchorLow.x();
    const double top = (grid.top() - m_reach.height() + m_anchorLow.y() - 1) / z - m_anchorHigh.y();
    const double bottom = (grid.bottom() + m_anchorHigh.y() + 1) / z - m_anchorLow.y();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Each item is kept in the one cell that holds its top-left corner at 100 %.
template <typename Visit>
void MapItemsLayer::forCells(const QRectF &corners, Visit visit) const
{
    const int x0 = int(std::floor(corners.left() / kCell));
    const int x1 = int(std::floor(corners.right() / kCell));
    const int y0 = int(std::floor(corners.top() / kCell));
    const int y1 = int(std::floor(corners.bottom() / kCell));
    // A rectangle larger than the grid is walked through the cells that exist.
    if (qint64(x1 - x0 + 1) * (y1 - y0 + 1) > m_cells.size()) {
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
            const int x = cellX(it.key()), y = cellY(it.key());
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
                visit(x, y, it.value());
        }
        return;
    }
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            const auto it = m_cells.constFind(cellId(x, y));
            if (it != m_cells.cend())
                visit(x, y, it.value());
        }
}

// ---- keeping the grid ---------------------------------------------------------

void MapItemsLayer::add(const MapItem &item)
{
    const QPoint corner = platform::twipsPoint(item.rect.left(), item.rect.top());
    const Entry e{item.order, corner.x(), corner.y(), item.key, m_lifted.contains(item.key)};
    Cell &cell = m_cells[cellId(int(std::floor(double(e.x) / kCell)), int(std::floor(double(e.y) / kCell)))];
    if (m_byOrder.size() <= e.order)
        m_byOrder.resize(std::max(size_t(e.order) + 1, m_byOrder.size() * 2), Entry{0, 0, 0, ItemKey{}, false});
    m_byOrder[e.order] = e;
    if (item.blinking)
        m_blinking.insert(item.key);
    place(cell, e);
}

// Puts an entry into its cell at its place in the stacking order.
void MapItemsLayer::place(Cell &cell, const Entry &e)
{
    if (!cell.entries.empty() && cell.entries.back().order > e.order) {
        const auto at = std::upper_bound(cell.entries.begin(), cell.entries.end(), e.order,
                                         [](quint32 order, const Entry &x) { return order < x.order; });
        cell.entries.insert(at, e);
    } else {
        cell.entries.push_back(e);
    }
    ++cell.counts[size_t(e.key.category)];
    cell.sumX += e.x;
    cell.sumY += e.y;
    ++m_count;
    m_extent |= QRect(QPoint(e.x, e.y), m_reach);
    countInView(e, 1);
}

void MapItemsLayer::remove(const ItemKey &key, const QRectF &twips, quint32 order)
{
    const QPoint corner = platform::twipsPoint(twips.left(), twips.top());
    const auto it = m_cells.find(cellId(int(std::floor(double(corner.x()) / kCell)), int(std::floor(double(corner.y()) / kCell))));
    if (it == m_cells.end())
        return;
    auto &entries = it->entries;
    // Found by its order in the cell's stacking order; by its key when the
    // order is not known (an item the model has let go).
    auto at = std::lower_bound(entries.begin(), entries.end(), order,
                               [](const Entry &x, quint32 o) { return x.order < o; });
    if (at == entries.end() || at->key != key)
        at = std::find_if(entries.begin(), entries.end(), [&](const Entry &x) { return x.key == key; });
    if (at == entries.end())
        return;
    countInView(*at, -1);
    if (at->order < m_byOrder.size())
        m_byOrder[at->order].key = ItemKey{};
    --m_count;
    --it->counts[size_t(key.category)];
    it->sumX -= at->x;
    it->sumY -= at->y;
    entries.erase(at);
    if (entries.empty())
        m_cells.erase(it);
}

void MapItemsLayer::changed(const ItemKey &key, const QRectF &before)
{
    const MapItem *i = m_model->item(key);
    if (!i)
        return;
    if (i->blinking)
        m_blinking.insert(key);
    else
        m_blinking.remove(key);
    const bool lifted = m_lifted.contains(key);
    if (i->rect.topLeft() != before.topLeft()) {
        if (!lifted) {
            MapItem was = *i;
            was.rect = before;
            updateItem(was);
        }
        if (!moveWithinCell(*i, before)) {
            remove(key, before, i->order);
            add(*i);
        }
        if (!lifted)
            updateItem(*i);
        return;
    }
    // A blink, a new name or colour: only what shows of it is drawn again.
    if (!lifted)
        updateShowing(*i);
}

// A drag step seldom leaves the item's cell: its entry keeps its place in
// the cell's stacking order and only its corner changes.
bool MapItemsLayer::moveWithinCell(const MapItem &item, const QRectF &before)
{
    const QPoint from = platform::twipsPoint(before.left(), before.top());
    const QPoint to = platform::twipsPoint(item.rect.left(), item.rect.top());
    const auto cellOf = [](const QPoint &p) {
        return cellId(int(std::floor(double(p.x()) / kCell)), int(std::floor(double(p.y()) / kCell)));
    };
    if (cellOf(from) != cellOf(to))
        return false;
    const auto it = m_cells.find(cellOf(from));
    if (it == m_cells.end())
        return false;
    auto &entries = it->entries;
    const auto at = std::lower_bound(entries.begin(), entries.end(), item.order,
                                     [](const Entry &x, quint32 o) { return x.order < o; });
    if (at == entries.end() || at->key != item.key)
        return false;
    countInView(*at, -1);
    it->sumX += to.x() - at->x;
    it->sumY += to.y() - at->y;
    at->x = to.x();
    at->y = to.y();
    if (at->order < m_byOrder.size())
        m_byOrder[at->order] = *at;
    m_extent |= QRect(to, m_reach);
    countInView(*at, 1);
    return true;
}

void MapItemsLayer::rebuild()
{
    m_cells.clear();
    m_byOrder.clear();
    m_count = 0;
    m_lifted.clear();
    m_blinking.clear();
    m_inView = 0;
    m_extent = QRect();
    // Every item at its order first, in one pass over the model, then into
    // the cells in that order: each cell comes out in stacking order
    // without a sort.
    m_byOrder.resize(size_t(m_model->count()) + 1, Entry{0, 0, 0, ItemKey{}, false});
    m_model->forEachItem([this](const MapItem &i) {
        if (m_byOrder.size() <= i.order)
            m_byOrder.resize(size_t(i.order) + 1, Entry{0, 0, 0, ItemKey{}, false});
        const QPoint corner = platform::twipsPoint(i.rect.left(), i.rect.top());
        m_byOrder[i.order] = Entry{i.order, corner.x(), corner.y(), i.key, false};
        if (i.blinking)
            m_blinking.insert(i.key);
    });
    // Into the cells in that order. The cells are made first, each once,
    // from a count over a plain grid of the part of the map the items lie
    // in (a lookup in the cells' table for each item costs more than all
    // the rest of it); items so far apart that no such grid can be held go
    // in through the table.
    QRect span; // cells
    for (const Entry &e : m_byOrder)
        if (e.key.isValid())
            span |= QRect(int(std::floor(double(e.x) / kCell)), int(std::floor(double(e.y) / kCell)), 1, 1);
    const qint64 spanCells = qint64(span.width()) * span.height();
    if (span.isEmpty() || spanCells > 4 * qint64(m_model->count()) + 4096) {
        for (const Entry &e : m_byOrder)
            if (e.key.isValid())
                place(m_cells[cellId(int(std::floor(double(e.x) / kCell)), int(std::floor(double(e.y) / kCell)))], e);
    } else {
        const auto slot = [&span](const Entry &e) {
            return size_t(int(std::floor(double(e.y) / kCell)) - span.top()) * size_t(span.width()) +
                   size_t(int(std::floor(double(e.x) / kCell)) - span.left());
        };
        std::vector<quint32> counts(size_t(spanCells), 0);
        qsizetype distinct = 0;
        for (const Entry &e : m_byOrder)
            if (e.key.isValid() && counts[slot(e)]++ == 0)
                ++distinct;
        // The table moves its cells while it grows: the grid takes their
        // places once all are made.
        m_cells.reserve(distinct);
        const auto idOf = [&span](size_t i) {
            return cellId(span.left() + int(i % size_t(span.width())), span.top() + int(i / size_t(span.width())));
        };
        for (size_t i = 0; i < counts.size(); ++i)
            if (counts[i] != 0)
                m_cells[idOf(i)].entries.reserve(counts[i]);
        std::vector<Cell *> grid(size_t(spanCells), nullptr);
        for (size_t i = 0; i < grid.size(); ++i)
            if (counts[i] != 0)
                grid[i] = &m_cells.find(idOf(i)).value();
        for (const Entry &e : m_byOrder)
            if (e.key.isValid())
                place(*grid[slot(e)], e);
    }
    setView(m_view);
    update();
}

void MapItemsLayer::setLifted(const ItemKey &key, bool lifted)
{
    if (lifted)
        m_lifted.insert(key);
    else
        m_lifted.remove(key);
    const MapItem *i = m_model->item(key);
    if (!i)
        return;
    if (Entry *e = entryOf(*i))
        e->lifted = lifted;
    if (i->order < m_byOrder.size() && m_byOrder[i->order].key == key)
        m_byOrder[i->order].lifted = lifted;
    updateItem(*i);
}

MapItemsLayer::Entry *MapItemsLayer::entryOf(const MapItem &item)
{
    const QPoint corner = platform::twipsPoint(item.rect.left(), item.rect.top());
    const auto it = m_cells.find(cellId(int(std::floor(double(corner.x()) / kCell)), int(std::floor(double(corner.y()) / kCell))));
    if (it == m_cells.end())
        return nullptr;
    auto &entries = it->entries;
    const auto at = std::lower_bound(entries.begin(), entries.end(), item.order,
                                     [](const Entry &x, quint32 o) { return x.order < o; });
    return at != entries.end() && at->key == item.key ? &*at : nullptr;
}

void MapItemsLayer::updateItem(const MapItem &item)
{
    update(sceneRect(item));
}

// Covers what the items above `above` (and the lifted ones) cover of a grid
// rectangle; true once it is all covered.
bool MapItemsLayer::coversAbove(Coverage &coverage, const QRect &grid, quint32 above) const
{
    for (const ItemKey &key : m_lifted)
        if (const MapItem *i = m_model->item(key); i && m_model->isShown(*i))
            coverage.cover(gridRect(*i));
    if (coverage.full())
        return true;
    bool full = false;
    forCells(cornersMeeting(grid), [&](int, int, const Cell &cell) {
        if (full)
            return;
        auto from = std::upper_bound(cell.entries.begin(), cell.entries.end(), above,
                                     [](quint32 order, const Entry &x) { return order < x.order; });
        for (; from != cell.entries.end() && !full; ++from) {
            if (from->lifted || !m_model->isCategoryShown(from->key.category))
                continue;
            const QRect r = gridRect(*from);
            if (r.intersects(grid) && coverage.bareIn(r)) {
                coverage.cover(r);
                full = coverage.full();
            }
        }
    });
    return full;
}

void MapItemsLayer::updateShowing(const MapItem &item)
{
    if (!m_model->isShown(item))
        return;
    if (m_clustered) {
        // Far out only blinking items are drawn over the clusters.
        updateItem(item);
        return;
    }
    const QRect grid = gridRect(item);
    std::vector<quint64> bits;
    Coverage coverage(bits, grid);
    if (coversAbove(coverage, grid, item.order))
        return;
    const QRect bare = coverage.bareBounds();
    update(QRectF(QPointF(bare.topLeft()) / m_zoom, QSizeF(bare.size()) / m_zoom));
}

// ---- the view: zoom and clusters -------------------------------------------------

void MapItemsLayer::setZoom(double zoom)
{
    if (zoom == m_zoom || !(zoom > 0))
        return;
    m_zoom = zoom;
    update();
}

void MapItemsLayer::countInView(const Entry &e, int by)
{
    if (!m_view.isEmpty() && m_view.contains(QPointF(e.x, e.y)))
        m_inView += by;
    if (!m_view.isEmpty() && by > 0 && !m_clustered && m_zoom < 1 && m_inView > kClusterLimit)
        setView(m_view);
}

bool MapItemsLayer::setView(const QRectF &sceneRect)
{
    m_view = sceneRect;
    m_inView = 0;
    if (!m_view.isEmpty()) {
        forCells(m_view, [&](int x, int y, const Cell &cell) {
            const QRectF cellRect(x * kCell, y * kCell, kCell, kCell);
            if (m_view.contains(cellRect)) {
                for (int c = 0; c < data::kCategoryCount; ++c)
                    if (m_model->isCategoryShown(c))
                        m_inView += cell.counts[size_t(c)];
                return;
            }
            for (const Entry &e : cell.entries)
                if (m_model->isCategoryShown(e.key.category) && m_view.contains(QPointF(e.x, e.y)))
                    ++m_inView;
        });
    }
    const bool clustered = m_zoom < 1 && m_inView > kClusterLimit;
    if (clustered == m_clustered)
        return false;
    m_clustered = clustered;
    update();
    return true;
}

// The cells of the clusters are 2^level cells of the grid across, the
// smallest that are at least kClusterCell of the view's pixels.
int MapItemsLayer::clusterLevel() const
{
    int level = 0;
    while (level < 24 && kCell * double(1 << level) * m_zoom < kClusterCell)
        ++level;
    return level;
}

// Each cluster cell that meets `area` (scene pixels), with what its cells
// hold of each shown category: visit(cellArea, counts, centre).
template <typename Visit>
void MapItemsLayer::forClusters(const QRectF &area, Visit visit) const
{
    const int level = clusterLevel();
    const double size = kCell * double(1 << level);
    const int x0 = int(std::floor(area.left() / size)), x1 = int(std::floor(area.right() / size));
    const int y0 = int(std::floor(area.top() / size)), y1 = int(std::floor(area.bottom() / size));
    struct Sum
    {
        Counts counts{};
        qint64 n = 0, x = 0, y = 0;
    };
    QHash<qint64, Sum> sums;
    forCells(QRectF(QPointF(x0 * size, y0 * size), QPointF((x1 + 1) * size - 1, (y1 + 1) * size - 1)),
             [&](int x, int y, const Cell &cell) {
                 Sum &s = sums[cellId(x >> level, y >> level)];
                 for (int c = 0; c < data::kCategoryCount; ++c)
                     if (m_model->isCategoryShown(c))
                         s.counts[size_t(c)] += cell.counts[size_t(c)];
                 s.n += qint64(cell.entries.size());
                 s.x += cell.sumX;
                 s.y += cell.sumY;
             });
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        const Sum &s = it.value();
        if (s.n == 0)
            continue;
        const QRectF cellArea(cellX(it.key()) * size, cellY(it.key()) * size, size, size);
        visit(cellArea, s.counts, QPointF(double(s.x) / double(s.n), double(s.y) / double(s.n)));
    }
}

namespace {
// The badges of one cluster cell, in the view's pixels: rows of them, as
// many across as the cell takes, centred on the items' middle and kept
// inside the cell.
template <typename Visit>
void layOutBadges(const QRectF &gridCell, const MapItemsLayer::Counts &counts, const QPointF &gridCentre, Visit visit)
{
    int present = 0;
    for (const int n : counts)
        present += n > 0 ? 1 : 0;
    if (present == 0)
        return;
    const int across = std::max(1, std::min(present, int((gridCell.width() - 2 * kBadgeGap) / (kBadge.width() + kBadgeGap))));
    const int down = (present + across - 1) / across;
    const QSizeF block(across * (kBadge.width() + kBadgeGap) - kBadgeGap, down * (kBadge.height() + kBadgeGap) - kBadgeGap);
    QPointF at = gridCentre - QPointF(block.width() / 2, block.height() / 2);
    at.setX(std::clamp(at.x(), gridCell.left() + kBadgeGap, std::max(gridCell.left() + kBadgeGap, gridCell.right() - kBadgeGap - block.width())));
    at.setY(std::clamp(at.y(), gridCell.top() + kBadgeGap, std::max(gridCell.top() + kBadgeGap, gridCell.bottom() - kBadgeGap - block.height())));
    at = QPointF(std::round(at.x()), std::round(at.y()));
    int slot = 0;
    for (int c = 0; c < data::kCategoryCount; ++c) {
        if (counts[size_t(c)] == 0)
            continue;
        const QPointF place = at + QPointF((slot % across) * (kBadge.width() + kBadgeGap), (slot / across) * (kBadge.height() + kBadgeGap));
        visit(c, counts[size_t(c)], QRectF(place, QSizeF(kBadge)));
        ++slot;
    }
}
} // namespace

std::optional<MapItemsLayer::Cluster> MapItemsLayer::clusterAt(const QPointF &scenePos) const
{
    if (!m_clustered)
        return std::nullopt;
    std::optional<Cluster> found;
    const double z = m_zoom;
    forClusters(QRectF(scenePos, QSizeF(0.01, 0.01)), [&](const QRectF &area, const Counts &counts, const QPointF &centre) {
        const QRectF gridCell(area.topLeft() * z, area.size() * z);
        const QPointF gridCentre = (centre + QPointF(m_anchorHigh)) * z;
        layOutBadges(gridCell, counts, gridCentre, [&](int c, int n, const QRectF &badge) {
            if (badge.contains(scenePos * z))
                found = Cluster{c, n, area, QRectF(badge.topLeft() / z, badge.size() / z)};
        });
    });
    return found;
}

// ---- finding and counting ------------------------------------------------------

std::optional<ItemKey> MapItemsLayer::itemAt(const QPointF &scenePos) const
{
    if (m_clustered)
        return std::nullopt;
    const QPoint grid(int(std::floor(scenePos.x() * m_zoom)), int(std::floor(scenePos.y() * m_zoom)));
    std::optional<Entry> best;
    forCells(cornersMeeting(QRectF(grid, QSizeF(1, 1))), [&](int, int, const Cell &cell) {
        // The cell's topmost item there; the topmost of those is the one.
        for (auto it = cell.entries.rbegin(); it != cell.entries.rend(); ++it) {
            if (best && it->order < best->order)
                break;
            if (it->lifted || !m_model->isCategoryShown(it->key.category))
                continue;
            if (gridRect(*it).contains(grid)) {
                best = *it;
                break;
            }
        }
    });
    return best ? std::optional<ItemKey>(best->key) : std::nullopt;
}

MapItemsLayer::Counts MapItemsLayer::countsIn(const QRectF &sceneRect) const
{
    Counts counts{};
    const QRectF grid(sceneRect.topLeft() * m_zoom, sceneRect.size() * m_zoom);
    forCells(cornersMeeting(grid), [&](int, int, const Cell &cell) {
        for (const Entry &e : cell.entries)
            if (m_model->isCategoryShown(e.key.category) && QRectF(gridRect(e)).intersects(grid))
                ++counts[size_t(e.key.category)];
    });
    return counts;
}

// ---- painting -----------------------------------------------------------------

void MapItemsLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    // On the view's own surface the exposed part is what its paint event
    // asks for; drawn elsewhere (a printed page, a PDF) the painter's clip
    // says what is drawn.
    const bool onScreen = widget && painter->device() == widget;
    QRectF area = onScreen ? option->exposedRect : boundingRect();
    if (painter->hasClipping())
        area &= painter->clipBoundingRect();
    if (const QPaintDevice *device = painter->device())
        area &= painter->combinedTransform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    if (area.isEmpty())
        return;
    if (m_clustered && onScreen)
        paintClusters(painter, area);
    else
        paintItems(painter, area);
}

void MapItemsLayer::paintItems(QPainter *painter, const QRectF &area)
{
    const QPalette colours = scene() ? scene()->palette() : QApplication::palette();
    const double z = m_zoom;
    const QRect region = QRectF(area.topLeft() * z, area.bottomRight() * z).toAlignedRect();
    // Every item fills its rectangle; an item wholly under the items above
    // it shows no pixel and is not drawn. (A see-through colour draws all.)
    const bool opaque = colours.color(usrItem::kRestRole).alpha() == 255 && colours.color(usrItem::kHighlightRole).alpha() == 255;
    Coverage coverage(m_bits, opaque ? region : QRect());
    for (const ItemKey &key : std::as_const(m_lifted))
        if (const MapItem *i = m_model->item(key); opaque && i && m_model->isShown(*i))
            coverage.cover(gridRect(*i));

    struct Run
    {
        quint32 top; // the order of the next to take
        const Entry *first;
        const Entry *end; // one past the next to take
    };
    std::vector<Run> runs;
    qsizetype candidates = 0;
    forCells(cornersMeeting(region), [&](int, int, const Cell &cell) {
        if (!cell.entries.empty())
            runs.push_back({cell.entries.back().order, cell.entries.data(), cell.entries.data() + cell.entries.size()});
        candidates += qsizetype(cell.entries.size());
    });
    std::vector<const Entry *> shown;
    const auto consider = [&](const Entry &e) {
        if (e.lifted || !e.key.isValid() || !m_model->isCategoryShown(e.key.category))
            return;
        const QRect r = gridRect(e);
        if (!r.intersects(region))
            return;
        if (!opaque) {
            shown.push_back(&e);
        } else if (coverage.bareIn(r)) {
            coverage.cover(r);
            shown.push_back(&e);
        }
    };
    if (candidates * 4 > m_count) {
        // Most items are candidates (a whole crowded window): all of them,
        // from the top down, in one pass.
        for (auto it = m_byOrder.rbegin(); it != m_byOrder.rend() && !(opaque && coverage.full()); ++it)
            consider(*it);
    } else {
        // The cells' items merged from the top down, until the region is covered.
        const auto lower = [](const Run &a, const Run &b) { return a.top < b.top; };
        std::make_heap(runs.begin(), runs.end(), lower);
        while (!runs.empty() && !(opaque && coverage.full())) {
            std::pop_heap(runs.begin(), runs.end(), lower);
            Run &run = runs.back();
            const Entry &e = *--run.end;
            // The run goes back into the heap with its next item, or away.
            if (run.end == run.first) {
                runs.pop_back();
            } else {
                run.top = (run.end - 1)->order;
                std::push_heap(runs.begin(), runs.end(), lower);
            }
            consider(e);
        }
    }

    const QTransform world = painter->worldTransform();
    const QTransform fromGrid = QTransform::fromScale(1 / z, 1 / z) * world;
    m_lastDrawn = int(shown.size());
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const MapItem *i = m_model->item((*it)->key);
        if (!i || !m_model->isShown(*i))
            continue;
        const QRect r = gridRect(**it);
        painter->setWorldTransform(QTransform::fromTranslate(r.left(), r.top()) * fromGrid);
        usrItem::paintFace(painter, colours, m_faces[size_t(i->key.category)], i->name, i->lit);
    }
    painter->setWorldTransform(world);
}

void MapItemsLayer::paintClusters(QPainter *painter, const QRectF &area)
{
    const QPalette colours = scene() ? scene()->palette() : QApplication::palette();
    const double z = m_zoom;
    const QTransform world = painter->worldTransform();
    painter->setWorldTransform(QTransform::fromScale(1 / z, 1 / z) * world);
    painter->setFont(badgeFont());
    m_lastDrawn = 0;
    const QPen border(colours.color(QPalette::Dark));
    const QColor text = colours.color(QPalette::ButtonText);
    forClusters(area, [&](const QRectF &cellArea, const Counts &counts, const QPointF &centre) {
        const QRectF gridCell(cellArea.topLeft() * z, cellArea.size() * z);
        const QPointF gridCentre = (centre + QPointF(m_anchorHigh)) * z;
        layOutBadges(gridCell, counts, gridCentre, [&](int c, int n, const QRectF &badge) {
            painter->setPen(border);
            painter->setBrush(colours.color(usrItem::kRestRole));
            painter->drawRect(badge.adjusted(0, 0, -1, -1));
            const usrItem::Face &face = m_faces[size_t(c)];
            const double inset = (badge.height() - kBadgeIcon) / 2;
            painter->drawPixmap(QRectF(badge.left() + inset, badge.top() + inset, kBadgeIcon, kBadgeIcon), face.pixmap,
                                face.pixmap.rect());
            painter->setPen(text);
            painter->drawText(badge.adjusted(kBadgeIcon + 2 * inset, 0, -inset, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              QString::number(n));
            ++m_lastDrawn;
        });
    });
    painter->setWorldTransform(world);
    // An item another window points out shows over the clusters.
    for (const ItemKey &key : std::as_const(m_blinking)) {
        const MapItem *i = m_model->item(key);
        if (!i || !m_model->isShown(*i) || m_lifted.contains(key))
            continue;
        const QRect r = gridRect(*i);
        painter->setWorldTransform(QTransform::fromTranslate(r.left(), r.top()) * QTransform::fromScale(1 / z, 1 / z) * world);
        usrItem::paintFace(painter, colours, m_faces[size_t(key.category)], i->name, i->lit);
    }
    painter->setWorldTransform(world);
}
