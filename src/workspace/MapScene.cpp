#include "MapScene.h"

#include "data/Catalogue.h"
#include "map/MapHistory.h"
#include "mapitem/PendingRecordRequest.h"
#include "mapitem/usrItem.h"
#include "platform/Prompt.h"
#include "platform/Twips.h"
#include "workspace/MapItemsLayer.h"
#include "workspace/MapPicture.h"
#include "workspace/MapView.h"

#include <QApplication>
#include <QGraphicsSceneHelpEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QToolTip>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

using map::ItemKey;
using map::MapItem;
using platform::kTwipsPerPixel;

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

// Stacking in the scene: the picture and the labels, the layer of map
// items, the lifted items, the focus frame, the palette's strip, the
// palette icons and the hint.
constexpr double kLayerZ = 1;
constexpr double kLiftedZ = 2;
constexpr double kFrameZ = 2.5;
constexpr double kStripZ = 2.8;
constexpr double kPaletteZ = 3;
// How many items stay lifted after they were handled: a second press of a
// double-click must find the item it pressed first, and what was handled
// a moment ago is likely handled again.
constexpr int kKeptLifted = 16;

// Where the designed layout has the palette icons and the hint, window
// pixels.
QPoint designedHome(int category)
{
    return platform::twipsPoint(data::kPaletteLeft, categoryAt(category).paletteTop);
}
const QRect kDesignedHint = platform::twipsRect(0, 360, 1215, 735);
// The least room between two palette icons when the window is short.
constexpr int kPaletteGap = 4;
} // namespace

// The window's own background under the pinned palette, once the map has
// moved away from its place at 100 %: the map then passes under it, and it
// takes the presses there, so that no hidden item is pressed through it.
class PaletteStrip : public QGraphicsItem
{
public:
    PaletteStrip()
    {
        setFlag(QGraphicsItem::ItemIgnoresTransformations);
        setAcceptedMouseButtons(Qt::AllButtons);
    }
    void setSize(const QSizeF &size)
    {
        if (size == m_size)
            return;
        prepareGeometryChange();
        m_size = size;
    }
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->fillRect(boundingRect(), scene()->palette().window());
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override { event->accept(); }

private:
    QSizeF m_size;
};

// The focus frame around the chosen item: two pixels of the desktop's
// highlight between two lines of a colour that stands out against it, so
// that it shows on any part of the photo. Its lines keep their width at
// any zoom.
class FocusFrame : public QGraphicsItem
{
public:
    FocusFrame() { setAcceptedMouseButtons(Qt::NoButton); }
    void setRect(const QRectF &rect, double zoom)
    {
        if (rect == m_rect && zoom == m_zoom)
            return;
        prepareGeometryChange();
        m_rect = rect;
        m_zoom = zoom;
    }
    QRectF boundingRect() const override
    {
        const double m = (kFrame + 1) / m_zoom;
        return m_rect.adjusted(-m, -m, m, m);
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QColor highlight = scene()->palette().color(QPalette::Highlight);
        const QColor outline = qGray(highlight.rgb()) > 128 ? QColor(Qt::black) : QColor(Qt::white);
        painter->save();
        const QTransform world = painter->worldTransform();
        // Drawn in the view's pixels, around the item's outer edge.
        const QRectF r = world.mapRect(m_rect).toAlignedRect();
        painter->setWorldTransform(QTransform());
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(outline, 1));
        painter->drawRect(r.adjusted(-kFrame - 1, -kFrame - 1, kFrame, kFrame));
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->setPen(QPen(highlight, 1));
        for (int i = 1; i <= kFrame; ++i)
            painter->drawRect(r.adjusted(-i, -i, i - 1, i - 1));
        painter->restore();
    }

private:
    static constexpr int kFrame = 2;
    QRectF m_rect;
    double m_zoom = 1;
};

MapScene::MapScene(map::MapModel *model, QObject *parent)
    : QGraphicsScene(parent), m_model(model), m_history(model->history())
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
    m_lblNode->setFlag(QGraphicsItem::ItemIgnoresTransformations);
    m_lblNode->setZValue(kPaletteZ);
    addItem(m_lblNode);

    m_layer = new MapItemsLayer(model);
    m_layer->setZValue(kLayerZ);
    addItem(m_layer);

    m_strip = new PaletteStrip;
    m_strip->setZValue(kStripZ);
    m_strip->hide();
    addItem(m_strip);

    m_frame = new FocusFrame;
    m_frame->setZValue(kFrameZ);
    m_frame->hide();
    addItem(m_frame);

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

    for (int c = 0; c < data::kCategoryCount; ++c)
        m_homes[size_t(c)] = designedHome(c);
    m_hint = kDesignedHint;

    m_nudgeTimer.setSingleShot(true);
    m_nudgeTimer.setInterval(kKeyMoveDelay);
    connect(&m_nudgeTimer, &QTimer::timeout, this, &MapScene::finishNudge);

    connect(m_model, &map::MapModel::reset, this, &MapScene::rebuild);
    connect(m_model, &map::MapModel::itemAdded, this, &MapScene::showAdded);
    connect(m_model, &map::MapModel::itemChanged, this, &MapScene::showChanged);
    connect(m_model, &map::MapModel::itemRemoved, this, &MapScene::showRemoved);
    connect(m_model, &map::MapModel::itemRekeyed, this, &MapScene::showRekeyed);
    connect(m_model, &map::MapModel::categoryShownChanged, this, &MapScene::showLayer);
    // An item another window points out shows its layer again.
    connect(m_model, &map::MapModel::blinkingStarted, this,
            [this](const ItemKey &key) { m_model->setCategoryShown(key.category, true); });
    rebuild();
}

MapScene::~MapScene() = default;

// A new element of the family, made from its template.
usrItem *MapScene::makeIcon(int category, int index, const QRectF &bounds)
{
    usrItem *icon = usrItem::copyOf(*m_templates[size_t(category)]);
    icon->setIdentity(categoryAt(category).key, index);
    icon->setBounds(bounds.left(), bounds.top(), bounds.width(), bounds.height());
    icon->setMoveStop(m_readOnly);
    icon->show();
    return icon;
}

void MapScene::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    for (int c = 0; c < data::kCategoryCount; ++c)
        if (m_palette[size_t(c)])
            pin(m_palette[size_t(c)], homeOf(c));
    for (usrItem *lifted : std::as_const(m_items))
        lifted->setMoveStop(readOnly);
}

QPointF MapScene::pinnedPlace(const QPointF &homePixels) const
{
    return m_pinOrigin + homePixels / m_pinZoom;
}

void MapScene::pin(usrItem *icon, const QPointF &homePixels)
{
    const QPointF at = pinnedPlace(homePixels);
    icon->setFlag(QGraphicsItem::ItemIgnoresTransformations);
    icon->setZValue(kPaletteZ);
    icon->setBounds(at.x() * kTwipsPerPixel, at.y() * kTwipsPerPixel, icon->Width(), icon->Height());
    // Exactly where the window shows it, not rounded to the map's pixels.
    icon->setPos(at);
    // Greyed, and taking no press, for a login that may only read.
    icon->setEnabled(!m_readOnly);
    icon->setOpacity(m_readOnly ? 0.35 : 1.0);
}

QPointF MapScene::homeOf(int category) const
{
    return QPointF(m_homes[size_t(category)]);
}

// The palette down the window's left edge: the hint, then the ten icons,
// where the design has them when the window is tall enough (lower when a
// larger font makes the hint taller); closer together when it is shorter;
// in more columns when even that does not hold them.
void MapScene::layOutPalette(double viewHeight)
{
    // Laid out again only for another height or font: a scroll step asks too.
    if (viewHeight == m_laidOutHeight && QApplication::font() == m_laidOutFont)
        return;
    m_laidOutHeight = viewHeight;
    m_laidOutFont = QApplication::font();
    const int column = int(MapView::kPaletteWidth);
    const int itemHeight = platform::twipsToPixels(data::kItemHeight);
    // The hint wraps within the column (the design's box reaches under
    // the map), as tall as its lines need.
    const QRect hint(kDesignedHint.topLeft(), QSize(column, std::max(kDesignedHint.height(), m_lblNode->heightForWidth(column))));
    const int designedFirst = designedHome(0).y();
    const int first = std::max(designedFirst, hint.bottom() + 1 + kPaletteGap);
    const int last = designedHome(data::kCategoryCount - 1).y() + first - designedFirst;
    int columns = 1;
    if (last + itemHeight <= viewHeight) {
        for (int c = 0; c < data::kCategoryCount; ++c)
            m_homes[size_t(c)] = designedHome(c) + QPoint(0, first - designedFirst);
    } else {
        const int room = std::max(0, int(viewHeight) - first - itemHeight);
        const int fits = std::clamp(room / (itemHeight + kPaletteGap) + 1, 1, data::kCategoryCount);
        columns = (data::kCategoryCount + fits - 1) / fits;
        const int perColumn = (data::kCategoryCount + columns - 1) / columns;
        const int designedPitch = (last - first) / (data::kCategoryCount - 1);
        const int pitch = perColumn > 1 ? std::clamp(room / (perColumn - 1), itemHeight + kPaletteGap, designedPitch)
                                        : designedPitch;
        for (int c = 0; c < data::kCategoryCount; ++c)
            m_homes[size_t(c)] = QPoint(column * (c / perColumn), first + (c % perColumn) * pitch);
    }
    m_hint = hint;
    if (columns * column != m_paletteWidth) {
        m_paletteWidth = columns * column;
        Q_EMIT paletteWidthChanged();
    }
}

void MapScene::pinPalette(const QPointF &origin, double zoom, const QSizeF &viewSize)
{
    const bool zoomed = zoom != m_pinZoom;
    m_pinOrigin = origin;
    m_pinZoom = zoom;
    layOutPalette(viewSize.height());
    for (int c = 0; c < data::kCategoryCount; ++c)
        if (m_palette[size_t(c)])
            pin(m_palette[size_t(c)], homeOf(c));
    m_lblNode->setGeometry(QRect(QPoint(0, 0), m_hint.size()));
    m_lblNode->setPos(pinnedPlace(QPointF(m_hint.topLeft())));
    m_strip->setPos(origin);
    m_strip->setSize(QSizeF(m_paletteWidth, viewSize.height()));
    // At 100 % and at the origin the window looks as it always has.
    m_strip->setVisible(zoom != 1 || origin != QPointF(0, 0));
    if (zoomed) {
        m_layer->setZoom(zoom);
        for (usrItem *item : std::as_const(m_items))
            item->setMapZoom(zoom);
    }
    // Far out over many items the map draws clusters: the items handled a
    // moment ago go back into them.
    if (m_layer->setView(QRectF(origin, viewSize / zoom)) && m_layer->isClustered())
        dropIdle(nullptr, 0);
    if (zoomed)
        placeFrame();
}

void MapScene::setMapPicture(const QImage &picture)
{
    m_picMap->setPicture(picture);
    Q_EMIT contentChanged();
}

QRectF MapScene::contentRect() const
{
    const QRectF all = QRectF(m_picMap->mapRect()).united(m_itemsExtent);
    return QRectF(0, 0, std::max(0.0, all.right()), std::max(0.0, all.bottom()));
}

void MapScene::growContent(const QRectF &twips)
{
    const QRectF r = MapItemsLayer::pixels(twips);
    if (r.right() <= m_itemsExtent.right() && r.bottom() <= m_itemsExtent.bottom())
        return;
    m_itemsExtent = m_itemsExtent.united(QRectF(0, 0, std::max(0.0, r.right()), std::max(0.0, r.bottom())));
    Q_EMIT contentChanged();
}

void MapScene::showItem(usrItem *item, const MapItem &state)
{
    if (item->Text() != state.name)
        item->setText(state.name);
    if (item->bounds() != state.rect)
        item->setBounds(state.rect.left(), state.rect.top(), state.rect.width(), state.rect.height());
    item->setBlinkState(state.blinking, state.phase, state.lit);
    item->setVisible(m_model->isShown(state));
}

void MapScene::rebuild()
{
    m_nudgeTimer.stop();
    m_nudging.reset();
    select(std::nullopt);
    for (usrItem *item : std::as_const(m_items))
        delete item;
    m_items.clear();
    m_liftOrder.clear();
    m_orderedValid = false;
    for (int c = 0; c < data::kCategoryCount; ++c) {
        delete m_palette[size_t(c)];
        m_palette[size_t(c)] = makeIcon(c, m_model->paletteIndex(c), map::MapModel::paletteRect(c));
        pin(m_palette[size_t(c)], homeOf(c));
    }
    // The layer has been through every item already (it hears the reset first).
    const QRectF extent = m_layer->extent();
    m_itemsExtent = QRectF(0, 0, std::max(0.0, extent.right()), std::max(0.0, extent.bottom()));
    Q_EMIT contentChanged();
}

void MapScene::showAdded(const ItemKey &key)
{
    m_orderedValid = false;
    const MapItem *state = m_model->item(key);
    if (state)
        growContent(state->rect);
    usrItem *item = m_adopting;
    m_adopting = nullptr;
    // Another clerk's item raises the palette's next index.
    if (!item)
        followPaletteIndex(key.category);
    if (!item || !state)
        return;
    // The pressed palette icon is the new item, lifted while it is dragged;
    // it lies on the map now, its place following the zoom.
    item->setFlag(QGraphicsItem::ItemIgnoresTransformations, false);
    item->setMapZoom(m_pinZoom);
    item->setZValue(kLiftedZ);
    item->setIdentity(categoryAt(key.category).key, key.index);
    m_items.insert(key, item);
    m_liftOrder.append(key);
    m_layer->setLifted(key, true);
    showItem(item, *state);
}

void MapScene::showChanged(const ItemKey &key)
{
    const MapItem *state = m_model->item(key);
    if (!state)
        return;
    growContent(state->rect);
    if (usrItem *item = m_items.value(key))
        showItem(item, *state);
    if (m_selected == key)
        placeFrame();
}

void MapScene::showRemoved(const ItemKey &key)
{
    m_orderedValid = false;
    if (m_nudging == key) {
        m_nudgeTimer.stop();
        m_nudging.reset();
    }
    if (m_selected == key)
        select(std::nullopt);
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
    m_orderedValid = false;
    if (m_selected == from)
        m_selected = to;
    if (m_nudging == from)
        m_nudging = to;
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

void MapScene::showLayer(int category, bool shown)
{
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        if (it.key().category == category)
            if (const MapItem *state = m_model->item(it.key()))
                showItem(it.value(), *state);
    if (!shown && m_selected && m_selected->category == category)
        select(std::nullopt);
}

usrItem *MapScene::lift(const ItemKey &key)
{
    if (usrItem *lifted = m_items.value(key))
        return lifted;
    const MapItem *state = m_model->item(key);
    if (!state)
        return nullptr;
    usrItem *item = makeIcon(key.category, key.index, state->rect);
    item->setMapZoom(m_pinZoom);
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

void MapScene::dropIdle(const usrItem *kept, int keep)
{
    if (const auto key = kept ? keyOf(kept) : std::nullopt) {
        m_liftOrder.removeOne(*key);
        m_liftOrder.append(*key);
    }
    const QGraphicsItem *grabber = mouseGrabberItem();
    const QList<ItemKey> oldestFirst = m_liftOrder;
    qsizetype surplus = oldestFirst.size() - keep;
    for (const ItemKey &key : oldestFirst) {
        if (surplus <= 0)
            break;
        const usrItem *item = m_items.value(key);
        if (item == kept || item == grabber || item == m_adopting)
            continue;
        drop(key);
        --surplus;
    }
}

usrItem *MapScene::itemOf(const ItemKey &key)
{
    return lift(key);
}

bool MapScene::liftAt(const QPointF &scenePos, const QTransform &deviceTransform)
{
    // The palette, its strip and the lifted items lie above the layer.
    if (const QGraphicsItem *top = itemAt(scenePos, deviceTransform))
        if (top == m_strip || dynamic_cast<const usrItem *>(top))
            return true;
    if (const auto key = m_layer->itemAt(scenePos)) {
        lift(*key);
        return true;
    }
    return bool(m_layer->clusterAt(scenePos));
}

std::optional<ItemKey> MapScene::keyAt(const QPointF &scenePos, const QTransform &deviceTransform) const
{
    if (const QGraphicsItem *top = itemAt(scenePos, deviceTransform)) {
        if (top == m_strip)
            return std::nullopt;
        if (const auto *lifted = dynamic_cast<const usrItem *>(top))
            return keyOf(lifted);
    }
    return m_layer->itemAt(scenePos);
}

void MapScene::helpEvent(QGraphicsSceneHelpEvent *event)
{
    const auto *view = event->widget() ? qobject_cast<const QGraphicsView *>(event->widget()->parentWidget()) : nullptr;
    const QTransform device = view ? view->viewportTransform() : QTransform();
    QString tip;
    if (const auto key = keyAt(event->scenePos(), device)) {
        const MapItem *i = m_model->item(*key);
        if (i && usrItem::captionElided(m_templates[size_t(key->category)]->face(), i->name))
            tip = i->name;
    } else if (const auto cluster = m_layer->clusterAt(event->scenePos())) {
        tip = QStringLiteral("%1: %2 处").arg(categoryAt(cluster->category).caption).arg(cluster->count);
    }
    if (tip.isEmpty()) {
        QGraphicsScene::helpEvent(event);
        return;
    }
    QToolTip::showText(event->screenPos(), tip, event->widget());
    event->setAccepted(true);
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
    // An item placed on a hidden layer would lie there unseen: the layer is
    // shown again first.
    if (!m_model->isCategoryShown(category))
        m_model->setCategoryShown(category, true);
    m_adopting = pressed;
    const auto key = m_model->placeFromPalette(category);
    m_adopting = nullptr;
    if (!key)
        return;
    // The new item lies on the map where the pressed icon shows in the
    // window: items keep their size on the screen, so the pressed point
    // stays under the pointer (at 100 % over the map's origin that is the
    // palette's own place).
    const QPointF a = pressed->anchor();
    const QPointF place = pinnedPlace(homeOf(category)) + a / m_pinZoom - a;
    m_model->moveItem(*key, place * kTwipsPerPixel);
    m_history->placed(*key);
    m_palette[size_t(category)] = makeIcon(category, m_model->paletteIndex(category), map::MapModel::paletteRect(category));
    pin(m_palette[size_t(category)], homeOf(category));
    select(*key);
}

void MapScene::itemPressed(usrItem *item)
{
    finishNudge();
    dropIdle(item, kKeptLifted);
    if (const auto key = keyOf(item)) {
        select(*key);
        if (m_readOnly)
            return;
        m_model->pressed(*key);
        m_history->moveStarted(*key);
        return;
    }
    const int c = categoryIndex(item->familyName());
    if (c >= 0 && item == m_palette[size_t(c)] && !m_readOnly)
        ClonePaletteItem(c);
}

void MapScene::itemMoved(usrItem *item, const QPointF &topLeft)
{
    if (const auto key = keyOf(item))
        m_model->moveItem(*key, topLeft);
}

// An item let go over the palette's column (the strip) would look like a
// palette icon: it goes just right of the column.
void MapScene::keepClearOfPalette(const ItemKey &key)
{
    const MapItem *state = m_model->item(key);
    if (!state)
        return;
    const double stripRight = m_pinOrigin.x() + m_paletteWidth / m_pinZoom;
    const double left = m_layer->sceneRect(*state).left();
    if (left < stripRight)
        m_model->moveItem(key, state->rect.topLeft() + QPointF(stripRight - left, 0) * kTwipsPerPixel);
}

void MapScene::storeRelease(const ItemKey &key, bool byKeys)
{
    keepClearOfPalette(key);
    const map::ItemReplyPtr reply = m_history->saveRelease(key, byKeys);
    // Told after the model has put the item where it is stored.
    const auto tell = [this, reply = reply.get()] {
        if (reply->ok())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, why = reply->error()] {
                platform::reportFailure(QStringLiteral("保存地图信息失败, 这次的位置没有保存: "), why, owner());
            },
            Qt::QueuedConnection);
    };
    if (reply->isFinished())
        tell();
    else
        connect(reply.get(), &db::Reply::finished, this, tell);
}

void MapScene::itemReleased(usrItem *item)
{
    if (m_readOnly)
        return;
    if (const auto key = keyOf(item))
        storeRelease(*key);
}

void MapScene::itemViewed(usrItem *item, bool on)
{
    if (const auto key = keyOf(item))
        m_model->setBlinking(*key, on);
}

const std::vector<ItemKey> &MapScene::orderedKeys() const
{
    if (!m_orderedValid) {
        m_ordered = m_model->keys();
        m_orderedValid = true;
    }
    return m_ordered;
}

void MapScene::placeFrame()
{
    const MapItem *state = m_selected ? m_model->item(*m_selected) : nullptr;
    if (!state || !m_focusShown || !m_model->isShown(*state)) {
        m_frame->hide();
        return;
    }
    m_frame->setRect(m_layer->sceneRect(*state), m_pinZoom);
    m_frame->show();
}

void MapScene::select(const std::optional<ItemKey> &key)
{
    if (key == m_selected)
        return;
    finishNudge();
    m_selected = key;
    placeFrame();
    Q_EMIT selectionChanged();
}

bool MapScene::selectNext(bool forward)
{
    const std::vector<ItemKey> &keys = orderedKeys();
    const auto shown = [this](const ItemKey &key) { return m_model->isShown(*m_model->item(key)); };
    std::optional<ItemKey> next;
    if (forward) {
        // After the chosen one, else round from the first.
        const auto from = m_selected ? std::upper_bound(keys.begin(), keys.end(), *m_selected) : keys.begin();
        auto found = std::find_if(from, keys.end(), shown);
        if (found == keys.end())
            found = std::find_if(keys.begin(), from, shown);
        if (found != keys.end() && shown(*found))
            next = *found;
    } else {
        const auto from = m_selected ? std::lower_bound(keys.begin(), keys.end(), *m_selected) : keys.end();
        auto found = std::find_if(std::make_reverse_iterator(from), keys.rend(), shown);
        if (found == keys.rend())
            found = std::find_if(keys.rbegin(), std::make_reverse_iterator(from), shown);
        if (found != keys.rend() && shown(*found))
            next = *found;
    }
    if (!next)
        return false;
    select(next);
    return true;
}

const QGraphicsItem *MapScene::focusFrame() const
{
    return m_frame;
}

void MapScene::setFocusShown(bool shown)
{
    m_focusShown = shown;
    placeFrame();
}

void MapScene::nudgeSelected(const QPointF &pixels)
{
    const MapItem *state = m_selected ? m_model->item(*m_selected) : nullptr;
    if (!state || m_readOnly)
        return;
    if (m_nudging != m_selected) {
        finishNudge();
        m_nudging = m_selected;
        m_model->pressed(*m_selected);
        m_history->moveStarted(*m_selected);
    }
    m_model->moveItem(*m_selected, state->rect.topLeft() + pixels * kTwipsPerPixel);
    m_nudgeTimer.start();
}

void MapScene::finishNudge()
{
    m_nudgeTimer.stop();
    if (const auto key = std::exchange(m_nudging, std::nullopt))
        storeRelease(*key, true);
}

bool MapScene::openSelected(QWidget *control)
{
    const MapItem *state = m_selected ? m_model->item(*m_selected) : nullptr;
    if (!state)
        return false;
    finishNudge();
    OpenItemRecord(control, categoryAt(state->key.category).key, state->key.index, state->name);
    return true;
}
