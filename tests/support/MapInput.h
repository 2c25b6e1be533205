#pragma once
// The user's mouse on map items, sent to the window as the desktop sends
// it, so that the view and its scene pick the receiving item and keep the
// press's grab as they do for a user.

#include "mapitem/usrItem.h"
#include "platform/Twips.h"
#include "TestSupport.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QtTest>

namespace testsupport {

// A point of the item's part in its window's coordinates.
inline QPoint pointOn(const usrItem *item, usrItem::Part part)
{
    QPointF inItem(3, 3);
    const auto pixels = [](const QRectF &twips) {
        return platform::twipsRect(twips.x(), twips.y(), twips.width(), twips.height());
    };
    if (part == usrItem::Part::Picture) {
        inItem = pixels(item->pictureRect()).center();
    } else if (part == usrItem::Part::Caption) {
        const QRect caption = pixels(item->captionRect());
        inItem = QPointF(caption.left() + 4, caption.top() + caption.height() / 2);
    }
    QGraphicsView *view = item->scene()->views().constFirst();
    return view->viewport()->mapTo(view->window(), view->mapFromScene(item->mapToScene(inItem)));
}

// Press on the caption, a move with the button held, release: the user's drag.
inline void drag(const usrItem *item, QPoint delta, Qt::MouseButton button = Qt::LeftButton)
{
    QWindow *window = item->scene()->views().constFirst()->window()->windowHandle();
    const QPoint grab = pointOn(item, usrItem::Part::Caption);
    QTest::mousePress(window, button, {}, grab);
    QTest::mouseMove(window, grab + delta);
    QTest::mouseRelease(window, button, {}, grab + delta);
    // The release is stored on the database's thread; its answer comes back.
    settle();
}

} // namespace testsupport
