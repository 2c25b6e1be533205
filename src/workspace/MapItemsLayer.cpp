#include "MapItemsLayer.h"

#include "platform/Twips.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>

using map::ItemKey;
using map::MapItem;

namespace {
qint64 cellId(int x, int y)
{
    return (qint64(x) << 32) ^ quint32(y);
}
} // namespace

MapItemsLayer::MapItemsLayer(map::MapModel *model, QGraphicsItem *parent) : QGraphicsItem(parent), m_model(model)
{
    // The items take their presses once lifted; the layer takes none.
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    QObject::connect(model, &map::MapModel::reset, &m_listening, [this] { rebuild(); });
    QObject::connect(model, &map::MapModel::itemAdded, &m_listening, [this](const ItemKey &key) {
        if (const MapItem *i = m_model->item(key)) {
            add(key, i->rect);
            update(pixels(i->rect));
        }
    });
    QObject::connect(model, &map::MapModel::itemChanged, &m_listening,
                     [this](const ItemKey &key, const QRectF &before) { moved(key, before); });
    QObject::connect(model, &map::MapModel::itemRekeyed, &m_listening, [this](const ItemKey &from, const ItemKey &to) {
        const MapItem *i = m_model->item(to);
        if (!i)
            return;
        remove(from, i->rect);
        add(to, i->rect);
        if (m_lifted.remove(from))
            m_lifted.insert(to);
    });
    QObject::connect(model, &map::MapModel::categoryShownChanged, &m_listening, [this] { update(); });
    QObject::connect(model, &map::MapModel::itemRemoved, &m_listening, [this](const ItemKey &key, const QRectF &rect) {
        remove(key, rect);
        m_lifted.remove(key);
        update(pixels(rect));
    });
    rebuild();
}

void MapItemsLayer::setFamilyFace(int category, const usrItem::Face &face)
{
    m_faces[size_t(category)] = face;
    update();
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

// Each item is kept in the one cell that holds its top-left corner; a
// rectangle meets the items of the cells from an item's size above and to
// the left of it down to its own far corner.
template <typename Visit>
void MapItemsLayer::forCells(const QRectF &sceneRect, Visit visit) const
{
    const int x0 = int(std::floor((sceneRect.left() - m_reach.width()) / kCell));
    const int x1 = int(std::floor(sceneRect.right() / kCell));
    const int y0 = int(std::floor((sceneRect.top() - m_reach.height()) / kCell));
    const int y1 = int(std::floor(sceneRect.bottom() / kCell));
    // A rectangle larger than the grid is walked through the cells that exist.
    if (qint64(x1 - x0 + 1) * (y1 - y0 + 1) > m_cells.size()) {
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
            const int x = int(it.key() >> 32);
            const int y = int(qint32(quint32(it.key())));
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
                visit(it.value());
        }
        return;
    }
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            const auto it = m_cells.constFind(cellId(x, y));
            if (it != m_cells.cend())
                visit(it.value());
        }
}

qint64 MapItemsLayer::cellOf(const QRectF &twips)
{
    const QRectF r = pixels(twips);
    return cellId(int(std::floor(r.left() / kCell)), int(std::floor(r.top() / kCell)));
}

void MapItemsLayer::add(const ItemKey &key, const QRectF &twips)
{
    m_reach = m_reach.expandedTo(pixels(twips).size());
    m_cells[cellOf(twips)].push_back(key);
}

void MapItemsLayer::remove(const ItemKey &key, const QRectF &twips)
{
    const auto it = m_cells.find(cellOf(twips));
    if (it == m_cells.end())
        return;
    auto &keys = it.value();
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    if (keys.empty())
        m_cells.erase(it);
}

void MapItemsLayer::moved(const ItemKey &key, const QRectF &before)
{
    const MapItem *i = m_model->item(key);
    if (!i)
        return;
    if (i->rect != before) {
        remove(key, before);
        add(key, i->rect);
    }
    if (!m_lifted.contains(key)) {
        update(pixels(before));
        update(pixels(i->rect));
    }
}

void MapItemsLayer::rebuild()
{
    m_cells.clear();
    m_reach = QSizeF();
    m_lifted.clear();
    m_model->forEachItem([this](const MapItem &i) { add(i.key, i.rect); });
    update();
}

void MapItemsLayer::setLifted(const ItemKey &key, bool lifted)
{
    const MapItem *i = m_model->item(key);
    if (lifted)
        m_lifted.insert(key);
    else
        m_lifted.remove(key);
    if (i)
        update(pixels(i->rect));
}

std::vector<const MapItem *> MapItemsLayer::shownIn(const QRectF &sceneRect) const
{
    std::vector<const MapItem *> found;
    const bool anyLifted = !m_lifted.isEmpty();
    forCells(sceneRect, [&](const std::vector<ItemKey> &keys) {
        for (const ItemKey &key : keys) {
            const MapItem *i = m_model->item(key);
            if (i && m_model->isShown(*i) && pixels(i->rect).intersects(sceneRect) && !(anyLifted && m_lifted.contains(key)))
                found.push_back(i);
        }
    });
    std::sort(found.begin(), found.end(), [](const MapItem *a, const MapItem *b) { return a->order < b->order; });
    return found;
}

std::optional<ItemKey> MapItemsLayer::itemAt(const QPointF &scenePos) const
{
    const std::vector<const MapItem *> found = shownIn(QRectF(scenePos, QSizeF(1, 1)));
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (pixels((*it)->rect).contains(scenePos))
            return (*it)->key;
    return std::nullopt;
}

void MapItemsLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QPalette colours = scene() ? scene()->palette() : QApplication::palette();
    // Far out the captions are too small to read, and many: they are left out.
    const bool captions = option->levelOfDetailFromTransform(painter->worldTransform()) >= kCaptionDetail;
    for (const MapItem *i : shownIn(option->exposedRect)) {
        const QPoint at = platform::twipsPoint(i->rect.left(), i->rect.top());
        painter->translate(at);
        usrItem::paintFace(painter, colours, m_faces[size_t(i->key.category)], captions ? i->name : QString(), i->lit);
        painter->translate(-at);
    }
}
