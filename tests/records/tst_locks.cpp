// Another program holds a lock on the shared file while the clerk works:
// every gesture made meanwhile is stored once the lock is let go, or, when
// the lock outlasts the wait limit, refused with a message that names the
// lock and shown as it is stored; nothing half-written, nothing lost, and
// the window goes on answering throughout (a timer of the window's thread
// keeps ticking; its longest gap is printed, and must stay far below the
// lock's length).

#include "RecordsFixture.h"

#include "data/Catalogue.h"
#include "db/Database.h"
#include "platform/Twips.h"

#include "MapInput.h"
#include "map/MapHistory.h"
#include "map/MapModel.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"

#include <QElapsedTimer>
#include <QStatusBar>

namespace {

using Lock = testsupport::LockHolder::Kind;

// The longest time between two turns of the window's event loop while it lives.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_since.restart());
        });
        m_since.start();
        m_timer.start();
    }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

QPoint paletteOf(frmMain &main, const char *key)
{
    const data::Category &c = *data::categoryByKey(QString::fromLatin1(key));
    return main.client()->mapTo(&main, platform::twipsPoint(540, c.paletteTop + 180));
}

void dragInWindow(frmMain &main, QPoint from, QPoint to)
{
    QTest::mousePress(main.windowHandle(), Qt::LeftButton, {}, from);
    QTest::mouseMove(main.windowHandle(), to);
    QTest::mouseRelease(main.windowHandle(), Qt::LeftButton, {}, to);
}

const QString kLocked = QStringLiteral("数据库文件正被其他用户锁定");

} // namespace

class tst_Locks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void underLock_data()
    {
        QTest::addColumn<QString>("gesture"); // place, move, update, delete, undo
        QTest::addColumn<int>("lock");        // Lock
        QTest::addColumn<int>("seconds");     // how long the lock is held; -1: past the wait limit
        const struct
        {
            const char *name;
            Lock lock;
        } kinds[] = {{"shared", Lock::Shared}, {"reserved", Lock::Reserved}, {"exclusive", Lock::Exclusive}};
        for (const auto &k : kinds) {
            QTest::addRow("place, %s, released after 1 s", k.name) << "place" << int(k.lock) << 1;
            QTest::addRow("place, %s, held past the limit", k.name) << "place" << int(k.lock) << -1;
        }
        for (const char *gesture : {"move", "update", "delete", "undo"}) {
            QTest::addRow("%s, exclusive, released after 1 s", gesture) << gesture << int(Lock::Exclusive) << 1;
            QTest::addRow("%s, exclusive, held past the limit", gesture) << gesture << int(Lock::Exclusive) << -1;
        }
    }
    void underLock()
    {
        QFETCH(QString, gesture);
        QFETCH(int, lock);
        QFETCH(int, seconds);
        const bool stored = seconds > 0;
        RecordsFixture f({{"usrHospital1", "甲"}},
                         [](const QString &db) { addRecords(db, QStringLiteral("医院"), QStringLiteral("名称"), {"甲"}); });
        frmMain &main = f.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        map::MapModel *model = main.mapModel();
        const auto hospital = *map::ItemKey::fromCtlName(QStringLiteral("usrHospital1"));
        const QPointF storedAt = model->item(hospital)->rect.topLeft();
        usrItem *item = f.item("usrHospital", 1);
        records::RecordWindow *w = nullptr;
        if (gesture == QLatin1String("update") || gesture == QLatin1String("delete")) {
            w = f.openFromItem("usrHospital", 1);
            QVERIFY(w);
            if (gesture == QLatin1String("update"))
                typeInto(w->txtFields(2), QStringLiteral("120"));
            else
                f.prompts().answer(platform::vbYes);
        }
        if (gesture == QLatin1String("undo")) {
            testsupport::drag(item, QPoint(40, 0));
            QCOMPARE(model->history()->stack()->count(), 1);
        }
        const auto mapBefore = f.rows(QStringLiteral("SELECT CtlName, ItemName, Left, Top FROM tblMap"));
        const auto recordsBefore = f.rows(QStringLiteral("SELECT 名称, 电话 FROM 医院"));
        const QPointF shownBefore = model->item(hospital)->rect.topLeft();

        std::unique_ptr<StallProbe> probe;
        {
            testsupport::LockHolder holder(f.db(), seconds < 0 ? 8 : seconds, Lock(lock));
            QVERIFY(holder.locked());
            probe = std::make_unique<StallProbe>();
            if (gesture == QLatin1String("place")) {
                const QPoint palette = paletteOf(main, "usrBank");
                dragInWindow(main, palette, palette + QPoint(200, 0));
            } else if (gesture == QLatin1String("move")) {
                const QPoint grab = testsupport::pointOn(item, usrItem::Part::Caption);
                dragInWindow(main, grab, grab + QPoint(40, 0));
            } else if (gesture == QLatin1String("update")) {
                w->cmdUpdate()->click();
            } else if (gesture == QLatin1String("delete")) {
                w->cmdDelete()->click();
            } else {
                QTest::keyClick(main.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
            }
            // The answer comes once the lock goes, or once the wait is over.
            QVERIFY(testsupport::settle(30000));
        }
        qInfo("longest stall of the window's thread: %lld ms", probe->longest());
        QVERIFY2(probe->longest() < 1000, qPrintable(QString::number(probe->longest())));

        const auto shown = f.prompts().shown();
        const auto mapAfter = f.rows(QStringLiteral("SELECT CtlName, ItemName, Left, Top FROM tblMap"));
        const auto recordsAfter = f.rows(QStringLiteral("SELECT 名称, 电话 FROM 医院"));
        // A Delete asks once the check that needs no question could be made:
        // past the limit the check itself is refused.
        const int questions = gesture == QLatin1String("delete") && stored ? 1 : 0;
        if (stored) {
            QCOMPARE(shown.size(), questions);
            QVERIFY(mapAfter != mapBefore || recordsAfter != recordsBefore);
        } else {
            QCOMPARE(shown.size(), questions + 1);
            QVERIFY2(shown.last().text.contains(kLocked), qPrintable(shown.last().text));
            QCOMPARE(mapAfter, mapBefore);
            QCOMPARE(recordsAfter, recordsBefore);
        }
        if (gesture == QLatin1String("place")) {
            const auto bank = map::ItemKey{int(data::categoryByKey(QStringLiteral("usrBank")) - &data::categories()[0]), 1};
            QCOMPARE(model->item(bank) != nullptr, stored);
            QCOMPARE(f.column(QStringLiteral("SELECT CtlName FROM tblMap ORDER BY CtlName")),
                     stored ? (QStringList{"usrBank1", "usrHospital1"}) : QStringList{"usrHospital1"});
        } else if (gesture == QLatin1String("move")) {
            QCOMPARE(model->item(hospital)->rect.topLeft(), stored ? storedAt + QPointF(600, 0) : storedAt);
            QCOMPARE(f.value(QStringLiteral("SELECT Left FROM tblMap")).toDouble(), model->item(hospital)->rect.left());
        } else if (gesture == QLatin1String("update")) {
            QCOMPARE(recordsAfter, (QList<QVariantList>{{"甲", stored ? QVariant("120") : QVariant(QString())}}));
        } else if (gesture == QLatin1String("delete")) {
            QCOMPARE(model->item(hospital) == nullptr, stored);
            QCOMPARE(mapAfter.isEmpty(), stored);
        } else {
            QCOMPARE(model->item(hospital)->rect.topLeft(), stored ? storedAt : shownBefore);
            QCOMPARE(model->history()->stack()->canUndo(), !stored);
            QCOMPARE(model->history()->stack()->canRedo(), stored);
        }
    }

    // While a write waits for the lock, the window says so, and stops
    // saying it once the write is answered.
    void waitIsShown()
    {
        RecordsFixture f(QList<StoredItem>{{"usrHotel1", "甲"}});
        frmMain &main = f.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        usrItem *hotel = f.item("usrHotel", 1);
        testsupport::LockHolder holder(f.db(), 3);
        QVERIFY(holder.locked());
        const QPoint grab = testsupport::pointOn(hotel, usrItem::Part::Caption);
        dragInWindow(main, grab, grab + QPoint(40, 0));
        QTRY_VERIFY_WITH_TIMEOUT(main.waitLabel() && main.waitLabel()->isVisible() &&
                                     main.waitLabel()->text().startsWith(QStringLiteral("等待其他用户释放数据库…")),
                                 5000);
        QVERIFY(main.statusBar()->isVisible());
        QVERIFY(testsupport::settle(30000));
        QCOMPARE(main.waitLabel()->text(), QString());
        QVERIFY(!main.statusBar()->isVisible());
        QCOMPARE(f.prompts().shown().size(), 0);
        QCOMPARE(f.value(QStringLiteral("SELECT Left FROM tblMap")).toDouble(), hotel->Left());
    }

    // Gestures made one after another during the lock are stored in the
    // order they were made once it goes: the last move of an item is where
    // it stays, and the new items keep the indexes they were placed with.
    void gesturesKeepTheirOrder()
    {
        RecordsFixture f(QList<StoredItem>{{"usrHotel1", "甲"}});
        frmMain &main = f.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        usrItem *hotel = f.item("usrHotel", 1);
        {
            testsupport::LockHolder holder(f.db(), 2);
            QVERIFY(holder.locked());
            const QPoint grab = testsupport::pointOn(hotel, usrItem::Part::Caption);
            dragInWindow(main, grab, grab + QPoint(40, 0));
            const QPoint palette = paletteOf(main, "usrBank");
            dragInWindow(main, palette, palette + QPoint(300, 0));
            dragInWindow(main, palette, palette + QPoint(300, 60));
            const QPoint again = testsupport::pointOn(hotel, usrItem::Part::Caption);
            dragInWindow(main, again, again + QPoint(0, 20));
            QVERIFY(testsupport::settle(30000));
        }
        QCOMPARE(f.prompts().shown().size(), 0);
        QCOMPARE(f.column(QStringLiteral("SELECT CtlName FROM tblMap ORDER BY CtlName")),
                 (QStringList{"usrBank1", "usrBank2", "usrHotel1"}));
        QCOMPARE(f.rows(QStringLiteral("SELECT Left, Top FROM tblMap WHERE CtlName = 'usrHotel1'")),
                 (QList<QVariantList>{{hotel->Left(), hotel->Top()}}));
        QCOMPARE(f.mainWindow().mapModel()->history()->stack()->count(), 4);
    }
};

CITYINFO_REGISTER_TEST(tst_Locks)
#include "tst_locks.moc"
