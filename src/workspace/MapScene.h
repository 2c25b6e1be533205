#pragma once
// The main window's map as one scene: the satellite picture with its
// caption, the hint text, the ten palette icons and every map item. The
// scene shows the map model and turns the items' presses, drags and
// releases into changes of the model: a press on a palette icon splits a
// fresh icon off it (the pressed one becomes the new item), a release
// stores the item. It changes no item's state itself; the model does, and
// the scene redraws what the model says changed.
//
// The map items are drawn by one layer (MapItemsLayer). The item the user
// presses is lifted out of it into a usrItem of its own, which takes the
// press, the drag and a double-click as the control does; it goes back
// into the layer when another item is pressed.

#include "map/MapModel.h"
#include "mapitem/usrItemHost.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHash>
#include <array>

class LabelItem;
class MapItemsLayer;
class MapPicture;
class usrItem;

class MapScene : public QGraphicsScene, public usrItemHost
{
    Q_OBJECT
public:

    MapScene(map::MapModel *model, QObject *parent = nullptr);
    ~MapScene() override;

    map::MapModel *model() const { return m_model; }
    MapPicture *picMap() const { return m_picMap; }
    LabelItem *lblNode() const { return m_lblNode; }

    MapItemsLayer *itemsLayer() const { return m_layer; }

    // The item of the family at the index: a map item (lifted out of the
    // layer for the caller), the family's palette icon or its template
    // (index 0); nullptr when there is none.
    usrItem *item(const QString &family, int index);
    usrItem *paletteIcon(int category) const { return m_palette[size_t(category)]; }
    usrItem *templateItem(int category) const { return m_templates[size_t(category)]; }
    // The map item as a usrItem of its own, lifted out of the layer.
    usrItem *itemOf(const map::ItemKey &key);
    // Before a press reaches the scene: the map item under the point is
    // lifted, so that it takes the press as its own.
    void liftAt(const QPointF &scenePos);

    // A press on the family's palette icon: the model places a new item
    // there, the pressed icon becomes it, and a fresh palette icon is put
    // on top. A full family places nothing and says so.
    void ClonePaletteItem(int category);

    void itemPressed(usrItem *item) override;
    void itemMoved(usrItem *item, const QPointF &topLeft) override;
    void itemReleased(usrItem *item) override;
    void itemViewed(usrItem *item, bool on) override;

private:
    std::optional<map::ItemKey> keyOf(const usrItem *item) const;
    QWidget *owner() const;
    usrItem *makeIcon(int category, int index, const QRectF &bounds);
    void showItem(usrItem *item, const map::MapItem &state);
    void rebuild();
    void showAdded(const map::ItemKey &key);
    void showChanged(const map::ItemKey &key);
    void showRemoved(const map::ItemKey &key);
    void showRekeyed(const map::ItemKey &from, const map::ItemKey &to);
    // The palette icon carries the family's next index.
    void followPaletteIndex(int category);
    usrItem *lift(const map::ItemKey &key);
    void drop(const map::ItemKey &key);
    // The items lifted longest ago go back into the layer, all but the
    // last few, `kept` and the one that holds the mouse.
    void dropIdle(const usrItem *kept);

    map::MapModel *m_model;
    MapPicture *m_picMap;
    LabelItem *m_lblNode;
    MapItemsLayer *m_layer;
    std::array<usrItem *, data::kCategoryCount> m_templates{};
    std::array<usrItem *, data::kCategoryCount> m_palette{};
    QHash<map::ItemKey, usrItem *> m_items; // the lifted ones
    QList<map::ItemKey> m_liftOrder;        // least recently pressed first
    usrItem *m_adopting = nullptr;           // the pressed palette icon, while it becomes an item
};

// The view of the map scene: the main window's client area. At 100 % the
// scene's pixels are the window's: no frame, no scroll bars, the scene's
// origin at the top-left corner, and the scene as large as the view.
class MapView : public QGraphicsView
{
    Q_OBJECT
public:
    MapView(MapScene *scene, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
