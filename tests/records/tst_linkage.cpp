// The link between a record window and its map item: Update carries the
// name over to the item and its tblMap row; Delete takes the item off the
// map with the record, or refuses, by the rules of the link.

#include "RecordsFixture.h"

#include "map/MapHistory.h"
#include "map/MapModel.h"
#include "mapitem/usrItem.h"
#include "records/DataControl.h"
#include "records/modFrmConfig.h"

using records::RecordWindow;

namespace {
const QString kRefusal = QStringLiteral("该信息对应地图信息,您不能用这种方式删除她,请您双击地图上的该建筑图标, 在打开的窗口中删除她!");

QList<QVariantList> mapRows(RecordsFixture &f)
{
    return f.rows(QStringLiteral("SELECT CtlName, ItemName FROM tblMap ORDER BY CtlName"));
}
} // namespace

class tst_Linkage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Update in a linked window renames the item (also to the same name),
    // its tblMap row, the record and the window's tag; another item that
    // carried the old name keeps it.
    void update_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the name is left as it is
        QTest::addColumn<QString>("expected");
        QTest::newRow("unchanged") << QString() << "甲";
        QTest::newRow("renamed") << "乙" << "乙";
        QTest::newRow("awkward") << "O'Neil; 50% 乙" << "O'Neil; 50% 乙";
    }
    void update()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        RecordsFixture f({{"usrHospital1", "甲"}, {"usrHospital2", "甲"}, {"usrBank1", "甲"}}, [](const QString &db) {
            addRecords(db, QStringLiteral("医院"), QStringLiteral("名称"), {"甲"});
            addRecords(db, QStringLiteral("银行网点"), QStringLiteral("名称"), {"甲"});
        });
        RecordWindow *w = f.openFromItem("usrHospital", 1);
        f.watchModels(w);
        // Written again even when unchanged: a stale row is put right.
        QVERIFY(testsupport::exec(f.db(), QStringLiteral("UPDATE tblMap SET ItemName = 'stale' WHERE CtlName = 'usrHospital1'")));
        if (!typed.isNull())
            typeInto(w->nameField(), typed);
        typeInto(w->txtFields(2), QStringLiteral("120"));
        w->cmdUpdate()->click();
        QCOMPARE(f.item("usrHospital", 1)->Text(), expected);
        QCOMPARE(mapRows(f), (QList<QVariantList>{{"usrBank1", "甲"}, {"usrHospital1", expected}, {"usrHospital2", "甲"}}));
        QCOMPARE(f.rows(QStringLiteral("SELECT 名称, 电话 FROM 医院")), (QList<QVariantList>{{expected, "120"}}));
        QCOMPARE(f.column(QStringLiteral("SELECT 名称 FROM 银行网点")), QStringList{"甲"});
        QCOMPARE(f.item("usrHospital", 2)->Text(), QStringLiteral("甲"));
        QCOMPARE(w->Tag(), expected);
        QCOMPARE(w->datPrimaryRS()->recordCount(), 1); // the renamed record stays listed
        QCOMPARE(w->nameField()->text(), expected);
        QCOMPARE(f.prompts().shown().size(), 0);
    }

    // Clearing the name unlinks the window: the item and its row take the
    // empty name, and later names stay in the record alone.
    void clearingTheNameUnlinks()
    {
        RecordsFixture f({{"usrMine1", "铜矿"}},
                         [](const QString &db) { addRecords(db, QStringLiteral("矿产资源"), QStringLiteral("矿区名称"), {"铜矿"}); });
        RecordWindow *w = f.openFromItem("usrMine", 1);
        typeInto(w->nameField(), QString());
        w->cmdUpdate()->click();
        QCOMPARE(f.item("usrMine", 1)->Text(), QString());
        QCOMPARE(mapRows(f), (QList<QVariantList>{{"usrMine1", ""}}));
        QCOMPARE(f.column(QStringLiteral("SELECT 矿区名称 FROM 矿产资源")), QStringList{""});
        QCOMPARE(w->Tag(), QString());
        QVERIFY(w->nameField()->isEnabled());
        typeInto(w->nameField(), QStringLiteral("铁矿"));
        w->cmdUpdate()->click();
        QCOMPARE(f.item("usrMine", 1)->Text(), QString());
        QCOMPARE(mapRows(f), (QList<QVariantList>{{"usrMine1", ""}}));
        QCOMPARE(f.column(QStringLiteral("SELECT 矿区名称 FROM 矿产资源")), QStringList{"铁矿"});
    }

    // tblMap refuses the rename: the user is told, and the item, the row
    // and the record all keep the old name.
    void refusedRename()
    {
        RecordsFixture f({{"usrHouse1", "花园"}}, [](const QString &db) {
            addRecords(db, QStringLiteral("住宅区"), QStringLiteral("小区名称"), {"花园"});
            QVERIFY(testsupport::exec(db, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblMap "
                                                         "BEGIN SELECT RAISE(ABORT, 'map is read-only'); END")));
        });
        RecordWindow *w = f.openFromItem("usrHouse", 1);
        typeInto(w->nameField(), QStringLiteral("新村"));
        w->cmdUpdate()->click();
        QCOMPARE(f.prompts().shown().size(), 1);
        QVERIFY(f.prompts().shown().at(0).text.contains(QStringLiteral("map is read-only")));
        QCOMPARE(f.item("usrHouse", 1)->Text(), QStringLiteral("花园"));
        QCOMPARE(mapRows(f), (QList<QVariantList>{{"usrHouse1", "花园"}}));
        QCOMPARE(f.column(QStringLiteral("SELECT 小区名称 FROM 住宅区")), QStringList{"花园"});
        QCOMPARE(w->Tag(), QStringLiteral("花园"));
    }

    // A rename or a delete writes the record and the item's tblMap row
    // together: when the database refuses either write, the item's caption,
    // its row and its record all stay as they were, and the message says
    // what was not done. From the menu a window cannot rename; its Update
    // writes the record alone, and it deletes only a record no item carries.
    void allOrNothing_data()
    {
        QTest::addColumn<QString>("action");  // "update" or "delete"
        QTest::addColumn<bool>("fromMap");
        QTest::addColumn<QString>("refusing"); // the table whose write is refused
        QTest::addColumn<QString>("message");  // how the message starts; empty: done
        QTest::newRow("rename, map row refused")
            << "update" << true << "tblMap" << "保存地图信息失败, 记录没有写入: ";
        QTest::newRow("rename, record refused")
            << "update" << true << "住宅区" << "保存记录失败, 修改没有写入数据库: ";
        QTest::newRow("menu update, map row refused") << "update" << false << "tblMap" << "";
        QTest::newRow("menu update, record refused")
            << "update" << false << "住宅区" << "保存记录失败, 修改没有写入数据库: ";
        QTest::newRow("delete, map row refused") << "delete" << true << "tblMap" << "删除地图信息失败, 记录没有删除: ";
        QTest::newRow("delete, record refused") << "delete" << true << "住宅区" << "删除记录失败, 记录没有删除: ";
        QTest::newRow("menu delete, map row refused") << "delete" << false << "tblMap" << "";
        QTest::newRow("menu delete, record refused") << "delete" << false << "住宅区" << "删除记录失败, 记录没有删除: ";
    }
    void allOrNothing()
    {
        QFETCH(QString, action);
        QFETCH(bool, fromMap);
        QFETCH(QString, refusing);
        QFETCH(QString, message);
        const bool update = action == QLatin1String("update");
        RecordsFixture f({{"usrHouse1", "花园"}}, [&](const QString &db) {
            addRecords(db, QStringLiteral("住宅区"), QStringLiteral("小区名称"), {"花园", "别处"});
            QVERIFY(testsupport::exec(db, QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON [%2] "
                                                         "BEGIN SELECT RAISE(ABORT, 'refused here'); END")
                                              .arg(update ? QStringLiteral("UPDATE") : QStringLiteral("DELETE"), refusing)));
        });
        RecordWindow *w = fromMap ? f.openFromItem("usrHouse", 1) : f.openFromMenu("usrHouse");
        QVERIFY(w);
        if (!fromMap) // the record no item carries
            QVERIFY(w->datPrimaryRS()->moveTo(1));
        const QString record = w->nameField()->text();
        if (update) {
            if (fromMap)
                typeInto(w->nameField(), QStringLiteral("新村"));
            typeInto(w->txtFields(2), QStringLiteral("近湖"));
            w->cmdUpdate()->click();
        } else {
            f.prompts().answer(platform::vbYes);
            w->cmdDelete()->click();
        }

        const bool done = message.isEmpty();
        const auto &shown = f.prompts().shown();
        QCOMPARE(shown.size(), (update ? 0 : 1) + (done ? 0 : 1));
        if (!done) {
            QVERIFY2(shown.last().text.startsWith(message), qPrintable(shown.last().text));
            QVERIFY(shown.last().text.contains(QStringLiteral("refused here")));
        }
        // What the map shows, its row and the records, afterwards.
        const bool renamed = done && update && fromMap;
        const bool itemGone = done && !update && fromMap;
        const QString name = renamed ? QStringLiteral("新村") : QStringLiteral("花园");
        QCOMPARE(f.shown("usrHouse", 1), !itemGone);
        if (!itemGone)
            QCOMPARE(f.item("usrHouse", 1)->Text(), name);
        const QList<QVariantList> rows = itemGone ? QList<QVariantList>{} : QList<QVariantList>{{"usrHouse1", name}};
        QCOMPARE(mapRows(f), rows);
        QStringList records{name, "别处"};
        if (done && !update)
            records.removeOne(record);
        QCOMPARE(f.column(QStringLiteral("SELECT 小区名称 FROM 住宅区 ORDER BY 编号")), records);
        QCOMPARE(f.column(QStringLiteral("SELECT count(*) FROM 住宅区 WHERE 概况 = '近湖'")),
                 QStringList{done && update ? "1" : "0"});
        if (fromMap && update)
            QCOMPARE(w->Tag(), name);
    }

    // Delete by the rules of the link. Items usrHospital1 "甲" (the one the
    // window may be opened for) and usrBank1 "乙" are on the map; the
    // hospital table holds "甲", "乙" and "丙".
    void remove_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("record");   // the record deleted
        QTest::addColumn<QString>("typed");    // typed into the name field first, not written
        QTest::addColumn<bool>("neverSaved");  // usrHospital1 has no tblMap row
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");     // the record goes
        QTest::addColumn<bool>("itemGoes");    // usrHospital1's row and visibility go
        QTest::addColumn<bool>("refused");     // the message of the link
        QTest::newRow("linked") << true << "甲" << QString() << false << int(platform::vbYes) << true << true << false;
        QTest::newRow("linked, answered No") << true << "甲" << QString() << false << int(platform::vbNo) << false << false << false;
        QTest::newRow("linked, item never saved") << true << "甲" << QString() << true << int(platform::vbYes) << true << false << false;
        QTest::newRow("linked, edited name no item carries")
            << true << "甲" << "丁" << false << int(platform::vbYes) << true << false << false;
        QTest::newRow("unlinked, name on the map") << false << "甲" << QString() << false << int(platform::vbYes) << false << false << true;
        QTest::newRow("unlinked, name on another category's item")
            << false << "乙" << QString() << false << int(platform::vbYes) << false << false << true;
        QTest::newRow("unlinked, name on no item") << false << "丙" << QString() << false << int(platform::vbYes) << true << false << false;
    }
    void remove()
    {
        QFETCH(bool, linked);
        QFETCH(QString, record);
        QFETCH(QString, typed);
        QFETCH(bool, neverSaved);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        QFETCH(bool, itemGoes);
        QFETCH(bool, refused);
        RecordsFixture f({{"usrHospital1", "甲"}, {"usrBank1", "乙"}}, [](const QString &db) {
            addRecords(db, QStringLiteral("医院"), QStringLiteral("名称"), {"甲", "乙", "丙"});
        });
        if (neverSaved)
            QVERIFY(testsupport::exec(f.db(), QStringLiteral("DELETE FROM tblMap WHERE CtlName = 'usrHospital1'")));
        const auto mapBefore = mapRows(f);
        RecordWindow *w = linked ? f.openFromItem("usrHospital", 1) : f.openFromMenu("usrHospital");
        f.watchModels(w);
        if (!linked) {
            const QStringList names{"甲", "乙", "丙"};
            QVERIFY(w->datPrimaryRS()->moveTo(int(names.indexOf(record))));
        }
        QCOMPARE(w->nameField()->text(), record);
        if (!typed.isNull())
            typeInto(w->nameField(), typed);
        f.prompts().answer(answer);
        w->cmdDelete()->click();

        QStringList left{"甲", "乙", "丙"};
        if (deleted)
            left.removeOne(record);
        QCOMPARE(f.column(QStringLiteral("SELECT 名称 FROM 医院 ORDER BY 编号")), left);
        auto mapAfter = mapBefore;
        if (itemGoes)
            mapAfter.removeIf([](const QVariantList &r) { return r.at(0) == "usrHospital1"; });
        QCOMPARE(mapRows(f), mapAfter);
        QCOMPARE(f.shown("usrHospital", 1), !itemGoes);
        QVERIFY(f.shown("usrBank", 1));
        if (!itemGoes)
            QCOMPARE(f.item("usrHospital", 1)->Text(), QStringLiteral("甲"));
        // A refusal comes before the question, which is not asked then.
        const auto &shown = f.prompts().shown();
        QCOMPARE(shown.size(), 1);
        // Owned by the record window, which is kept on top: shown above it.
        for (const auto &prompt : shown)
            QCOMPARE(prompt.owner.data(), static_cast<QWidget *>(w));
        if (refused) {
            QCOMPARE(shown.last().text, kRefusal);
            QCOMPARE(shown.last().flags, int(platform::vbOKOnly + platform::vbExclamation));
        }
    }

    // A linked Delete of an item with an awkward name finds its row.
    void removeAwkwardName()
    {
        const QString name = QStringLiteral("O'Neil; 50%");
        RecordsFixture f({{"usrMarket1", name}, {"usrMarket2", name}},
                         [&](const QString &db) { addRecords(db, QStringLiteral("大型商场"), QStringLiteral("名称"), {name}); });
        RecordWindow *w = f.openFromItem("usrMarket", 2);
        QCOMPARE(w->datPrimaryRS()->recordCount(), 1);
        f.prompts().answer(platform::vbYes);
        w->cmdDelete()->click();
        QCOMPARE(f.prompts().shown().at(0).text, QStringLiteral("您确定删除 商场名称为") + name + QStringLiteral("的信息?"));
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM 大型商场")).toInt(), 0);
        QCOMPARE(mapRows(f), (QList<QVariantList>{{"usrMarket1", name}}));
        QVERIFY(f.shown("usrMarket", 1));
        QVERIFY(!f.shown("usrMarket", 2));
    }

    // The building blocks on their own.
    void lookupAndReference()
    {
        RecordsFixture f(QList<StoredItem>{{"usrGov1", "O'Hare"}});
        // It reads on the database's thread, in a job.
        struct Looked
        {
            QString value;
            bool ok = false;
            QString why;
        };
        const auto lookup = [](const char *column, const char *table, const char *condition, const QVariantList &params) {
            return testsupport::onDatabase([=] {
                Looked l;
                l.value = modFrmConfig::LookupValue(column, table, condition, params, &l.ok, &l.why);
                return l;
            });
        };
        Looked l = lookup("CtlName", "tblMap", "ItemName = ?", {"O'Hare"});
        QCOMPARE(l.value, QStringLiteral("usrGov1"));
        QVERIFY(l.ok);
        l = lookup("ItemName", "tblMap", "CtlName = ?", {"usrGov9"});
        QCOMPARE(l.value, QString());
        QVERIFY(l.ok);
        l = lookup("Top", "tblMap", "ItemName IS NULL", {});
        QCOMPARE(l.value, QString());
        QVERIFY(l.ok);
        l = lookup("ItemName", "tblNone", "1 = 1", {});
        QCOMPARE(l.value, QString());
        QVERIFY(!l.ok);
        QVERIFY(!l.why.isEmpty());
        // Outside a job it refuses.
        bool ok = true;
        QString why;
        QCOMPARE(modFrmConfig::LookupValue("CtlName", "tblMap", "1 = 1", {}, &ok, &why), QString());
        QVERIFY(!ok);

        QCOMPARE(modFrmConfig::splitItemReference("usrGov|1").key, QStringLiteral("usrGov"));
        QCOMPARE(modFrmConfig::splitItemReference("usrGov|1").index, QStringLiteral("1"));
        QCOMPARE(modFrmConfig::splitItemReference("|0").key, QString());
        QCOMPARE(modFrmConfig::splitItemReference("a|b|c").index, QStringLiteral("b|c"));
        map::MapModel *model = f.mainWindow().mapModel();
        const auto gov1 = map::ItemKey::from("usrGov", "1");
        QVERIFY(gov1 && model->item(*gov1));
        QCOMPARE(f.item("usrGov", 1)->Text(), model->item(*gov1)->name);
        QVERIFY(!map::ItemKey::from("usrGov", "x"));
        QVERIFY(!model->item(*map::ItemKey::from("usrGov", "7")));
        QVERIFY(!map::ItemKey::from("lblNode", "0"));

        // Renaming an item that is not there does nothing, not even the row:
        // the record is written alone (none here) and no step is made.
        const auto renamed = modFrmConfig::RenameMapItem(model, "usrGov", "7", "新");
        QVERIFY(testsupport::settle());
        QVERIFY(renamed->ok());
        QCOMPARE(mapRows(f), (QList<QVariantList>{{"usrGov1", "O'Hare"}}));
        QCOMPARE(model->history()->stack()->count(), 0);
    }
};

CITYINFO_REGISTER_TEST(tst_Linkage)
#include "tst_linkage.moc"
