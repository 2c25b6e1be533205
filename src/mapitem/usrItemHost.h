#pragma once
// What a map item tells the map it lies on. A usrItem without a host keeps
// its own place and blinks by its own timer; a hosted one leaves its state
// to the host (the map, which keeps it in its model) and asks it instead.

#include <QPointF>

class usrItem;

class usrItemHost
{
public:
    virtual ~usrItemHost() = default;
    // A press, before the item starts dragging: the host stops its blinking,
    // shows the rest colour, and may put a new item on top of it.
    virtual void itemPressed(usrItem *item) = 0;
    // While dragging: the item's new top-left corner, twips.
    virtual void itemMoved(usrItem *item, const QPointF &topLeft) = 0;
    // The release, after dragging has ended.
    virtual void itemReleased(usrItem *item) = 0;
    // View(True) or View(False).
    virtual void itemViewed(usrItem *item, bool on) = 0;
};
