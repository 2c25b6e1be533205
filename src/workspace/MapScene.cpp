#include "MapScene.h"

#include "data/Catalogue.h"
#include "mapitem/usrItem.h"
#include "platform/Prompt.h"
#include "platform/Twips.h"
#include "workspace/MapPicture.h"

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

MapScene::MapScene(map::MapModel *model, QObject *parent) : QGraphicsScene(parent), m_model(model)
{
    m_picMap = new MapPicture;
    m_picMap->setGeometry(platform::twipsRect(1800, 2640, 6015, 6135));
    addItem(m_picMap);

    m_lblNode = new LabelItem(QStringLiteral("  您可以直接拖动图标到地图上,双击打开设置信息!"),
                              platform::twipsRect(0, 360, 1215, 735));
    m_lblNode->setWordWrap(true);
    addItem(m_lblNode);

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
    }

    connect(m_model, &map::MapModel::reset, this, &MapScene::rebuild);
    connect(m_model, &map::MapModel::itemAdded, this, &MapScene::showAdded);
    connect(m_model, &map::MapModel::itemChanged, this, &MapScene::showChanged);
    connect(m_model, &map::MapModel::itemRemoved, this, &MapScene::showRemoved);
    rebuild();
}

MapScene::~MapScene() = default;

// A new element of the family, made from its template.
usrItem *MapScene::makeIcon(int category, int index, const QRectF &bounds)
{
    usrItem *icon = usrItem::copyOf(*m_templates[size_t(category)]);
    icon->setIdentity(categoryAt(category).key, index);
    icon->setBounds(bounds.left(), bounds.top(), bounds.width(), bounds.height());
    icon->setZValue(++m_z);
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
    for (usrItem *&icon : m_palette) {
        delete icon;
        icon = nullptr;
    }
    // In order of category and index, as they were placed; each family's
    // palette icon lies above its items.
    const std::vector<ItemKey> keys = m_model->keys();
    m_items.reserve(qsizetype(keys.size()));
    for (const ItemKey &key : keys)
        showAdded(key);
    for (int c = 0; c < data::kCategoryCount; ++c)
        m_palette[size_t(c)] = makeIcon(c, m_model->paletteIndex(c), map::MapModel::paletteRect(c));
}

void MapScene::showAdded(const ItemKey &key)
{
    const MapItem *state = m_model->item(key);
    if (!state)
        return;
    usrItem *item = m_adopting;
    m_adopting = nullptr;
    if (item)
        item->setIdentity(categoryAt(key.category).key, key.index);
    else
        item = makeIcon(key.category, key.index, state->rect);
    m_items.insert(key, item);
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
    delete m_items.take(key);
}

usrItem *MapScene::item(const QString &family, int index) const
{
    const int c = categoryIndex(family);
    if (c < 0)
        return nullptr;
    if (index == 0)
        return m_templates[size_t(c)];
    if (m_palette[size_t(c)] && m_palette[size_t(c)]->index() == index)
        return m_palette[size_t(c)];
    return m_items.value(ItemKey{c, index});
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
}

void MapScene::itemPressed(usrItem *item)
{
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

void MapView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
}
