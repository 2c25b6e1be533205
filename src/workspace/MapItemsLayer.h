#pragma once
// The map items of the model, drawn as one layer of the map's scene.
//
// Only what shows is drawn: the items are kept in a grid of cells, each
// cell in stacking order, and a paint walks them from the top down,
// drawing an item only where a pixel of it is not covered by the items
// above it (all items are opaque). A blinking item repaints only the part
// of it that shows.
//
// Items keep their size on the screen whatever the zoom: the middle of an
// item's icon (its anchor) stands on its place of the map, which follows
// the zoom, and the item is drawn about it at its natural size. At 100 %
// that is exactly where the stored rectangle says.
//
// Far out (below 100 %), a view that would show more than kClusterLimit
// items draws clusters instead, as map programs do: for each part of the
// map about kClusterCell screen pixels across, each category's icon with
// the number of its items there. The printed page draws every item.
//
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
    // The cells of the grid, scene pixels: about an item's size.
    static constexpr int kCell = 64;
    static constexpr int kClusterLimit = 3000;
    static constexpr int kClusterCell = 128;

    using Counts = std::array<int, data::kCategoryCount>;

    // What a cluster stands for: its category's items in a part of the map.
    struct Cluster
    {
        int category = -1;
        int count = 0;
        QRectF area;  // the part of the map, scene pixels
        QRectF badge; // where it is drawn, scene pixels
    };

    MapItemsLayer(map::MapModel *model, QGraphicsItem *parent = nullptr);

    // The faces the items take from their family: its template's.
    void setFamilyFace(int category, const usrItem::Face &face);

    // The view's zoom; items keep their size on the screen.
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    // The part of the map the view shows, scene pixels. True when the view
    // goes over to clusters or back.
    bool setView(const QRectF &sceneRect);
    bool isClustered() const { return m_clustered; }

    // The topmost item the layer shows at a scene point (none while it
    // draws clusters).
    std::optional<map::ItemKey> itemAt(const QPointF &scenePos) const;
    // The cluster drawn at a scene point, while the layer draws clusters.
    std::optional<Cluster> clusterAt(const QPointF &scenePos) const;
    // An item lifted out of the layer is not drawn by it, and back again.
    void setLifted(const map::ItemKey &key, bool lifted);

    // Where an item lies in the scene at the present zoom.
    QRectF sceneRect(const map::MapItem &item) const;
    // The rectangle around every item at 100 %, scene pixels (it grows as
    // items are added or moved, and is made anew when all are read again).
    QRect extent() const { return m_extent; }
    // How many items of each shown category lie (in part) in a scene rectangle.
    Counts countsIn(const QRectF &sceneRect) const;

    // How many items (or clusters) the latest paint drew.
    int lastDrawn() const { return m_lastDrawn; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // An item's rectangle at 100 %: twips to pixels, on whole pixels.
    static QRectF pixels(const QRectF &twips);

private:
    // An item as the grid keeps it: enough to find, stack and cull it
    // without asking the model.
    struct Entry
    {
        quint32 order;
        qint32 x, y; // its top-left corner at 100 %, scene pixels
        map::ItemKey key;
        bool lifted; // drawn by a usrItem of its own meanwhile
    };
    struct Cell
    {
        std::vector<Entry> entries; // in stacking order, the lowest first
        Counts counts{};
        qint64 sumX = 0, sumY = 0; // of the entries' corners, for a cluster's place
    };
    class Coverage;

    void rebuild();
    void add(const map::MapItem &item);
    void place(Cell &cell, const Entry &e);
    void remove(const map::ItemKey &key, const QRectF &twips, quint32 order);
    void changed(const map::ItemKey &key, const QRectF &before);
    Entry *entryOf(const map::MapItem &item);
    bool moveWithinCell(const map::MapItem &item, const QRectF &before);
    void updateItem(const map::MapItem &item);
    void updateShowing(const map::MapItem &item);
    void noteFaces();
    void countInView(const Entry &e, int by);
    template <typename Visit>
    void forCells(const QRectF &cornerRect, Visit visit) const;
    // The corners (at 100 %) of the items that may meet a rectangle of the
    // view's pixels at this zoom.
    QRectF cornersMeeting(const QRectF &grid) const;
    QRect gridRect(const Entry &e) const;
    QRect gridRect(const map::MapItem &item) const;
    bool coversAbove(Coverage &coverage, const QRect &grid, quint32 above) const;
    void paintItems(QPainter *painter, const QRectF &area);
    void paintClusters(QPainter *painter, const QRectF &area);
    int clusterLevel() const;
    template <typename Visit>
    void forClusters(const QRectF &area, Visit visit) const;

    map::MapModel *m_model;
    std::array<usrItem::Face, data::kCategoryCount> m_faces;
    QSize m_reach;        // the largest face, pixels
    QPoint m_anchorLow;   // the smallest and largest anchor of the faces
    QPoint m_anchorHigh;
    QHash<qint64, Cell> m_cells;
    // Every entry once more, at its order (an invalid key where none is):
    // a whole window is walked from the top down without merging cells.
    std::vector<Entry> m_byOrder;
    qsizetype m_count = 0;
    QRect m_extent;
    QSet<map::ItemKey> m_lifted;
    QSet<map::ItemKey> m_blinking;
    double m_zoom = 1;
    QRectF m_view;
    qint64 m_inView = 0; // items whose corner lies in the view
    bool m_clustered = false;
    std::vector<quint64> m_bits; // the coverage of a paint, kept for the next
    int m_lastDrawn = 0;
    // What the layer hears from the model goes with it (declared last, so
    // it goes first).
    QObject m_listening;
};
