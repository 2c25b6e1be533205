// The map item control: layout, blinking, dragging, the events the host
// sees, and the record request of a double-click. Mouse input goes through
// the host window, so Qt picks the receiving part and keeps the implicit
// grab as it does for a user.

#include "MapInput.h"
#include "TestSupport.h"

#include "data/Catalogue.h"
#include "mapitem/PendingRecordRequest.h"
#include "mapitem/usrItem.h"
#include "platform/Twips.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMainWindow>
#include <QMap>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

using Part = usrItem::Part;
using testsupport::pointOn;

namespace {

// A main window as the host keeps it: a view of a scene holding one family
// of items (template 0 hidden, palette icon 1), and a menu command per
// category that shows a stand-in record window and notes the request it
// could read while loading.
struct Host
{
    struct Opened
    {
        QString command, ctlName;
        int ctlIndex;
        QString itemName, filter;
    };

    QMainWindow window;
    QGraphicsScene scene;
    QGraphicsView *view = new QGraphicsView(&scene);
    QWidget recordWindow;
    QList<Opened> opened;
    QString family;
    QMap<int, usrItem *> elements;

    explicit Host(const QString &familyName = QStringLiteral("usrHotel")) : family(familyName)
    {
        window.setObjectName(QStringLiteral("frmMain"));
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        scene.setSceneRect(0, 0, 640, 400);
        window.setCentralWidget(view);
        window.resize(640, 480);
        for (const data::Category &c : data::categories()) {
            QAction *command = window.menuBar()->addAction(c.caption);
            command->setObjectName(c.menuName);
            QObject::connect(command, &QAction::triggered, &window, [this, name = c.menuName] {
                opened.append({name, PendingCtlName, PendingCtlIndex, PendingItemName, PendingFilter});
                recordWindow.show();
            });
        }
        usrItem *element0 = add(0, 4560, 960);
        element0->hide();
        add(1, 0, 1320);
        window.show();
    }

    usrItem *add(int index, double left, double top)
    {
        auto *item = new usrItem;
        item->setIdentity(family, index);
        item->setText(QStringLiteral("酒店宾馆"));
        item->setLeft(left);
        item->setTop(top);
        scene.addItem(item);
        elements.insert(index, item);
        return item;
    }
    // A further element as the host makes one: a copy of element 0.
    usrItem *load(int index)
    {
        usrItem *made = usrItem::copyOf(*elements.value(0));
        made->setIdentity(family, index);
        elements.insert(index, made);
        return made;
    }
    usrItem *item(int index) const { return elements.value(index); }
    QWindow *handle() { return window.windowHandle(); }
};

// The item's place on the host, pixels.
QRect geometryOf(const usrItem *item)
{
    return QRect(item->pos().toPoint(), item->boundingRect().size().toSize());
}

// The events in the order the host receives them, tagged with the index of
// the raising element when asked.
void logEvents(usrItem *item, QStringList *log, bool tagged = false)
{
    const QString tag = tagged ? QStringLiteral("@%1").arg(item->index()) : QString();
    QObject::connect(item, &usrItem::Click, item, [=] { log->append(QStringLiteral("Click") + tag); });
    QObject::connect(item, &usrItem::DblClick, item, [=] { log->append(QStringLiteral("DblClick") + tag); });
    QObject::connect(item, &usrItem::MouseDown, item, [=] { log->append(QStringLiteral("MouseDown") + tag); });
    QObject::connect(item, &usrItem::MouseUp, item, [=] { log->append(QStringLiteral("MouseUp") + tag); });
}

// The caption box shows the surface colour: a pixel beside the caption's
// text, taken from what the item paints.
QColor captionColour(usrItem *item)
{
    QImage image(item->boundingRect().size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
    painter.end();
    const QPoint caption = platform::twipsPoint(item->captionRect().x(), item->captionRect().y());
    return image.pixelColor(caption + QPoint(1, 1));
}

} // namespace

Q_DECLARE_METATYPE(Part)

class tst_MapItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void freshInstance();
    void layout_data();
    void layout();
    void blinkToggles();
    void stoppedBlinkKeepsColourAndPhase();
    void pressStopsBlinking_data();
    void pressStopsBlinking();
    void pressWithoutMovement_data();
    void pressWithoutMovement();
    void dragFollowsPointer_data();
    void dragFollowsPointer();
    void pressedElementKeepsPointerUnderClone();
    void doubleClickOrder_data();
    void doubleClickOrder();
    void recordRequest_data();
    void recordRequest();
    void familyCopiesTemplate();
};

void tst_MapItem::init()
{
    // Distinct colours for the two roles, whatever the style's defaults.
    QPalette palette = QApplication::palette();
    palette.setColor(usrItem::kRestRole, QColor(212, 208, 200));
    palette.setColor(usrItem::kHighlightRole, QColor(58, 110, 165));
    QApplication::setPalette(palette);
    clearPendingRecordRequest();
}

// The design state, and the host told about every property set through
// its setter.
void tst_MapItem::freshInstance()
{
    usrItem item;
    QCOMPARE(item.Enabled(), true);
    QVERIFY(item.Picture().isNull());
    QVERIFY(!usrItem::defaultPicture().isNull()); // the built-in picture shows
    QCOMPARE(item.MoveStop(), false);
    QCOMPARE(item.Text(), QStringLiteral("Text1"));
    QVERIFY(!(item.flags() & QGraphicsItem::ItemIsFocusable)); // the caption takes no typing
    QCOMPARE(usrItem::kBlinkInterval, 200);
    QVERIFY(!item.isBlinking());
    QCOMPARE(item.surfaceRole(), usrItem::kRestRole);

    QStringList changed;
    connect(&item, &usrItem::propertyChanged, this, [&](const QString &name) { changed << name; });
    QPixmap picture(10, 10);
    picture.fill(Qt::green);
    item.setEnabledProperty(false);
    item.setPicture(picture);
    item.setMoveStop(true);
    item.setText(QStringLiteral("医院"));
    QCOMPARE(changed, QStringList({"Enabled", "Picture", "MoveStop", "Text"}));
    QCOMPARE(item.partAt(item.pictureRect().center()), Part::Surface); // the picture part lets presses through
    QVERIFY(item.isEnabled());
    QCOMPARE(item.Picture().cacheKey(), picture.cacheKey());
    QCOMPARE(item.Text(), QStringLiteral("医院"));
}

// Part sizes in twips -> control size and where the parts go. A size set
// by the host is overruled by the layout.
void tst_MapItem::layout_data()
{
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QSizeF>("caption");
    QTest::addColumn<QSizeF>("control");
    QTest::addColumn<double>("pictureLeft");
    QTest::newRow("design: caption wider") << QSizeF(360, 360) << QSizeF(1095, 180) << QSizeF(1095, 540) << 367.5;
    QTest::newRow("picture wider") << QSizeF(1500, 600) << QSizeF(1095, 180) << QSizeF(1500, 780) << 0.0;
    QTest::newRow("equal widths") << QSizeF(1095, 360) << QSizeF(1095, 180) << QSizeF(1095, 540) << 0.0;
}

void tst_MapItem::layout()
{
    QFETCH(QSizeF, picture);
    QFETCH(QSizeF, caption);
    QFETCH(QSizeF, control);
    QFETCH(double, pictureLeft);
    QGraphicsScene host;
    auto *item = new usrItem;
    host.addItem(item);
    item->setLeft(150);
    item->setTop(300);
    item->setPartSizes(picture.width(), picture.height(), caption.width(), caption.height());
    item->setWidth(5000);
    item->setHeight(15);

    QCOMPARE(QSizeF(item->Width(), item->Height()), control);
    QCOMPARE(item->pictureRect(), QRectF(QPointF(pictureLeft, 0), picture));
    QCOMPARE(item->captionRect(), QRectF(QPointF(0, picture.height()), caption));
    QCOMPARE(geometryOf(item), platform::twipsRect(150, 300, control.width(), control.height()));
    QCOMPARE(item->partAt(QPointF(pictureLeft + 1, 1)), Part::Picture);
    QCOMPARE(item->partAt(QPointF(1, picture.height() + 1)), Part::Caption);
    QCOMPARE(QPointF(item->Left(), item->Top()), QPointF(150, 300));
}

// Each tick inverts the phase; the surface and the caption box show the
// highlight colour in the True phase, the rest colour otherwise.
void tst_MapItem::blinkToggles()
{
    usrItem item;
    const QColor rest = item.palette().color(usrItem::kRestRole);
    const QColor highlight = item.palette().color(usrItem::kHighlightRole);
    QCOMPARE(captionColour(&item), rest);
    item.View(true);
    QVERIFY(item.isBlinking());
    QTRY_VERIFY(item.blinkPhase());
    QCOMPARE(item.surfaceRole(), usrItem::kHighlightRole);
    QCOMPARE(captionColour(&item), highlight);
    QTRY_VERIFY(!item.blinkPhase());
    QCOMPARE(item.surfaceRole(), usrItem::kRestRole);
    QCOMPARE(captionColour(&item), rest);
}

// View(False) stops in whatever colour the item shows; the phase carries
// over, so the next tick after a restart turns the highlight off.
void tst_MapItem::stoppedBlinkKeepsColourAndPhase()
{
    usrItem item;
    item.View(true);
    QTRY_VERIFY(item.blinkPhase());
    item.View(false);
    QVERIFY(!item.isBlinking());
    QCOMPARE(item.surfaceRole(), usrItem::kHighlightRole);
    QCOMPARE(captionColour(&item), item.palette().color(usrItem::kHighlightRole));
    item.View(true);
    QTRY_VERIFY(!item.blinkPhase());
    QCOMPARE(item.surfaceRole(), usrItem::kRestRole);
    item.View(false);
}

// A press on a blinking item stops it and shows the rest colours before
// the host hears of the press; MoveStop only keeps it from being dragged.
void tst_MapItem::pressStopsBlinking_data()
{
    QTest::addColumn<bool>("moveStop");
    QTest::newRow("dragging allowed") << false;
    QTest::newRow("MoveStop") << true;
}

void tst_MapItem::pressStopsBlinking()
{
    QFETCH(bool, moveStop);
    Host host;
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    usrItem *item = host.item(1);
    item->setMoveStop(moveStop);
    item->View(true);
    QTRY_VERIFY(item->blinkPhase());

    QStringList log;
    logEvents(item, &log);
    bool blinkingAtMouseDown = true;
    QPalette::ColorRole roleAtMouseDown = usrItem::kHighlightRole;
    connect(item, &usrItem::MouseDown, this, [&] {
        blinkingAtMouseDown = item->isBlinking();
        roleAtMouseDown = item->surfaceRole();
    });
    const QPoint start = pointOn(item, Part::Picture);
    QTest::mousePress(host.handle(), Qt::LeftButton, {}, start);
    QVERIFY(!blinkingAtMouseDown);
    QCOMPARE(roleAtMouseDown, usrItem::kRestRole);
    QCOMPARE(captionColour(item), item->palette().color(usrItem::kRestRole));
    QTest::mouseMove(host.handle(), start + QPoint(40, 20));
    QTest::mouseRelease(host.handle(), Qt::LeftButton, {}, start + QPoint(40, 20));

    QCOMPARE(log, QStringList({"MouseDown", "MouseUp", "Click"}));
    QCOMPARE(item->Left(), moveStop ? 0.0 : 600.0);
    QCOMPARE(item->Top(), moveStop ? 1320.0 : 1620.0);
    QVERIFY(!item->isDragging());
}

// A press and release in place, per part and button: the events the host
// gets, and the item stays where it was. Click comes from the picture and
// the caption, for the left button; a disabled picture lets the press
// through to the surface.
void tst_MapItem::pressWithoutMovement_data()
{
    QTest::addColumn<Part>("part");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("pictureEnabled");
    QTest::addColumn<QStringList>("events");
    const QStringList withClick{"MouseDown", "MouseUp", "Click"};
    const QStringList withoutClick{"MouseDown", "MouseUp"};
    QTest::newRow("picture, left") << Part::Picture << Qt::LeftButton << true << withClick;
    QTest::newRow("caption, left") << Part::Caption << Qt::LeftButton << true << withClick;
    QTest::newRow("surface, left") << Part::Surface << Qt::LeftButton << true << withoutClick;
    QTest::newRow("picture, right") << Part::Picture << Qt::RightButton << true << withoutClick;
    QTest::newRow("caption, middle") << Part::Caption << Qt::MiddleButton << true << withoutClick;
    QTest::newRow("disabled picture, left") << Part::Picture << Qt::LeftButton << false << withoutClick;
}

void tst_MapItem::pressWithoutMovement()
{
    QFETCH(Part, part);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, pictureEnabled);
    QFETCH(QStringList, events);
    Host host;
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    usrItem *item = host.item(1);
    item->setEnabledProperty(pictureEnabled);
    QStringList log;
    logEvents(item, &log);
    const QPoint at = pointOn(item, part);
    QTest::mousePress(host.handle(), button, {}, at);
    QVERIFY(item->isDragging());
    QTest::mouseRelease(host.handle(), button, {}, at);
    QCOMPARE(log, events);
    QVERIFY(!item->isDragging());
    QCOMPARE(QPointF(item->Left(), item->Top()), QPointF(0, 1320));
}

// Any button drags, from any part; the item moves by the pointer's travel,
// exactly in twips, also past the host window's edges.
void tst_MapItem::dragFollowsPointer_data()
{
    QTest::addColumn<Part>("part");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left, picture") << Part::Picture << Qt::LeftButton;
    QTest::newRow("right, picture") << Part::Picture << Qt::RightButton;
    QTest::newRow("middle, picture") << Part::Picture << Qt::MiddleButton;
    QTest::newRow("left, caption") << Part::Caption << Qt::LeftButton;
    QTest::newRow("right, surface") << Part::Surface << Qt::RightButton;
}

void tst_MapItem::dragFollowsPointer()
{
    QFETCH(Part, part);
    QFETCH(Qt::MouseButton, button);
    Host host;
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    usrItem *item = host.add(2, 3007, 1500); // not on a whole pixel
    QStringList log;
    logEvents(item, &log);

    const QPoint start = pointOn(item, part);
    QTest::mousePress(host.handle(), button, {}, start);
    QTest::mouseMove(host.handle(), start + QPoint(30, 12));
    QCOMPARE(QPointF(item->Left(), item->Top()), QPointF(3007 + 450, 1500 + 180));
    QCOMPARE(item->pos().toPoint(), platform::twipsPoint(3007 + 450, 1500 + 180));
    const QPoint end(2, 1); // beyond the client area's top-left corner
    QTest::mouseMove(host.handle(), end);
    QTest::mouseRelease(host.handle(), button, {}, end);

    const QPoint travel = end - start;
    QCOMPARE(QPointF(item->Left(), item->Top()), QPointF(3007 + 15.0 * travel.x(), 1500 + 15.0 * travel.y()));
    QVERIFY(item->Top() < 0);
    QCOMPARE(log.mid(0, 2), QStringList({"MouseDown", "MouseUp"}));
    // Further moves after the release leave it alone.
    QTest::mouseMove(host.handle(), start);
    QCOMPARE(QPointF(item->Left(), item->Top()), QPointF(3007 + 15.0 * travel.x(), 1500 + 15.0 * travel.y()));
}

// The host's press handler puts a new palette icon on top of the pressed
// one, at the same place. The pressed element still receives the moves and
// the release; the new one receives nothing.
void tst_MapItem::pressedElementKeepsPointerUnderClone()
{
    Host host;
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    usrItem *palette = host.item(1);
    QStringList log;
    logEvents(palette, &log, true);
    connect(palette, &usrItem::MouseDown, this, [&] {
        usrItem *next = host.load(2);
        QVERIFY(next);
        logEvents(next, &log, true);
        next->setPicture(palette->Picture());
        palette->setText(next->Text() + QStringLiteral("2"));
        next->setLeft(palette->Left());
        next->setTop(palette->Top());
        next->setZValue(palette->zValue() + 1);
        next->show();
    });

    const QPoint start = pointOn(palette, Part::Picture);
    QTest::mousePress(host.handle(), Qt::LeftButton, {}, start);
    usrItem *next = host.item(2);
    QVERIFY(next && next->isVisible());
    QCOMPARE(host.scene.itemAt(host.view->mapToScene(host.view->viewport()->mapFrom(&host.window, start)), {}),
             static_cast<QGraphicsItem *>(next));
    QTest::mouseMove(host.handle(), start + QPoint(200, 150));
    QTest::mouseRelease(host.handle(), Qt::LeftButton, {}, start + QPoint(200, 150));

    QCOMPARE(log, QStringList({"MouseDown@1", "MouseUp@1", "Click@1"}));
    QCOMPARE(QPointF(palette->Left(), palette->Top()), QPointF(3000, 1320 + 2250));
    QCOMPARE(palette->Text(), QStringLiteral("酒店宾馆2"));
    QCOMPARE(QPointF(next->Left(), next->Top()), QPointF(0, 1320));
    QCOMPARE(next->Text(), QStringLiteral("酒店宾馆"));
}

// A user's double-click reaches Qt widgets as press, release, double-click,
// release. The host must see MouseDown, MouseUp, Click, DblClick, MouseUp;
// by DblClick the record window is shown and the request is empty again.
void tst_MapItem::doubleClickOrder_data()
{
    QTest::addColumn<Part>("part");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("picture") << Part::Picture << Qt::LeftButton
                             << QStringList({"MouseDown", "MouseUp", "Click", "DblClick", "MouseUp"});
    QTest::newRow("caption") << Part::Caption << Qt::LeftButton
                             << QStringList({"MouseDown", "MouseUp", "Click", "DblClick", "MouseUp"});
    QTest::newRow("surface") << Part::Surface << Qt::LeftButton
                             << QStringList({"MouseDown", "MouseUp", "DblClick", "MouseUp"});
    // Only the left button double-clicks; the right one presses twice.
    QTest::newRow("right button") << Part::Picture << Qt::RightButton
                                  << QStringList({"MouseDown", "MouseUp", "MouseDown", "MouseUp"});
}

void tst_MapItem::doubleClickOrder()
{
    QFETCH(Part, part);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QStringList, events);
    Host host;
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    usrItem *item = host.add(2, 3000, 1500);
    QStringList log;
    logEvents(item, &log);
    bool shownAtDblClick = false;
    bool emptyAtDblClick = false;
    connect(item, &usrItem::DblClick, this, [&] {
        shownAtDblClick = host.recordWindow.isVisible();
        emptyAtDblClick = PendingCtlName.isEmpty() && PendingCtlIndex == 0 && PendingItemName.isEmpty()
                          && PendingFilter.isEmpty();
    });

    QTest::mouseDClick(host.handle(), button, {}, pointOn(item, part));

    QCOMPARE(log, events);
    QVERIFY(!item->isDragging());
    QCOMPARE(QPointF(item->Left(), item->Top()), QPointF(3000, 1500));
    const bool opens = events.contains(QStringLiteral("DblClick"));
    QCOMPARE(host.opened.size(), opens ? 1 : 0);
    QCOMPARE(shownAtDblClick, opens);
    QCOMPARE(emptyAtDblClick, opens);
}

// The request the record window can read while its command runs, per
// family and text, and the empty request once the double-click is over.
// A name that is not exactly a category key opens nothing.
void tst_MapItem::recordRequest_data()
{
    QTest::addColumn<QString>("familyName");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("filter");
    QTest::newRow("hotel") << "usrHotel" << 3 << "翠湖宾馆" << "mnuHotel" << "[名称]='翠湖宾馆'";
    QTest::newRow("apostrophes doubled") << "usrHotel" << 2 << "Joe's ''Inn'" << "mnuHotel"
                                         << "[名称]='Joe''s ''''Inn'''";
    QTest::newRow("own name column") << "usrHouse" << 7 << "金色家园" << "mnuHouse" << "[小区名称]='金色家园'";
    QTest::newRow("misspelt key kept") << "usrShool" << 4 << "一中" << "mnuShool" << "[名称]='一中'";
    QTest::newRow("letter case differs") << "usrhotel" << 2 << "翠湖宾馆" << "" << "";
    QTest::newRow("key with a suffix") << "usrHotelX" << 2 << "翠湖宾馆" << "" << "";
}

void tst_MapItem::recordRequest()
{
    QFETCH(QString, familyName);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, command);
    QFETCH(QString, filter);
    Host host(familyName);
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    usrItem *item = host.add(index, 3000, 1500);
    item->setText(text);
    // Whatever was left over must not survive the double-click.
    PendingCtlName = QStringLiteral("usrStale");
    PendingCtlIndex = 9;
    PendingItemName = QStringLiteral("stale");
    PendingFilter = QStringLiteral("[名称]='stale'");

    QTest::mouseDClick(host.handle(), Qt::LeftButton, {}, pointOn(item, Part::Picture));

    if (command.isEmpty()) {
        QVERIFY(host.opened.isEmpty());
        QVERIFY(!host.recordWindow.isVisible());
    } else {
        QCOMPARE(host.opened.size(), 1);
        const Host::Opened &o = host.opened.first();
        QCOMPARE(o.command, command);
        QCOMPARE(o.ctlName, familyName);
        QCOMPARE(o.ctlIndex, index);
        QCOMPARE(o.itemName, text);
        QCOMPARE(o.filter, filter);
    }
    QCOMPARE(PendingCtlName, QString());
    QCOMPARE(PendingCtlIndex, 0);
    QCOMPARE(PendingItemName, QString());
    QCOMPARE(PendingFilter, QString());
}

// A new element of a family takes the template's four properties and its
// geometry, starts hidden beside it, and starts its own blinking afresh.
void tst_MapItem::familyCopiesTemplate()
{
    Host host;
    usrItem *element0 = host.item(0);
    QPixmap picture(16, 16);
    picture.fill(Qt::darkCyan);
    element0->setEnabledProperty(false);
    element0->setPicture(picture);
    element0->setMoveStop(true);
    element0->setLeft(4560.5);
    element0->View(true);
    QTRY_VERIFY(element0->blinkPhase());
    element0->View(false);

    usrItem *made = host.load(2);
    QVERIFY(made);
    QCOMPARE(made->scene(), element0->scene());
    QVERIFY(!made->isVisible());
    QCOMPARE(made->Enabled(), false);
    QCOMPARE(made->partAt(made->pictureRect().center()), Part::Surface);
    QCOMPARE(made->Picture().cacheKey(), picture.cacheKey());
    QCOMPARE(made->MoveStop(), true);
    QCOMPARE(made->Text(), QStringLiteral("酒店宾馆"));
    QCOMPARE(QRectF(made->Left(), made->Top(), made->Width(), made->Height()), QRectF(4560.5, 960, 1095, 540));
    QCOMPARE(geometryOf(made), geometryOf(element0));
    QCOMPARE(made->blinkPhase(), false);
    QCOMPARE(made->surfaceRole(), usrItem::kRestRole);
    QVERIFY(!made->isBlinking());
}

CITYINFO_TEST_MAIN(tst_MapItem)
#include "tst_mapitem.moc"
