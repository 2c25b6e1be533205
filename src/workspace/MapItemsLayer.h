#pragma once
// The map items of the model, drawn as one layer of the map's scene: only
// the items that lie in the part being painted, found through a grid of
// cells, in their stacking order, each as its usrItem would draw itself.
// An item being handled (pressed, dragged, double-clicked) is lifted out of
// the layer into a usrItem of its own; the layer leaves it out meanwhile.

#include "map/MapModel.h"
#include "mapitem/usrItem.h"

#include <QGraphicsItem>
#include <QHash>
#include <QObject>
#include <QSet>
#include <array>
#include <optional>
#include <vector>

class MapItemsLayer : public QGraphicsItem
{
public:
    // The cells of the grid, pixels: about an item's size.
    static constexpr int kCell = 64;
    // Below this zoom the items are drawn without their captions.
    static constexpr double kCaptionDetail = 0.4;

    MapItemsLayer(map::MapModel *model, QGraphicsItem *parent = nullptr);

    // The faces the items take from their family: its template's.
    void setFamilyFace(int category, const usrItem::Face &face);

    // The topmost item the layer shows at a scene point.
    std::optional<map::ItemKey> itemAt(const QPointF &scenePos) const;
    // An item lifted out of the layer is not drawn by it, and back again.
    void setLifted(const map::ItemKey &key, bool lifted);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // An item's rectangle in the scene: twips to pixels, on whole pixels.
    static QRectF pixels(const QRectF &twips);
    static qint64 cellOf(const QRectF &twips);

private:
    using Cell = QPoint;
    void rebuild();
    void add(const map::ItemKey &key, const QRectF &twips);
    void remove(const map::ItemKey &key, const QRectF &twips);
    void moved(const map::ItemKey &key, const QRectF &before);
    template <typename Visit>
    void forCells(const QRectF &sceneRect, Visit visit) const;
    std::vector<const map::MapItem *> shownIn(const QRectF &sceneRect) const;

    map::MapModel *m_model;
    std::array<usrItem::Face, data::kCategoryCount> m_faces;
    QHash<qint64, std::vector<map::ItemKey>> m_cells;
    QSizeF m_reach; // the largest item, pixels
    QSet<map::ItemKey> m_lifted;
    // What the layer hears from the model goes with it (declared last, so
    // it goes first).
    QObject m_listening;
};
