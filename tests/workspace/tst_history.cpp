// Undo and redo of placing and moving items: each step is stored at once,
// the row and the record together; a step whose row or record another
// clerk has changed since is refused and leaves the history; a step the
// database refuses stays to be tried again.

#include "MapWindow.h"

#include "map/MapHistory.h"
#include "mapitem/usrItem.h"
#include "platform/Twips.h"
#include "workspace/MapItemsLayer.h"

namespace {

// The hotel palette icon's picture, in the view.
const QPoint kPalette(36, 88 + 12);

QList<QVariantList> hotels(const MapWindow &m)
{
    return testsupport::query(m.db(), QStringLiteral("SELECT 编号, 名称, 电话 FROM 酒店宾馆 ORDER BY 编号"));
}

// A hotel from the palette to (300, 288) px, then moved twice.
void placeAndMoveTwice(MapWindow &m)
{
    m.drag(m.inWindow(kPalette), m.inWindow(kPalette + QPoint(300, 200)));
    testsupport::drag(m.item(QStringLiteral("usrHotel1")), QPoint(30, 0));
    testsupport::drag(m.item(QStringLiteral("usrHotel1")), QPoint(0, 30));
    QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4950.0, 4770.0}}));
    QCOMPARE(m.model()->history()->stack()->count(), 3);
}

void undo(MapWindow &m)
{
    m.main().menuCommand(QStringLiteral("mnuUndo"))->trigger();
    QVERIFY(testsupport::settle());
}

void redo(MapWindow &m)
{
    m.main().menuCommand(QStringLiteral("mnuRedo"))->trigger();
    QVERIFY(testsupport::settle());
}

} // namespace

class tst_History : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every step back and forth: the row, the record (with what was typed
    // into it since), and the item on the map follow.
    void placingAndMoving()
    {
        MapWindow m;
        QUndoStack *steps = m.model()->history()->stack();
        frmMain &w = m.main();
        QVERIFY(!w.menuCommand(QStringLiteral("mnuUndo"))->isEnabled());
        placeAndMoveTwice(m);
        QVERIFY(w.menuCommand(QStringLiteral("mnuUndo"))->isEnabled());
        QVERIFY(testsupport::exec(m.db(), QStringLiteral("UPDATE 酒店宾馆 SET 电话 = '0871-1234'")));
        const auto key = *map::ItemKey::fromCtlName(QStringLiteral("usrHotel1"));

        // Ctrl+Z, as the user presses it.
        QTest::keyClick(w.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(testsupport::settle());
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4950.0, 4320.0}}));
        QCOMPARE(m.model()->item(key)->rect.topLeft(), QPointF(4950, 4320));
        undo(m);
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4500.0, 4320.0}}));
        undo(m);
        QCOMPARE(m.rows(), QList<QVariantList>{});
        QCOMPARE(hotels(m), QList<QVariantList>{});
        QVERIFY(!m.model()->item(key));
        QVERIFY(!m.scene()->itemsLayer()->itemAt(QPointF(310, 300)));
        QVERIFY(!w.menuCommand(QStringLiteral("mnuUndo"))->isEnabled());
        QCOMPARE(steps->index(), 0);

        redo(m);
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4500.0, 4320.0}}));
        QCOMPARE(hotels(m), (QList<QVariantList>{{1LL, "酒店宾馆2", "0871-1234"}}));
        QCOMPARE(m.scene()->itemsLayer()->itemAt(QPointF(310, 300)), key);
        // Ctrl+Y, and Ctrl+Shift+Z as GNOME and KDE have it.
        QTest::keyClick(w.windowHandle(), Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(w.windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(testsupport::settle());
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4950.0, 4770.0}}));
        QCOMPARE(m.model()->item(key)->rect.topLeft(), QPointF(4950, 4770));
        QVERIFY(!w.menuCommand(QStringLiteral("mnuRedo"))->isEnabled());
        QCOMPARE(m.prompts().shown().size(), 0);

        // A press without a move, and a new palette icon, are no steps.
        testsupport::drag(m.item(QStringLiteral("usrHotel1")), QPoint(0, 0));
        QCOMPARE(steps->count(), 3);
    }

    // A placing that found a record of its name made none: undoing it takes
    // the row off and leaves that record as it is.
    void placingOverAnExistingRecord()
    {
        MapWindow m;
        QVERIFY(testsupport::exec(m.db(), QStringLiteral("INSERT INTO 酒店宾馆 (名称, 电话) VALUES ('酒店宾馆2', '0871-1')")));
        const QList<QVariantList> before{{1LL, "酒店宾馆2", "0871-1"}};
        m.drag(m.inWindow(kPalette), m.inWindow(kPalette + QPoint(300, 200)));
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4500.0, 4320.0}}));
        QCOMPARE(hotels(m), before);
        undo(m);
        QCOMPARE(m.rows(), QList<QVariantList>{});
        QCOMPARE(hotels(m), before);
        redo(m);
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4500.0, 4320.0}}));
        QCOMPARE(hotels(m), before);
        QCOMPARE(m.prompts().shown().size(), 0);
    }

    // Another clerk has changed the item or its record since the step: the
    // undo is refused with a message, nothing is written, and the step
    // leaves the history (the one before it can still be undone).
    void refusedWhenChangedSince_data()
    {
        QTest::addColumn<int>("undone");    // steps undone before the other clerk's change
        QTest::addColumn<QString>("change"); // the other clerk's statement
        QTest::addColumn<QList<QVariantList>>("rows");
        QTest::newRow("row moved") << 0 << "UPDATE tblMap SET Left = 15"
                                   << QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 15.0, 4770.0}};
        QTest::newRow("row renamed") << 0 << "UPDATE tblMap SET ItemName = '别的'"
                                     << QList<QVariantList>{{"usrHotel1", "别的", 4950.0, 4770.0}};
        QTest::newRow("row deleted") << 0 << "DELETE FROM tblMap" << QList<QVariantList>{};
        QTest::newRow("placing's record renamed") << 2 << "UPDATE 酒店宾馆 SET 名称 = '别的'"
                                                  << QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4500.0, 4320.0}};
        QTest::newRow("placing's record deleted") << 2 << "DELETE FROM 酒店宾馆"
                                                  << QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4500.0, 4320.0}};
    }
    void refusedWhenChangedSince()
    {
        QFETCH(int, undone);
        QFETCH(QString, change);
        QFETCH(QList<QVariantList>, rows);
        MapWindow m;
        QUndoStack *steps = m.model()->history()->stack();
        placeAndMoveTwice(m);
        for (int i = 0; i < undone; ++i)
            undo(m);
        QVERIFY(testsupport::exec(m.db(), change));
        const auto records = hotels(m);
        undo(m);
        QCOMPARE(m.prompts().shown().size(), 1);
        QVERIFY2(m.prompts().shown().at(0).text.contains(QStringLiteral("另一位用户已经改动了")),
                 qPrintable(m.prompts().shown().at(0).text));
        QCOMPARE(m.prompts().shown().at(0).owner.data(), &m.main());
        QCOMPARE(m.rows(), rows);
        QCOMPARE(hotels(m), records);
        QCOMPARE(steps->count(), 2);
        QCOMPARE(steps->index(), 2 - undone);
    }

    // Done again after another clerk's change: refused the same way.
    void redoRefusedWhenChangedSince()
    {
        MapWindow m;
        placeAndMoveTwice(m);
        undo(m);
        QVERIFY(testsupport::exec(m.db(), QStringLiteral("UPDATE tblMap SET Top = 30")));
        redo(m);
        QCOMPARE(m.prompts().shown().size(), 1);
        QVERIFY(m.prompts().shown().at(0).text.startsWith(QStringLiteral("不能重做")));
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4950.0, 30.0}}));
        QCOMPARE(m.model()->history()->stack()->count(), 2);
        QVERIFY(!m.model()->history()->stack()->canRedo());
    }

    // The database refuses the write: the user is told why, nothing is
    // written, and the step stays to be undone once the database lets it.
    void refusedWriteKeepsTheStep()
    {
        MapWindow m;
        placeAndMoveTwice(m);
        QVERIFY(testsupport::exec(m.db(), QStringLiteral("CREATE TRIGGER frozen BEFORE UPDATE ON tblMap "
                                                         "BEGIN SELECT RAISE(ABORT, 'tblMap is frozen'); END")));
        undo(m);
        QCOMPARE(m.prompts().shown().size(), 1);
        QVERIFY(m.prompts().shown().at(0).text.startsWith(QStringLiteral("撤销失败, 数据库没有改变")));
        QVERIFY(m.prompts().shown().at(0).text.contains(QStringLiteral("tblMap is frozen")));
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4950.0, 4770.0}}));
        QCOMPARE(m.model()->history()->stack()->index(), 3);
        QVERIFY(testsupport::exec(m.db(), QStringLiteral("DROP TRIGGER frozen")));
        undo(m);
        QCOMPARE(m.rows(), (QList<QVariantList>{{"usrHotel1", "酒店宾馆2", 4950.0, 4320.0}}));
    }
};

CITYINFO_REGISTER_TEST(tst_History)
#include "tst_history.moc"
