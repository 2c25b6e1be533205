/*
 * Presents the map view to screen readers as a list with the map items as its children. Qt asks
 * the factory for the view's interface, so install() has to run before that for the items to
 * appear. The view makes an item's interface when it is first needed and finds it again by key.
 * Positions in the list follow the scene's ordered keys. selectionChanged() announces the chosen
 * item as the new focus.
 */
#include "MapAccessible.h"

#include "data/Catalogue.h"
#include "workspace/MapItemsLayer.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

using map::ItemKey;

namespace mapaccess {

namespace {

class ViewAccessible;

// One map item, for as long as the view lives; it reads its state from the
// model whenever it is asked.
class ItemAccessible : public QAccessibleInterface
{
public:
    ItemAccessible(MapView *view, const ItemKey &key) : m_view(view), m_key(key) {}

    const ItemKey &key() const { return m_key; }
    // Looked up afresh by key each time, since a kept pointer would dangle once the item left the
    // model. Null when the item or the view is gone.
    const map::MapItem *item() const { return m_view ? m_view->mapScene()->model()->item(m_key) : nullptr; }

    bool isValid() const override { return item() != nullptr; }
    // Items are no QObjects, so Qt knows them by the id they are registered under.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const map::MapItem *i = item();
        if (!i)
            return {};
        // The category serves as an index into the catalogue, so the key must hold a valid one.
        const QString category = data::categories()[size_t(m_key.category)].caption;
        switch (t) {
        // The category in brackets tells apart items of the same name in different categories.
        case QAccessible::Name: return i->name + QStringLiteral("（") + category + QStringLiteral("）");
        case QAccessible::Description: return category;
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    // Screen readers expect screen coordinates: the item's scene rectangle goes to the viewport
    // first and from there to the screen. The second step is a plain shift, so the size carries
    // over.
    QRect rect() const override
    {
        const map::MapItem *i = item();
        if (!i)
            return {};
        const QRect inView = inViewOf(*i);
        return QRect(m_view->viewport()->mapToGlobal(inView.topLeft()), inView.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const map::MapItem *i = item();
        // Past this test the view is known to exist too, because item() returns null without it;
        // the lines below rely on that.
        if (!i) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        // Compares an optional with a key, so it is false when nothing is selected.
        const bool chosen = m_view->mapScene()->selected() == m_key;
        s.selected = chosen;
        // The chosen item has the focus only while the view has the keyboard.
        s.focused = chosen && m_view->hasFocus();
        // An item the model hides is invisible; one that is shown but scrolled out of the viewport
        // is offscreen, and can be brought into view.
        if (!m_view->mapScene()->model()->isShown(*i))
            s.invisible = true;
        else if (!m_view->viewport()->rect().intersects(inViewOf(*i)))
            s.offscreen = true;
        return s;
    }

private:
    QRect inViewOf(const map::MapItem &item) const
    {
        // toAlignedRect rounds outwards, so the whole item is covered: an item from 10.4 to 20.2
        // gives 10 to 21.
        return m_view->viewportTransform().mapRect(m_view->mapScene()->itemsLayer()->sceneRect(item)).toAlignedRect();
    }

    // Clears itself when the view is destroyed, so an interface asked after that answers as
    // invalid.
    QPointer<MapView> m_view;
    ItemKey m_key;
};

class ViewAccessible : public QAccessibleWidget
{
public:
    explicit ViewAccessible(MapView *view) : QAccessibleWidget(view, QAccessible::List, QStringLiteral("地图")) {}
    // Qt keeps registered interfaces until they are deleted by id, and with no QObject behind the
    // items nothing else would remove them. Those of items long gone from the model are freed here
    // too.
    ~ViewAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    MapView *view() const { return static_cast<MapView *>(widget()); }

    // Returns the same interface for a key each time, so a screen reader can recognise an item it
    // has met before. Registering hands the new object to Qt, and just its id is kept.
    QAccessibleInterface *itemInterface(const ItemKey &key) const
    {
        if (const auto it = m_items.constFind(key); it != m_items.constEnd())
            return QAccessible::accessibleInterface(it.value());
        auto *made = new ItemAccessible(view(), key);
        m_items.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("地图") : QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(view()->mapScene()->orderedKeys().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const auto &keys = view()->mapScene()->orderedKeys();
        // The list may have shrunk since the caller asked for the count, so an index outside it
        // gives null.
        if (index < 0 || size_t(index) >= keys.size())
            return nullptr;
        return itemInterface(keys[size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Null for a child that is no map item, or for no child at all.
        const auto *item = dynamic_cast<const ItemAccessible *>(child);
        if (!item)
            return -1;
        const auto &keys = view()->mapScene()->orderedKeys();
        // The binary search needs the keys in ascending order. It yields the place where a missing
        // key would go, so the key found is compared as well: looking for 2 in 1, 3 stops at 3 and
        // gives -1.
        const auto it = std::lower_bound(keys.begin(), keys.end(), item->key());
        return it != keys.end() && *it == item->key() ? int(it - keys.begin()) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        MapView *v = view();
        // The point arrives in screen coordinates and goes by way of the viewport to the scene,
        // the reverse of the path in rect().
        const QPoint inView = v->viewport()->mapFromGlobal(QPoint(x, y));
        if (const auto key = v->mapScene()->keyAt(v->mapToScene(inView), v->viewportTransform()))
            return itemInterface(*key);
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const auto chosen = view()->mapScene()->selected();
        return chosen && view()->hasFocus() ? itemInterface(*chosen) : nullptr;
    }

private:
    // Mutable because the interfaces are made on demand inside const queries.
    mutable QHash<ItemKey, QAccessible::Id> m_items;
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // The class name is tested before the cast, which is unchecked. Null tells Qt to go on to its
    // other factories.
    if (className == QLatin1String("MapView") && object && object->isWidgetType())
        return new ViewAccessible(static_cast<MapView *>(object));
    return nullptr;
}

} // namespace

void install()
{
    // The static's initialiser runs once, so further calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void selectionChanged(MapView *view)
{
    // Without a screen reader or other client listening, no interfaces are built.
    if (!QAccessible::isActive())
        return;
    // The cast gives null when the view's interface is not the one made here, as when install()
    // has not run.
    auto *iface = dynamic_cast<ViewAccessible *>(QAccessible::queryAccessibleInterface(view));
    const auto chosen = view->mapScene()->selected();
    if (!iface || !chosen)
        return;
    // The event names the item, not the view, so the reader speaks the item's name. Clearing the
    // selection sends nothing.
    QAccessibleEvent focus(iface->itemInterface(*chosen), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

} // namespace mapaccess
