#pragma once
// The main window's map as one scene: the satellite picture with its
// caption, the hint text, the ten palette icons and every map item. The
// scene shows the map model and turns the items' presses, drags and
// releases into changes of the model: a press on a palette icon splits a
// fresh icon off it (the pressed one becomes the new item), a release
// stores the item. It changes no item's state itself; the model does, and
// the scene redraws what the model says changed. Placing, moving and the
// keyboard's moves go through the model's history, so that each is a step
// that can be undone.
//
// The map items are drawn by one layer (MapItemsLayer). The item the user
// presses is lifted out of it into a usrItem of its own, which takes the
// press, the drag and a double-click as the control does; it goes back
// into the layer when another item is pressed.
//
// The scene's units are the window's pixels at 100 %; the view zooms and
// scrolls the map, while the palette icons and the hint stay where they
// are in the window (pinned to the view), over a strip of their own once
// the map has moved under them.

#include "map/MapModel.h"
#include "mapitem/usrItemHost.h"

#include <QFont>
#include <QGraphicsScene>
#include <QHash>
#include <QTimer>
#include <array>
#include <optional>
#include <vector>

class LabelItem;
class MapItemsLayer;
class MapPicture;
class usrItem;
class FocusFrame;
class PaletteStrip;
namespace map {
class MapHistory;
}

class MapScene : public QGraphicsScene, public usrItemHost
{
    Q_OBJECT
public:
    // How long after the last arrow key a keyboard move is stored, ms.
    static constexpr int kKeyMoveDelay = 400;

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
    // The map item as a usrItem of its own, lifted out of the layer.
    usrItem *itemOf(const map::ItemKey &key);
    // Before a press reaches the scene: the map item under the point is
    // lifted, so that it takes the press as its own. `deviceTransform` is
    // the view's, which places the pinned palette. False when the press
    // meets neither an item nor the palette.
    bool liftAt(const QPointF &scenePos, const QTransform &deviceTransform = {});

    // A login that may only read: the palette is disabled, an item is
    // chosen and opened but neither dragged nor moved by keys.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    // The topmost map item at a scene point, lifted or in the layer;
    // nullopt over the palette or where there is none.
    std::optional<map::ItemKey> keyAt(const QPointF &scenePos, const QTransform &deviceTransform = {}) const;

    // A press on the family's palette icon: the model places a new item
    // there, the pressed icon becomes it, and a fresh palette icon is put
    // on top. A full family places nothing and says so.
    void ClonePaletteItem(int category);

    // Where the view shows the scene: the scene point at the view's
    // top-left corner, the zoom and the view's size. The palette icons and
    // the hint keep their places in the window; a short window takes them
    // closer together, or in more columns.
    void pinPalette(const QPointF &origin, double zoom, const QSizeF &viewSize);
    // The palette's width in the window, pixels: a column or more.
    int paletteWidth() const { return m_paletteWidth; }
    // Where the palette icon of a category stands in the window, pixels.
    QPointF homeOf(int category) const;

    // The map's own picture (null: the shipped one).
    void setMapPicture(const QImage &picture);
    // What the map takes of the scene, from its origin: the picture with
    // its border and every item to the right of it and below it; pixels.
    QRectF contentRect() const;

    // The item chosen by a click or the Tab key; it shows a focus frame
    // while the view has the keyboard and shows its focus cues.
    std::optional<map::ItemKey> selected() const { return m_selected; }
    void select(const std::optional<map::ItemKey> &key);
    // The next (or previous) shown item in CtlName order; false when the
    // map shows none.
    bool selectNext(bool forward);
    void setFocusShown(bool shown);
    // The frame drawn around the chosen item (hidden while there is none,
    // or the view has not the keyboard).
    const QGraphicsItem *focusFrame() const;
    // The arrow keys: the chosen item moves by `pixels`; the last of a run
    // is stored as a release is.
    void nudgeSelected(const QPointF &pixels);
    void finishNudge();
    // Enter: the chosen item's record opens as a double-click opens it.
    bool openSelected(QWidget *control);
    // Every item in CtlName order.
    const std::vector<map::ItemKey> &orderedKeys() const;

    void itemPressed(usrItem *item) override;
    void itemMoved(usrItem *item, const QPointF &topLeft) override;
    void itemReleased(usrItem *item) override;
    void itemViewed(usrItem *item, bool on) override;

protected:
    // A long caption is cut with "…": the whole name shows as a tooltip;
    // a cluster tells its category and count.
    void helpEvent(QGraphicsSceneHelpEvent *event) override;

Q_SIGNALS:
    // The content rectangle grew or the picture changed.
    void contentChanged();
    // The palette took another number of columns.
    void paletteWidthChanged();
    void selectionChanged();

private:
    std::optional<map::ItemKey> keyOf(const usrItem *item) const;
    QWidget *owner() const;
    usrItem *makeIcon(int category, int index, const QRectF &bounds);
    void pin(usrItem *icon, const QPointF &homePixels);
    void layOutPalette(double viewHeight);
    QPointF pinnedPlace(const QPointF &homePixels) const;
    void showItem(usrItem *item, const map::MapItem &state);
    void rebuild();
    void showAdded(const map::ItemKey &key);
    void showChanged(const map::ItemKey &key);
    void showRemoved(const map::ItemKey &key);
    void showRekeyed(const map::ItemKey &from, const map::ItemKey &to);
    // The palette icon carries the family's next index.
    void followPaletteIndex(int category);
    void showLayer(int category, bool shown);
    usrItem *lift(const map::ItemKey &key);
    void drop(const map::ItemKey &key);
    // The items lifted longest ago go back into the layer, all but the
    // last `keep`, `kept` and the one that holds the mouse.
    void dropIdle(const usrItem *kept, int keep);
    void keepClearOfPalette(const map::ItemKey &key);
    // Stores the item's release (`byKeys`: the end of a run of arrow keys);
    // a refusal is told once it is answered.
    void storeRelease(const map::ItemKey &key, bool byKeys = false);
    void growContent(const QRectF &twips);
    void placeFrame();

    map::MapModel *m_model;
    map::MapHistory *m_history;
    MapPicture *m_picMap;
    LabelItem *m_lblNode;
    MapItemsLayer *m_layer;
    PaletteStrip *m_strip;
    FocusFrame *m_frame;
    std::array<usrItem *, data::kCategoryCount> m_templates{};
    std::array<usrItem *, data::kCategoryCount> m_palette{};
    QHash<map::ItemKey, usrItem *> m_items; // the lifted ones
    QList<map::ItemKey> m_liftOrder;        // least recently pressed first
    usrItem *m_adopting = nullptr;           // the pressed palette icon, while it becomes an item
    QPointF m_pinOrigin;
    double m_pinZoom = 1;
    std::array<QPoint, data::kCategoryCount> m_homes{}; // window pixels
    QRect m_hint;
    int m_paletteWidth = 73;
    double m_laidOutHeight = -1; // what the palette was laid out for
    QFont m_laidOutFont;
    QRectF m_itemsExtent; // pixels, the items right of and below the origin
    mutable std::vector<map::ItemKey> m_ordered;
    mutable bool m_orderedValid = false;
    std::optional<map::ItemKey> m_selected;
    bool m_focusShown = false;
    bool m_readOnly = false;
    std::optional<map::ItemKey> m_nudging;
    QTimer m_nudgeTimer;
};
