// The map's drawing: a paint draws only what shows yet looks as drawing
// every item would, a blink repaints only where the item shows, items keep
// their size on the screen at any zoom, far out the map draws clusters,
// and a long name is cut with "…" and shown whole as a tooltip.

#include "MapWindow.h"

#include "mapitem/usrItem.h"
#include "platform/Twips.h"
#include "workspace/MapItemsLayer.h"
#include "workspace/MapPrint.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QToolTip>

namespace {

// Items at pixels (left, top) of the map at 100 %.
QList<ItemRow> itemsAt(const QString &family, const QList<QPoint> &corners)
{
    QList<ItemRow> rows;
    int index = 0;
    for (const QPoint &p : corners) {
        ++index;
        rows << ItemRow{family + QString::number(index), QStringLiteral("项目%1").arg(index), p.x() * 15.0, p.y() * 15.0};
    }
    return rows;
}

QList<QPoint> scattered(int n, const QRect &area, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<QPoint> points;
    for (int i = 0; i < n; ++i)
        points << QPoint(area.left() + random.bounded(area.width()), area.top() + random.bounded(area.height()));
    return points;
}

// The map view's picture with every shown item drawn over it in stacking
// order, as the layer would draw them without leaving anything out.
QImage everyItemDrawn(MapWindow &m)
{
    MapItemsLayer *layer = m.scene()->itemsLayer();
    layer->hide();
    QImage image = m.view()->viewport()->grab().toImage();
    layer->show();
    std::vector<const map::MapItem *> items;
    m.model()->forEachItem([&](const map::MapItem &i) { items.push_back(&i); });
    std::sort(items.begin(), items.end(), [](const map::MapItem *a, const map::MapItem *b) { return a->order < b->order; });
    QPainter p(&image);
    for (const map::MapItem *i : items) {
        if (!m.model()->isShown(*i))
            continue;
        const QRect at = m.view()->viewportTransform().mapRect(layer->sceneRect(*i)).toRect();
        const usrItem *element0 = m.scene()->item(data::categories()[size_t(i->key.category)].key, 0);
        p.setWorldTransform(QTransform::fromTranslate(at.left(), at.top()));
        usrItem::paintFace(&p, m.scene()->palette(), element0->face(), i->name, i->lit);
    }
    return image;
}

// The regions of the viewport that are painted meanwhile.
class PaintedRegions : public QObject
{
public:
    explicit PaintedRegions(QWidget *viewport) { viewport->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        return false;
    }
};

} // namespace

class tst_Drawing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever covers what, the map looks exactly as drawing every item in
    // its stacking order would make it look; only items of which a pixel
    // shows are drawn.
    void drawsWhatShows_data()
    {
        QTest::addColumn<QList<ItemRow>>("rows");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("hiddenCategory"); // -1: every layer shown
        QTest::addColumn<int>("mostDrawn");
        const QList<QPoint> pile(40, QPoint(300, 200));
        const QList<ItemRow> crowd = itemsAt(QStringLiteral("usrHotel"), scattered(300, QRect(200, 150, 260, 180), 7)) +
                                     itemsAt(QStringLiteral("usrBank"), scattered(300, QRect(220, 160, 260, 180), 11));
        QTest::newRow("a pile") << itemsAt(QStringLiteral("usrHotel"), pile) << 1.0 << -1 << 1;
        QTest::newRow("a pile at 200 %") << itemsAt(QStringLiteral("usrHotel"), pile) << 2.0 << -1 << 1;
        QTest::newRow("two apart by a pixel") << itemsAt(QStringLiteral("usrShool"), {{300, 200}, {301, 201}}) << 1.0 << -1 << 2;
        QTest::newRow("a crowd") << crowd << 1.0 << -1 << 600;
        QTest::newRow("a crowd at 250 %") << crowd << 2.5 << -1 << 600;
        QTest::newRow("a crowd at 75 %") << crowd << 0.75 << -1 << 600;
        // The banks lie above the hotels: hidden, they cover nothing.
        QTest::newRow("a crowd, the upper layer hidden") << crowd << 1.0 << 5 << 300;
    }
    void drawsWhatShows()
    {
        QFETCH(QList<ItemRow>, rows);
        QFETCH(double, zoom);
        QFETCH(int, hiddenCategory);
        QFETCH(int, mostDrawn);
        MapWindow m(rows, QSize(1000, 800));
        if (hiddenCategory >= 0)
            m.model()->setCategoryShown(hiddenCategory, false);
        m.view()->zoomAt(zoom, QPointF(0, 0));
        QCoreApplication::processEvents();
        const QImage drawn = m.view()->viewport()->grab().toImage();
        MapItemsLayer *layer = m.scene()->itemsLayer();
        QVERIFY2(layer->lastDrawn() <= mostDrawn, qPrintable(QString::number(layer->lastDrawn())));
        QCOMPARE(drawn, everyItemDrawn(m));
        // Left out because nothing of it shows: the pile's lower items.
        if (rows.size() > mostDrawn)
            QVERIFY(layer->lastDrawn() < rows.size());
    }

    // A blinking item repaints only the part of it that shows: nothing for
    // one under another, its own rectangle for the one on top.
    void blinkRepaintsWhereItShows()
    {
        MapWindow m(itemsAt(QStringLiteral("usrHotel"), {{300, 200}, {300, 200}, {500, 300}}), QSize(1000, 800));
        QWidget *viewport = m.view()->viewport();
        // Whatever the window still had to draw from its start.
        m.scene()->itemsLayer()->update(QRectF(0, 0, 1, 1));
        QTest::qWait(50);
        const auto blinking = [&](int index) {
            PaintedRegions regions(viewport);
            m.model()->setBlinking(map::ItemKey{0, index}, true);
            QTest::qWait(3 * map::MapModel::kBlinkInterval + 50);
            m.model()->setBlinking(map::ItemKey{0, index}, false);
            QCoreApplication::processEvents();
            return regions.painted;
        };
        QVERIFY(blinking(1).isEmpty());
        const QRect top = m.view()->viewportTransform().mapRect(m.scene()->itemsLayer()->sceneRect(*m.model()->item({0, 2}))).toRect();
        const QRegion painted = blinking(2);
        QVERIFY(!painted.isEmpty());
        QVERIFY2(top.adjusted(-2, -2, 2, 2).contains(painted.boundingRect()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(painted.boundingRect().x()).arg(painted.boundingRect().y())
                                .arg(painted.boundingRect().width()).arg(painted.boundingRect().height())));
    }

    // Far out over thousands of items the map draws clusters (at 100 %
    // never); a click on one zooms in to its part of the map. A screen
    // reader still hears every item, and the printed page counts them all.
    void clustersFarOut()
    {
        const QList<ItemRow> rows = itemsAt(QStringLiteral("usrHotel"), scattered(2500, QRect(200, 200, 700, 500), 3)) +
                                    itemsAt(QStringLiteral("usrPost"), scattered(1500, QRect(200, 200, 700, 500), 5));
        MapWindow m(rows, QSize(1000, 800));
        MapView *view = m.view();
        MapItemsLayer *layer = m.scene()->itemsLayer();
        QVERIFY(!layer->isClustered());
        view->zoomAt(0.5, QPointF(0, 0));
        QVERIFY(layer->isClustered());
        view->viewport()->grab();
        QVERIFY(layer->lastDrawn() > 0);
        QVERIFY(layer->lastDrawn() < 100);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
        QVERIFY(list);
        QCOMPARE(list->childCount(), 4000);
        int onPage = 0;
        const MapPrint page(m.main());
        for (const MapPrint::LegendEntry &e : page.legend())
            onPage += e.count;
        QCOMPARE(onPage, 4000);

        // A press on a badge: the map zooms in, centred on its part.
        std::optional<MapItemsLayer::Cluster> cluster;
        QPoint at;
        for (int y = 0; y < view->viewport()->height() && !cluster; y += 3)
            for (int x = 0; x < view->viewport()->width() && !cluster; x += 3)
                if ((cluster = layer->clusterAt(view->mapToScene(QPoint(x, y)))))
                    at = QPoint(x, y);
        QVERIFY(cluster);
        QVERIFY(cluster->count > 1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(view->zoom() > 0.5);
        const QPointF middle = view->mapToScene(view->viewport()->rect().center());
        QVERIFY(QLineF(middle, cluster->area.center()).length() < cluster->area.width() / 2);
        QCOMPARE(m.rows().size(), 4000); // nothing was moved or placed

        view->zoomAt(1);
        QVERIFY(!layer->isClustered());
    }

    // An item moved within its cell of the layer's grid, and out of it, is
    // found where it went, and no longer where it was.
    void movedItemsAreFoundWhereTheyWent_data()
    {
        QTest::addColumn<QPoint>("by");
        QTest::newRow("within its cell") << QPoint(30, 4);
        QTest::newRow("into another cell") << QPoint(100, 70);
    }
    void movedItemsAreFoundWhereTheyWent()
    {
        QFETCH(QPoint, by);
        MapWindow m({{"usrHotel1", "Grand Hotel", 200 * 15, 10 * 15}}, QSize(1000, 800));
        MapItemsLayer *layer = m.scene()->itemsLayer();
        const map::ItemKey key{0, 1};
        m.model()->moveItem(key, QPointF(200 + by.x(), 10 + by.y()) * 15);
        const QRectF was(200, 10, by.x(), 36);
        const QRectF now = layer->sceneRect(*m.model()->item(key));
        QCOMPARE(now.topLeft(), QPointF(200, 10) + QPointF(by));
        QCOMPARE(layer->countsIn(was)[0], 0);
        QCOMPARE(layer->countsIn(now)[0], 1);
        QCOMPARE(layer->itemAt(now.center()), std::optional<map::ItemKey>(key));
        QCOMPARE(layer->itemAt(was.center()), std::nullopt);
    }

    // A name too long for the caption is cut with "…"; over the map the
    // whole name shows as a tooltip. One that fits has none.
    void longNamesElided()
    {
        const QString longName = QStringLiteral("工商银行东风支行营业部");
        MapWindow m({{"usrBank1", longName, 6000, 4500}, {"usrBank2", "短名", 9000, 4500}}, QSize(1000, 800));
        const usrItem *element0 = m.scene()->item(QStringLiteral("usrBank"), 0);
        QVERIFY(usrItem::captionElided(element0->face(), longName));
        QVERIFY(!usrItem::captionElided(element0->face(), QStringLiteral("短名")));
        const auto tipAt = [&](const QString &ctlName) {
            const map::MapItem *i = m.model()->item(*map::ItemKey::fromCtlName(ctlName));
            const QPoint at = m.view()->mapFromScene(m.scene()->itemsLayer()->sceneRect(*i).center());
            QHelpEvent help(QEvent::ToolTip, at, m.view()->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(m.view()->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(QStringLiteral("usrBank2")), QString());
        QCOMPARE(tipAt(QStringLiteral("usrBank1")), longName);
    }
};

CITYINFO_REGISTER_TEST(tst_Drawing)
#include "tst_drawing.moc"
