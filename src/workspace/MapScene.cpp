#include "MapScene.h"

#include "data/Catalogue.h"
#include "mapitem/usrItem.h"
#include "platform/Prompt.h"
#include "platform/Twips.h"
#include "workspace/MapItemsLayer.h"
#include "workspace/MapPicture.h"

#include <QMouseEvent>
#include <QResizeEvent>

using map::ItemKey;
using map::MapItem;

namespace {
const data::Category &categoryAt(int category)
{
    return data::categories()[size_t(category)];
}

int categoryIndex(const QString &key)
{
    const data::Category *c = data::categoryByKey(key);
    return c ? int(c - &data::categories()[0]) : -1;
}
} // namespace

namespace {
// Stacking in the scene: the picture and the labels, the layer of map
// items, the lifted items, the palette icons.
constexpr double kLayerZ = 1;
constexpr double kLiftedZ = 2;
constexpr double kPaletteZ = 3;
// How many items stay lifted after they were handled: a second press of a
// double-click must find the item it pressed first, and what was handled
// a moment ago is likely handled again.
constexpr int kKeptLifted = 16;
} // namespace

MapScene::MapScene(map::MapModel *model, QObject *parent) : QGraphicsScene(parent), m_model(model)
{
    // The index holds the few items of the scene itself: the map items
    // are in the layer's own grid.
    setItemIndexMethod(QGraphicsScene::NoIndex);

    m_picMap = new MapPicture;
    m_picMap->setGeometry(platform::twipsRect(1800, 2640, 6015, 6135));
    addItem(m_picMap);

    m_lblNode = new LabelItem(QStringLiteral("  您可以直接拖动图标到地图上,双击打开设置信息!"),
                              platform::twipsRect(0, 360, 1215, 735));
    m_lblNode->setWordWrap(true);
    addItem(m_lblNode);

    m_layer = new MapItemsLayer(model);
    m_layer->setZValue(kLayerZ);
    addItem(m_layer);

    for (int c = 0; c < data::kCategoryCount; ++c) {
        const data::Category &cat = categoryAt(c);
        // Every template stays hidden: one shown over the map would be a
        // draggable item whose row is never restored.
        auto *element0 = new usrItem;
        element0->setIdentity(cat.key, 0);
        element0->setHost(this);
        element0->setPicture(usrItem::categoryPicture(cat.key));
        element0->setText(cat.caption);
        element0->setBounds(cat.templateLeft, cat.templateTop, data::kItemWidth, data::kItemHeight);
        element0->hide();
        addItem(element0);
        m_templates[size_t(c)] = element0;
        m_layer->setFamilyFace(c, element0->face());
    }

    connect(m_model, &map::MapModel::reset, this, &MapScene::rebuild);
    connect(m_model, &map::MapModel::itemAdded, this, &MapScene::showAdded);
    connect(m_model, &map::MapModel::itemChanged, this, &MapScene::showChanged);
    connect(m_model, &map::MapModel::itemRemoved, this, &MapScene::showRemoved);
    connect(m_model, &map::MapModel::itemRekeyed, this, &MapScene::showRekeyed);
    rebuild();
}

MapScene::~MapScene() = default;

// A new element of the family, made from its template.
usrItem *MapScene::makeIcon(int category, int index, const QRectF &bounds)
{
    usrItem *icon = usrItem::copyOf(*m_templates[size_t(category)]);
    icon->setIdentity(categoryAt(category).key, index);
    icon->setBounds(bounds.left(), bounds.top(), bounds.width(), bounds.height());
    icon->show();
    return icon;
}

void MapScene::showItem(usrItem *item, const MapItem &state)
{
    if (item->Text() != state.name)
        item->setText(state.name);
    if (item->bounds() != state.rect)
        item->setBounds(state.rect.left(), state.rect.top(), state.rect.width(), state.rect.height());
    item->setBlinkState(state.blinking, state.phase, state.lit);
    item->setVisible(state.shown);
}

void MapScene::rebuild()
{
    for (usrItem *item : std::as_const(m_items))
        delete item;
    m_items.clear();
    m_liftOrder.clear();
    for (int c = 0; c < data::kCategoryCount; ++c) {
        delete m_palette[size_t(c)];
        m_palette[size_t(c)] = makeIcon(c, m_model->paletteIndex(c), map::MapModel::paletteRect(c));
        m_palette[size_t(c)]->setZValue(kPaletteZ);
    }
}

void MapScene::showAdded(const ItemKey &key)
{
    usrItem *item = m_adopting;
    m_adopting = nullptr;
    const MapItem *state = m_model->item(key);
    // Another clerk's item raises the palette's next index.
    if (!item)
        followPaletteIndex(key.category);
    if (!item || !state)
        return;
    // The pressed palette icon is the new item, lifted while it is dragged.
    item->setIdentity(categoryAt(key.category).key, key.index);
    m_items.insert(key, item);
    m_liftOrder.append(key);
    m_layer->setLifted(key, true);
    showItem(item, *state);
}

void MapScene::showChanged(const ItemKey &key)
{
    usrItem *item = m_items.value(key);
    const MapItem *state = m_model->item(key);
    if (item && state)
        showItem(item, *state);
}

void MapScene::showRemoved(const ItemKey &key)
{
    m_liftOrder.removeOne(key);
    // The item may be the one whose release is being handled (a row another
    // clerk deleted): it goes once that is over.
    if (usrItem *item = m_items.take(key)) {
        item->hide();
        item->deleteLater();
    }
}

void MapScene::showRekeyed(const ItemKey &from, const ItemKey &to)
{
    if (usrItem *item = m_items.take(from)) {
        item->setIdentity(categoryAt(to.category).key, to.index);
        m_items.insert(to, item);
    }
    if (const qsizetype at = m_liftOrder.indexOf(from); at >= 0)
        m_liftOrder[at] = to;
    followPaletteIndex(to.category);
}

void MapScene::followPaletteIndex(int category)
{
    if (usrItem *icon = m_palette[size_t(category)]; icon && icon->index() != m_model->paletteIndex(category))
        icon->setIdentity(categoryAt(category).key, m_model->paletteIndex(category));
}

usrItem *MapScene::lift(const ItemKey &key)
{
    if (usrItem *lifted = m_items.value(key))
        return lifted;
    const MapItem *state = m_model->item(key);
    if (!state)
        return nullptr;
    usrItem *item = makeIcon(key.category, key.index, state->rect);
    item->setZValue(kLiftedZ);
    m_items.insert(key, item);
    m_liftOrder.append(key);
    m_layer->setLifted(key, true);
    showItem(item, *state);
    return item;
}

void MapScene::drop(const ItemKey &key)
{
    usrItem *item = m_items.take(key);
    if (!item)
        return;
    m_liftOrder.removeOne(key);
    delete item;
    m_layer->setLifted(key, false);
}

void MapScene::dropIdle(const usrItem *kept)
{
    if (const auto key = kept ? keyOf(kept) : std::nullopt) {
        m_liftOrder.removeOne(*key);
        m_liftOrder.append(*key);
    }
    const QGraphicsItem *grabber = mouseGrabberItem();
    const QList<ItemKey> oldestFirst = m_liftOrder;
    qsizetype surplus = oldestFirst.size() - kKeptLifted;
    for (const ItemKey &key : oldestFirst) {
        if (surplus <= 0)
            break;
        const usrItem *item = m_items.value(key);
        if (item == kept || item == grabber)
            continue;
        drop(key);
        --surplus;
    }
}

usrItem *MapScene::itemOf(const ItemKey &key)
{
    return lift(key);
}

void MapScene::liftAt(const QPointF &scenePos)
{
    if (dynamic_cast<usrItem *>(itemAt(scenePos, QTransform())))
        return;
    if (const auto key = m_layer->itemAt(scenePos))
        lift(*key);
}

usrItem *MapScene::item(const QString &family, int index)
{
    const int c = categoryIndex(family);
    if (c < 0)
        return nullptr;
    if (index == 0)
        return m_templates[size_t(c)];
    if (m_palette[size_t(c)] && m_palette[size_t(c)]->index() == index)
        return m_palette[size_t(c)];
    return lift(ItemKey{c, index});
}

std::optional<ItemKey> MapScene::keyOf(const usrItem *item) const
{
    const int c = categoryIndex(item->familyName());
    if (c < 0 || m_items.value(ItemKey{c, item->index()}) != item)
        return std::nullopt;
    return ItemKey{c, item->index()};
}

QWidget *MapScene::owner() const
{
    return views().isEmpty() ? nullptr : views().constFirst()->window();
}

void MapScene::ClonePaletteItem(int category)
{
    usrItem *pressed = m_palette[size_t(category)];
    if (!pressed)
        return;
    if (m_model->isFull(category)) {
        platform::MsgBox(QStringLiteral("%1已达到最多的数目, 不能再添加").arg(categoryAt(category).caption),
                         platform::vbInformation, owner());
        return;
    }
    m_adopting = pressed;
    const auto key = m_model->placeFromPalette(category);
    m_adopting = nullptr;
    if (!key)
        return;
    m_palette[size_t(category)] = makeIcon(category, m_model->paletteIndex(category), map::MapModel::paletteRect(category));
    m_palette[size_t(category)]->setZValue(kPaletteZ);
}

void MapScene::itemPressed(usrItem *item)
{
    dropIdle(item);
    if (const auto key = keyOf(item)) {
        m_model->pressed(*key);
        return;
    }
    const int c = categoryIndex(item->familyName());
    if (c >= 0 && item == m_palette[size_t(c)])
        ClonePaletteItem(c);
}

void MapScene::itemMoved(usrItem *item, const QPointF &topLeft)
{
    if (const auto key = keyOf(item))
        m_model->moveItem(*key, topLeft);
}

void MapScene::itemReleased(usrItem *item)
{
    const auto key = keyOf(item);
    if (!key)
        return;
    QString why;
    if (!m_model->SaveMapItem(*key, &why))
        platform::reportFailure(QStringLiteral("保存地图信息失败, 这次的位置没有保存: "), why, owner());
}

void MapScene::itemViewed(usrItem *item, bool on)
{
    if (const auto key = keyOf(item))
        m_model->setBlinking(*key, on);
}

MapView::MapView(MapScene *scene, QWidget *parent) : QGraphicsView(scene, parent)
{
    setObjectName(QStringLiteral("client"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    // Only what changed is drawn again: the rectangles an item left and
    // took, a blinking item.
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlags(QGraphicsView::DontAdjustForAntialiasing);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    setBackgroundBrush(Qt::NoBrush);
    setFocusPolicy(Qt::NoFocus);
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    static_cast<MapScene *>(scene())->liftAt(mapToScene(event->position().toPoint()));
    QGraphicsView::mousePressEvent(event);
}

void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    static_cast<MapScene *>(scene())->liftAt(mapToScene(event->position().toPoint()));
    QGraphicsView::mouseDoubleClickEvent(event);
}

void MapView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
}
