// Another user holds a lock on the shared file while the clerk saves: a
// lock released within the busy timeout delays the save once and it goes
// through; a longer one makes it fail after that one wait, with a message
// that names the lock, and nothing half-written.

#include "RecordsFixture.h"

#include "data/Catalogue.h"
#include "platform/Twips.h"

#include "MapInput.h"
#include "map/MapModel.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"

#include <QElapsedTimer>

class tst_Locks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lockedWhileSaving_data()
    {
        QTest::addColumn<QString>("action"); // "release": a drag from the palette; "update": a record window's Update
        QTest::addColumn<int>("seconds");    // how long the lock is held; -1: until the test ends
        QTest::addColumn<bool>("stored");
        for (const char *action : {"release", "update"}) {
            QTest::addRow("%s, lock released after 1 s", action) << action << 1 << true;
            QTest::addRow("%s, lock released after 7 s", action) << action << 7 << false;
            QTest::addRow("%s, lock never released", action) << action << -1 << false;
        }
    }
    void lockedWhileSaving()
    {
        QFETCH(QString, action);
        QFETCH(int, seconds);
        QFETCH(bool, stored);
        RecordsFixture f({}, [](const QString &db) { addRecords(db, QStringLiteral("医院"), QStringLiteral("名称"), {"甲"}); });
        records::RecordWindow *w = action == QLatin1String("update") ? f.openFromMenu("usrHospital") : nullptr;
        if (w)
            typeInto(w->txtFields(2), QStringLiteral("120"));
        frmMain &main = f.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const data::Category &hospital = *data::categoryByKey(QStringLiteral("usrHospital"));
        const QPoint palette = main.client()->mapTo(&main, platform::twipsPoint(540, hospital.paletteTop + 180));

        QElapsedTimer waited;
        {
            testsupport::LockHolder lock(f.db(), seconds);
            QVERIFY(lock.locked());
            waited.start();
            if (w) {
                w->cmdUpdate()->click();
            } else {
                QTest::mousePress(main.windowHandle(), Qt::LeftButton, {}, palette);
                QTest::mouseMove(main.windowHandle(), palette + QPoint(200, 0));
                QTest::mouseRelease(main.windowHandle(), Qt::LeftButton, {}, palette + QPoint(200, 0));
            }
        }
        // One wait for the lock, never two in a row.
        QVERIFY2(waited.elapsed() < 9000, qPrintable(QString::number(waited.elapsed())));

        const auto shown = f.prompts().shown();
        if (stored) {
            QCOMPARE(shown.size(), 0);
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.at(0).owner.data(), w ? static_cast<QWidget *>(w) : static_cast<QWidget *>(&main));
            QVERIFY2(shown.at(0).text.contains(QStringLiteral("数据库文件正被其他用户锁定")), qPrintable(shown.at(0).text));
            QVERIFY(shown.at(0).text.startsWith(w ? QStringLiteral("保存记录失败") : QStringLiteral("保存地图信息失败")));
        }
        if (w) {
            QCOMPARE(f.rows(QStringLiteral("SELECT 名称, 电话 FROM 医院")),
                     (QList<QVariantList>{{"甲", stored ? QVariant("120") : QVariant(QString())}}));
        } else {
            QCOMPARE(f.column(QStringLiteral("SELECT CtlName FROM tblMap")),
                     stored ? QStringList{"usrHospital1"} : QStringList{});
            const QStringList records = stored ? QStringList{"甲", "医院2"} : QStringList{"甲"};
            QCOMPARE(f.column(QStringLiteral("SELECT 名称 FROM 医院 ORDER BY 编号")), records);
        }
    }

    // While the save waits for the lock the window keeps painting (here a
    // blinking hotel), and the save goes through once the lock is let go.
    void paintsWhileWaiting()
    {
        RecordsFixture f({{"usrHotel1", "甲"}, {"usrHotel2", "乙"}});
        frmMain &main = f.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        testsupport::PaintCounter counter;
        main.mapView()->viewport()->installEventFilter(&counter);
        main.mapModel()->setBlinking(*map::ItemKey::fromCtlName(QStringLiteral("usrHotel2")), true);
        usrItem *hotel = f.item("usrHotel", 1);
        QElapsedTimer waited;
        int paintsBefore = 0;
        {
            testsupport::LockHolder lock(f.db(), 2);
            QVERIFY(lock.locked());
            const QPoint grab = testsupport::pointOn(hotel, usrItem::Part::Caption);
            QTest::mousePress(main.windowHandle(), Qt::LeftButton, {}, grab);
            QTest::mouseMove(main.windowHandle(), grab + QPoint(40, 0));
            paintsBefore = counter.paints;
            waited.start();
            QTest::mouseRelease(main.windowHandle(), Qt::LeftButton, {}, grab + QPoint(40, 0));
        }
        QVERIFY2(waited.elapsed() >= 1500, qPrintable(QString::number(waited.elapsed())));
        QVERIFY2(counter.paints - paintsBefore >= 4, qPrintable(QString::number(counter.paints - paintsBefore)));
        QCOMPARE(f.prompts().shown().size(), 0);
        QCOMPARE(f.value(QStringLiteral("SELECT Left FROM tblMap WHERE CtlName = 'usrHotel1'")).toDouble(), hotel->Left());
        QCOMPARE(hotel->Left(), 3000.0 + 40 * 15);
    }
};

CITYINFO_REGISTER_TEST(tst_Locks)
#include "tst_locks.moc"
