// Undo and redo of what a record window changes: an Update (the item, its
// tblMap row and the record's fields as typed) and a delete (the row and
// the whole record back, under its own number), each all or nothing; a step
// whose record another clerk has changed since is refused.

#include "RecordsFixture.h"

#include "map/MapHistory.h"
#include "mapitem/usrItem.h"

using records::RecordWindow;

namespace {

void hospitalRecords(const QString &db)
{
    addRecords(db, QStringLiteral("医院"), QStringLiteral("名称"), {"甲", "丙"});
    testsupport::exec(db, QStringLiteral("UPDATE 医院 SET 电话 = '110', 级别 = '三甲' WHERE 名称 = '甲'"));
}

void undo(RecordsFixture &f)
{
    f.mainWindow().menuCommand(QStringLiteral("mnuUndo"))->trigger();
    QVERIFY(testsupport::settle());
}

void redo(RecordsFixture &f)
{
    f.mainWindow().menuCommand(QStringLiteral("mnuRedo"))->trigger();
    QVERIFY(testsupport::settle());
}

QUndoStack *steps(RecordsFixture &f)
{
    return f.mainWindow().mapModel()->history()->stack();
}

const QString kMapRow = QStringLiteral("SELECT CtlName, ItemName, Left, Top FROM tblMap");
const QString kRecords = QStringLiteral("SELECT 编号, 名称, 电话, 级别 FROM 医院 ORDER BY 编号");

} // namespace

class tst_RecordHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Update with a new name: undone, the item, its row and the record are
    // as before it (every field the Update wrote); done again, as after.
    // The menu names the step.
    void rename()
    {
        RecordsFixture f({{"usrHospital1", "甲"}}, hospitalRecords);
        RecordWindow *w = f.openFromItem("usrHospital", 1);
        typeInto(w->nameField(), QStringLiteral("乙"));
        typeInto(w->txtFields(2), QStringLiteral("120"));
        w->cmdUpdate()->click();
        QVERIFY(testsupport::settle());
        QCOMPARE(steps(f)->count(), 1);
        QCOMPARE(steps(f)->undoText(), QStringLiteral("改名 乙"));
        QCOMPARE(f.mainWindow().menuCommand(QStringLiteral("mnuUndo"))->text(), QStringLiteral("撤销 改名 乙"));

        undo(f);
        QCOMPARE(f.rows(kMapRow), (QList<QVariantList>{{"usrHospital1", "甲", 3000.0, 2100.0}}));
        QCOMPARE(f.rows(kRecords), (QList<QVariantList>{{1LL, "甲", "110", "三甲"}, {2LL, "丙", QString(), QString()}}));
        QCOMPARE(f.item("usrHospital", 1)->Text(), QStringLiteral("甲"));
        redo(f);
        QCOMPARE(f.rows(kMapRow), (QList<QVariantList>{{"usrHospital1", "乙", 3000.0, 2100.0}}));
        QCOMPARE(f.rows(kRecords).at(0), (QVariantList{1LL, "乙", "120", "三甲"}));
        QCOMPARE(f.item("usrHospital", 1)->Text(), QStringLiteral("乙"));
        QCOMPARE(f.prompts().shown().size(), 0);
    }

    // An Update that keeps the name is a step of the record alone.
    void updateKeepingTheName()
    {
        RecordsFixture f({{"usrHospital1", "甲"}}, hospitalRecords);
        RecordWindow *w = f.openFromItem("usrHospital", 1);
        typeInto(w->txtFields(2), QStringLiteral("120"));
        w->cmdUpdate()->click();
        QVERIFY(testsupport::settle());
        QCOMPARE(steps(f)->count(), 1);
        QCOMPARE(steps(f)->undoText(), QStringLiteral("修改 甲"));
        undo(f);
        QCOMPARE(f.rows(kRecords).at(0), (QVariantList{1LL, "甲", "110", "三甲"}));
        QCOMPARE(f.rows(kMapRow), (QList<QVariantList>{{"usrHospital1", "甲", 3000.0, 2100.0}}));
    }

    // Delete from a linked window: undone, the row comes back where the item
    // was and the record with every field and its number; the item is on
    // the map again. Done again, both go.
    void remove()
    {
        RecordsFixture f({{"usrHospital1", "甲"}}, hospitalRecords);
        const auto records = f.rows(kRecords);
        RecordWindow *w = f.openFromItem("usrHospital", 1);
        f.prompts().answer(platform::vbYes);
        w->cmdDelete()->click();
        QCOMPARE(f.rows(kMapRow), QList<QVariantList>{});
        QCOMPARE(f.rows(kRecords).size(), 1);
        QVERIFY(!f.shown("usrHospital", 1));

        undo(f);
        QCOMPARE(f.rows(kMapRow), (QList<QVariantList>{{"usrHospital1", "甲", 3000.0, 2100.0}}));
        QCOMPARE(f.rows(kRecords), records);
        QVERIFY(f.shown("usrHospital", 1));
        redo(f);
        QCOMPARE(f.rows(kMapRow), QList<QVariantList>{});
        QCOMPARE(f.rows(kRecords), (QList<QVariantList>{{2LL, "丙", QString(), QString()}}));
        QVERIFY(!f.shown("usrHospital", 1));
        QCOMPARE(f.prompts().shown().size(), 1); // the delete question alone
    }

    // Another clerk renamed the record since: the undo is refused, and the
    // item, its row and the record stay as they are.
    void refusedWhenTheRecordChanged()
    {
        RecordsFixture f({{"usrHospital1", "甲"}}, hospitalRecords);
        RecordWindow *w = f.openFromItem("usrHospital", 1);
        typeInto(w->nameField(), QStringLiteral("乙"));
        w->cmdUpdate()->click();
        QVERIFY(testsupport::settle());
        QVERIFY(testsupport::exec(f.db(), QStringLiteral("UPDATE 医院 SET 名称 = '丁' WHERE 编号 = 1")));
        undo(f);
        QCOMPARE(f.prompts().shown().size(), 1);
        QVERIFY(f.prompts().shown().at(0).text.contains(QStringLiteral("另一位用户已经改动了")));
        QCOMPARE(f.rows(kMapRow), (QList<QVariantList>{{"usrHospital1", "乙", 3000.0, 2100.0}}));
        QCOMPARE(f.rows(kRecords).at(0).at(1).toString(), QStringLiteral("丁"));
        QCOMPARE(f.item("usrHospital", 1)->Text(), QStringLiteral("乙"));
        QCOMPARE(steps(f)->count(), 0);
    }
};

CITYINFO_REGISTER_TEST(tst_RecordHistory)
#include "tst_history.moc"
