// Map items on the main window: the palette, dragging a facility onto the
// map and saving every release, and bringing the items back at the start.
// What is asserted is what was stored (the rows) and where the items are.

#include "MapInput.h"
#include "TestSupport.h"

#include "app/clsCurrentDb.h"
#include "data/MapItemId.h"
#include "mapitem/usrItem.h"
#include "platform/ScriptedPrompter.h"
#include "platform/Twips.h"
#include "workspace/frmMain.h"
#include "map/MapModel.h"
#include "workspace/MapScene.h"

#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

using testsupport::ProgramFolder;

namespace {

using testsupport::drag;

// A family as the map shows it: its template (0), its items and its
// palette icon, by index.
QList<int> familyIndexes(frmMain &w, const QString &key)
{
    const int c = int(data::categoryByKey(key) - &data::categories()[0]);
    QList<int> indexes{0};
    for (const map::ItemKey &k : w.mapModel()->keys())
        if (k.category == c)
            indexes << k.index;
    indexes << w.mapModel()->paletteIndex(c);
    return indexes;
}

usrItem *element(frmMain &w, const QString &key, int index)
{
    // The map's rows are read on the database's thread.
    testsupport::settle();
    return w.mapScene()->item(key, index);
}

struct Row
{
    QString ctlName, itemName;
    double top, left, height, width;
};

void store(const QString &db, const QList<Row> &rows)
{
    for (const Row &r : rows)
        QVERIFY(testsupport::exec(db, QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, ?, ?)"),
                                  {r.ctlName, r.itemName, r.top, r.left, r.height, r.width}));
}

QList<QVariantList> mapRows(const QString &db)
{
    return testsupport::query(db, QStringLiteral("SELECT CtlName, ItemName, Top, Left, Height, Width FROM tblMap ORDER BY CtlName"));
}

} // namespace

class tst_MapItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paletteAsDesigned()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        for (const data::Category &c : data::categories()) {
            QCOMPARE(familyIndexes(w, c.key), (QList<int>{0, 1}));
            usrItem *tmpl = element(w, c.key, 0);
            usrItem *icon = element(w, c.key, 1);
            QVERIFY2(tmpl && icon, qPrintable(c.key));
            QVERIFY(!tmpl->isVisible()); // every template, usrMine and usrMarket too
            QVERIFY(icon->isVisible());
            QCOMPARE(QPointF(icon->Left(), icon->Top()), QPointF(0, c.paletteTop));
            QCOMPARE(QPointF(tmpl->Left(), tmpl->Top()), QPointF(c.templateLeft, c.templateTop));
            QCOMPARE(QSizeF(icon->Width(), icon->Height()), QSizeF(1095, 540));
            QCOMPARE(icon->Text(), c.caption);
            QCOMPARE(tmpl->Text(), c.caption);
            QVERIFY(!icon->Picture().isNull());
        }
    }

    // The first hotel: the palette icon is dragged onto the map, a fresh icon
    // takes its place, and the release stores the row and the record.
    void firstHotel()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        frmMain w;
        w.show();
        const QString hotels = QStringLiteral("usrHotel");
        usrItem *icon = element(w, hotels, 1);
        drag(icon, QPoint(300, 200));
        usrItem *fresh = element(w, hotels, 2);
        QVERIFY(fresh);
        QVERIFY(fresh->isVisible());
        QCOMPARE(QPointF(fresh->Left(), fresh->Top()), QPointF(0, 1320));
        QCOMPARE(fresh->Text(), QStringLiteral("酒店宾馆"));
        QCOMPARE(icon->Text(), QStringLiteral("酒店宾馆2"));
        QCOMPARE(QPointF(icon->Left(), icon->Top()), QPointF(4500, 1320 + 3000));
        QCOMPARE(mapRows(db), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4320.0, 4500.0, 540.0, 1095.0}}));
        QCOMPARE(testsupport::query(db, QStringLiteral("SELECT 编号, 名称, 电话 IS NULL FROM 酒店宾馆")),
                 (QList<QVariantList>{{1LL, "酒店宾馆2", 1LL}}));

        // Dragging it again updates its row; no element, no second record.
        drag(icon, QPoint(-15, 30), Qt::RightButton);
        QCOMPARE(familyIndexes(w, hotels), (QList<int>{0, 1, 2}));
        QCOMPARE(mapRows(db), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4770.0, 4275.0, 540.0, 1095.0}}));
        QCOMPARE(testsupport::query(db, QStringLiteral("SELECT count(*) FROM 酒店宾馆")).at(0).at(0).toInt(), 1);

        // A click on the palette icon without moving stores an item, just
        // right of the palette's column (an item there would look like a
        // palette icon).
        drag(fresh, QPoint(0, 0));
        QCOMPARE(familyIndexes(w, hotels), (QList<int>{0, 1, 2, 3}));
        QCOMPARE(mapRows(db).at(1), (QVariantList{"usrHotel2", "酒店宾馆3", 1320.0, 1095.0, 540.0, 1095.0}));
    }

    // Names travel as bound values: an apostrophe, ";" or "%" is stored and
    // found as typed; items sharing a name share one record.
    void awkwardAndSharedNames()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        frmMain w;
        w.show();
        const QString houses = QStringLiteral("usrHouse");
        const QString name = QStringLiteral("O'Neil; 50% 花园");
        for (int i = 1; i <= 2; ++i) {
            drag(element(w, houses, i), QPoint(200, 40 * i));
            // The item takes the name as a rename gives it; its record is
            // the release's business.
            const auto renamed = w.mapModel()->renameItem(*map::ItemKey::from(houses, QString::number(i)), name,
                                                           [](db::Session &, QString *) { return true; });
            QVERIFY(testsupport::settle());
            QVERIFY(renamed->ok());
            drag(element(w, houses, i), QPoint(1, 1));
        }
        QCOMPARE(testsupport::query(db, QStringLiteral("SELECT 小区名称 FROM 住宅区 ORDER BY 编号")),
                 (QList<QVariantList>{{"住宅区2"}, {name}, {"住宅区3"}}));
        QCOMPARE(testsupport::query(db, QStringLiteral("SELECT ItemName FROM tblMap ORDER BY CtlName")),
                 (QList<QVariantList>{{name}, {name}}));
    }

    // A release the database refuses: the user is told why, the item stays
    // where it was dropped, and neither the row nor the record is stored.
    void refusedSaveStoresNothing()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        QVERIFY(testsupport::exec(db, QStringLiteral("CREATE TRIGGER no_banks BEFORE INSERT ON 银行网点 "
                                                     "BEGIN SELECT RAISE(ABORT, 'bank table is read-only'); END")));
        frmMain w;
        w.show();
        platform::ScriptedPrompter prompts;
        usrItem *icon = element(w, QStringLiteral("usrBank"), 1);
        drag(icon, QPoint(90, 60));
        QCOMPARE(prompts.shown().size(), 1);
        QVERIFY(prompts.shown().at(0).text.startsWith(QStringLiteral("保存地图信息失败")));
        QVERIFY(prompts.shown().at(0).text.contains(QStringLiteral("bank table is read-only")));
        QCOMPARE(QPointF(icon->Left(), icon->Top()), QPointF(1350, 5325 + 900));
        QCOMPARE(mapRows(db).size(), 0);
        QCOMPARE(testsupport::query(db, QStringLiteral("SELECT count(*) FROM 银行网点")).at(0).at(0).toInt(), 0);
    }

    // Clicks on the palette as the desktop delivers them: every press goes to
    // whatever lies on top under the pointer, and the second press of a quick
    // pair arrives there as a double-click. A palette icon is pressed again
    // each time (the first press split a fresh icon off on top of it), so
    // each press places an item at the palette's place; only a map item that
    // took the first press opens its record.
    void paletteClicks_data()
    {
        QTest::addColumn<QStringList>("steps");  // "click", "dclick", or "drag" (the icon 200 px right)
        QTest::addColumn<QStringList>("names");  // tblMap: CtlName=ItemName, in CtlName order
        QTest::addColumn<QStringList>("records"); // 医院's names
        QTest::addColumn<int>("windows");        // record windows asked for
        QTest::newRow("two clicks") << QStringList{"click", "click"}
                                    << QStringList{"usrHospital1=医院2", "usrHospital2=医院3"}
                                    << QStringList{"医院2", "医院3"} << 0;
        QTest::newRow("double-click") << QStringList{"dclick"}
                                      << QStringList{"usrHospital1=医院2", "usrHospital2=医院3"}
                                      << QStringList{"医院2", "医院3"} << 0;
        QTest::newRow("click, then double-click")
            << QStringList{"click", "dclick"}
            << QStringList{"usrHospital1=医院2", "usrHospital2=医院3", "usrHospital3=医院4"}
            << QStringList{"医院2", "医院3", "医院4"} << 0;
        QTest::newRow("double-click on a map item") << QStringList{"drag", "dclick at item"}
                                                    << QStringList{"usrHospital1=医院2"} << QStringList{"医院2"} << 1;
    }
    void paletteClicks()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, names);
        QFETCH(QStringList, records);
        QFETCH(int, windows);
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        frmMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy asked(&w, &frmMain::recordWindowRequested);
        QVERIFY(testsupport::settle());
        const data::Category &hospital = *data::categoryByKey(QStringLiteral("usrHospital"));
        // The middle of the palette icon's picture, in the window.
        const QPoint palette = w.client()->mapTo(&w, platform::twipsPoint(1095 / 2, hospital.paletteTop + 180));
        const QPoint item = palette + QPoint(200, 0);
        QWindow *window = w.windowHandle();
        for (const QString &step : steps) {
            if (step == QLatin1String("click")) {
                QTest::mouseClick(window, Qt::LeftButton, {}, palette);
            } else if (step == QLatin1String("dclick")) {
                QTest::mouseDClick(window, Qt::LeftButton, {}, palette);
            } else if (step == QLatin1String("dclick at item")) {
                QTest::mouseDClick(window, Qt::LeftButton, {}, item);
            } else {
                QTest::mousePress(window, Qt::LeftButton, {}, palette);
                QTest::mouseMove(window, item);
                QTest::mouseRelease(window, Qt::LeftButton, {}, item);
            }
            QVERIFY(testsupport::settle());
        }
        QStringList stored;
        for (const QVariantList &r : mapRows(db))
            stored << r.at(0).toString() + QLatin1Char('=') + r.at(1).toString();
        QCOMPARE(stored, names);
        QStringList named;
        for (const QVariantList &r : testsupport::query(db, QStringLiteral("SELECT 名称 FROM 医院 ORDER BY 编号")))
            named << r.at(0).toString();
        QCOMPARE(named, records);
        QCOMPARE(asked.size(), windows);
    }

    // Restore: each stored row is placed at its own index whatever order the
    // rows come in and whatever gaps lie between them; rows that name no
    // placeable element stay in the table untouched.
    void restore_data()
    {
        QTest::addColumn<QStringList>("stored");   // CtlNames in the order they are stored
        QTest::addColumn<QStringList>("placed");   // CtlNames that come back as visible items
        QTest::addColumn<QStringList>("palettes"); // key + index of each family's palette icon, where not 1
        QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("in order") << QStringList{"usrHotel1", "usrHotel2", "usrHotel3"}
                                  << QStringList{"usrHotel1", "usrHotel2", "usrHotel3"} << QStringList{"usrHotel4"};
        QTest::newRow("interleaved") << QStringList{"usrBank1", "usrMine1", "usrBank2", "usrMine2", "usrMine3"}
                                     << QStringList{"usrBank1", "usrBank2", "usrMine1", "usrMine2", "usrMine3"}
                                     << QStringList{"usrBank3", "usrMine4"};
        QTest::newRow("out of order") << QStringList{"usrGov3", "usrGov1", "usrGov2"}
                                      << QStringList{"usrGov1", "usrGov2", "usrGov3"} << QStringList{"usrGov4"};
        QTest::newRow("gap") << QStringList{"usrPost1", "usrPost4"} << QStringList{"usrPost1", "usrPost4"}
                             << QStringList{"usrPost5"};
        QTest::newRow("only a later one") << QStringList{"usrShool2"} << QStringList{"usrShool2"}
                                          << QStringList{"usrShool3"};
        QTest::newRow("template index") << QStringList{"usrMine0"} << QStringList{} << QStringList{};
        QTest::newRow("malformed") << QStringList{"usrHotelx", "usrHotel1.5", "usrHotel", "usrHotel99999", "Label1",
                                                  "usrhotel1", "usrHotel01"}
                                   << QStringList{} << QStringList{};
        QTest::newRow("last index") << QStringList{"usrMarket32767"} << QStringList{} << QStringList{};
    }
    void restore()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, placed);
        QFETCH(QStringList, palettes);
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        QList<Row> rows;
        for (int i = 0; i < stored.size(); ++i)
            rows << Row{stored[i], QStringLiteral("名%1").arg(i), 1000.0 + 15 * i, 2000.0 + 30 * i, 540, 1095};
        store(db, rows);
        const auto before = mapRows(db);
        frmMain w;
        w.show();
        for (int i = 0; i < stored.size(); ++i) {
            const auto parts = data::splitCtlName(stored[i]);
            usrItem *item = parts ? element(w, parts->category->key, parts->remainder.toInt()) : nullptr;
            if (!placed.contains(stored[i]))
                continue;
            QVERIFY2(item && item->isVisible(), qPrintable(stored[i]));
            QCOMPARE(item->Text(), rows[i].itemName);
            QCOMPARE(QPointF(item->Left(), item->Top()), QPointF(rows[i].left, rows[i].top));
        }
        for (const data::Category &c : data::categories()) {
            const QList<int> indexes = familyIndexes(w, c.key);
            QString palette = c.key + QLatin1Char('1');
            for (const QString &p : palettes)
                if (p.startsWith(c.key) && data::parseIndex(p.mid(c.key.size())))
                    palette = p;
            const int top = indexes.last();
            QCOMPARE(c.key + QString::number(top), palette);
            usrItem *icon = element(w, c.key, top);
            QVERIFY(icon->isVisible());
            QCOMPARE(icon->Text(), c.caption);
            QCOMPARE(QPointF(icon->Left(), icon->Top()), QPointF(0, c.paletteTop));
            int shown = 0;
            for (int i : indexes)
                shown += element(w, c.key, i)->isVisible() ? 1 : 0;
            int expected = 1;
            for (const QString &p : placed)
                expected += p.startsWith(c.key) ? 1 : 0;
            QCOMPARE(shown, expected);
        }
        QCOMPARE(mapRows(db), before); // the restore only reads
    }

    // Rows that name no item are told on stderr in one line with their
    // number and a few of them, not in a line each (a converted office file
    // can hold hundreds of thousands).
    void rowsThatNameNoItemAreToldInOneLine()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        QVERIFY(testsupport::exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                                                     "INSERT INTO tblMap SELECT 'Label' || i, 'x', 0, 0, 540, 1095 FROM n")));
        store(db, {Row{"usrHotel1", "Hotel", 1000, 2000, 540, 1095}});
        QTemporaryFile log;
        QVERIFY(log.open());
        std::fflush(stderr);
        const int saved = dup(2);
        dup2(log.handle(), 2);
        {
            frmMain w;
            QVERIFY(testsupport::settle());
            QCOMPARE(w.mapModel()->count(), 1);
        }
        std::fflush(stderr);
        dup2(saved, 2);
        ::close(saved);
        log.seek(0);
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("map item"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("5000 tblMap rows name no map item (Label")), qPrintable(lines.first()));
    }

    // Deleting a middle row, restarting and placing a new item never changes
    // any other stored row.
    void newItemAfterAGapKeepsOtherRows()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        store(db, {{"usrHotel1", "一", 100, 1500, 540, 1095}, {"usrHotel3", "三", 300, 1500, 540, 1095}});
        const auto before = mapRows(db);
        frmMain w;
        w.show();
        // The gap costs nothing: no element stands at index 2.
        QVERIFY(!element(w, QStringLiteral("usrHotel"), 2));
        drag(element(w, QStringLiteral("usrHotel"), 4), QPoint(200, 200));
        const auto after = mapRows(db);
        QCOMPARE(after.size(), 3);
        QCOMPARE(after.at(0), before.at(0));
        QCOMPARE(after.at(1), before.at(1));
        QCOMPARE(after.at(2).at(0).toString(), QStringLiteral("usrHotel4"));
        QCOMPARE(after.at(2).at(1).toString(), QStringLiteral("酒店宾馆5"));
    }

    // A database that cannot be read during the restore: the user is told,
    // and the program goes on with the palette.
    void restoreFailureIsShown()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        QVERIFY(CurrentDb());
        QVERIFY(testsupport::exec(db, QStringLiteral("ALTER TABLE tblMap RENAME TO tblMapGone")));
        platform::ScriptedPrompter prompts;
        frmMain w;
        QVERIFY(testsupport::settle());
        QCOMPARE(prompts.shown().size(), 1);
        QVERIFY(prompts.shown().at(0).text.startsWith(QStringLiteral("读取地图信息失败")));
        QVERIFY(!folder.ended());
        QCOMPARE(familyIndexes(w, QStringLiteral("usrHotel")), (QList<int>{0, 1}));
    }
};

CITYINFO_REGISTER_TEST(tst_MapItems)
#include "tst_mapitems.moc"
