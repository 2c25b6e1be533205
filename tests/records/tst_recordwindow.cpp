// The record windows themselves: the ten members as designed, opening from
// the menu and from a map item, moving, editing, deleting, refused writes,
// the resize rule and the end of a window. Rows are asserted in the file.

#include "MapInput.h"
#include "RecordsFixture.h"

#include "app/clsCurrentDb.h"
#include "mapitem/PendingRecordRequest.h"
#include "mapitem/usrItem.h"
#include "platform/AppInfo.h"
#include "platform/Twips.h"
#include "records/DataControl.h"
#include "records/RecordSetModel.h"

#include <QSqlDatabase>
#include <algorithm>

using records::RecordWindow;
using records::RecordWindowMember;

namespace {

// The labels' captions and the text boxes' indexes from the top row down.
QStringList labelsTopDown(RecordWindow *w, QList<int> *fields)
{
    // Pairs compare by their first member, then the second, so sorting them puts the boxes in
    // order of height and falls back on the index where two share a top.
    QList<QPair<int, int>> byTop; // top, index
    for (int i = 0; i < w->member().rows.size(); ++i)
        byTop.append({w->txtFields(i)->y(), i});
    std::sort(byTop.begin(), byTop.end());
    QStringList captions;
    for (const auto &[top, i] : byTop) {
        // The index goes out through fields in the same turn as the caption is appended, so entry
        // n of one list belongs to entry n of the other as long as the labels line up.
        fields->append(i);
        // QCOMPARE cannot be used here, since it leaves with a bare return and this function
        // returns a value. A label off its row adds an extra entry instead, so the caller's
        // comparison fails and names the index.
        if (w->lblLabels(i)->y() != top)
            captions << QStringLiteral("label %1 is off its row").arg(i);
        captions << w->lblLabels(i)->text();
    }
    return captions;
}

// Presses a button found by its object name and settles before the caller reads the result. A
// failed check in here returns from this helper alone: the test is marked failed, but the calling
// function runs on.
void click(QWidget *w, const char *name)
{
    auto *b = w->findChild<QAbstractButton *>(QString::fromLatin1(name));
    QVERIFY2(b, name);
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(testsupport::settle());
}

// Settles first, so that a caption still on its way after a move is not read too early. The result
// of settle() is dropped because a QVERIFY does not compile in a function with a return value.
QString caption(RecordWindow *w)
{
    testsupport::settle();
    return w->datPrimaryRS()->Caption();
}

// Deferred deletes of closed windows run.
void flushClosedWindows()
{
    // A null receiver stands for all objects of this thread. Naming the event type runs the
    // deletes at once; ordinary event processing at this depth may leave them queued, and a closed
    // window would still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Each test builds its own RecordsFixture, so no rows, windows or prompts carry over from one to
// the next. Where records are needed, a callback adds them to the database before the window
// opens; the test then works the window's widgets and compares both what they show and what SQL
// reads back.
class tst_RecordWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The ten members as the design gives them: window name and caption,
    // size, record source (spaces and all), rows, name field, grid, the
    // position caption and the delete prompt. Opened from the menu: every
    // record, the name field disabled, no item reference.
    void members_data()
    {
        // Must match a key of the category table letter for letter, since members() dereferences
        // the category it finds by it.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("labels");
        // Read together with labels: both run from the top row down, and the numbers are indexes
        // of text boxes. In the hotel row {0, 5, 1, ...} means that the second row from the top is
        // box 5.
        QTest::addColumn<QList<int>>("fields");
        // An index of a text box, not a row on the window: 5 for the hotel, whose name stands in
        // the second row.
        QTest::addColumn<int>("nameField");
        QTest::addColumn<QSize>("size");
        // In twips, like size. Its corner is what members() compares; the right edge is checked
        // against the window instead, as the listed width need not fit: 5765 is more than the
        // window's 5745.
        QTest::addColumn<QRect>("grid");
        QTest::addColumn<bool>("position");
        QTest::addColumn<QString>("prompt");
        // The one window that never shows a position, so its caption stays a single space, and the
        // one with its own row distance.
        QTest::newRow("frm酒店宾馆") << "usrHotel" << "select 编号,名称,电话,电子邮箱,房间数目,级别 from 酒店宾馆"
                                 << QStringList{"编号:", "名称:", "电话:", "电子邮箱:", "房间数目:", "级别:"}
                                 << QList<int>{0, 5, 1, 2, 3, 4} << 5 << QSize(7260, 5220) << QRect(120, 2040, 6720, 2505)
                                 << false << "您确定删除 酒店名称为";
        // The name is the second column selected but stands in box 6 at the bottom: the order of
        // the boxes does not follow the order of the columns.
        QTest::newRow("frm企业工厂") << "usrFactory" << "select 编号,企业名称,产品,电话,概况,类型,排污指标 from 企业工厂 "
                                 << QStringList{"编号:", "产品:", "电话:", "概况:", "类型:", "排污指标:", "企业名称:"}
                                 << QList<int>{0, 1, 2, 3, 4, 5, 6} << 6 << QSize(5745, 4275) << QRect(0, 2300, 5765, 1300)
                                 << true << "您确定删除 企业名称名称为";
        QTest::newRow("frm行政区") << "usrGov" << "select 编号,名称,包含景点,政府驻地,地区概况,面积,人口分布,人口总数 from 行政区 "
                                << QStringList{"编号:", "包含景点:", "政府驻地:", "地区概况:", "面积:", "名称:", "人口分布:", "人口总数:"}
                                << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 5 << QSize(5745, 4605) << QRect(0, 2620, 5765, 1300)
                                << true << "您确定删除 行政区名称为";
        QTest::newRow("frm学校") << "usrShool" << "select 编号,名称,电话,概况,学生总数,院系设置,占地面积,重点实验室,重点专业 from 学校"
                               << QStringList{"编号:", "电话:", "概况:", "名称:", "学生总数:", "院系设置:", "占地面积:", "重点实验室:", "重点专业:"}
                               << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8} << 3 << QSize(5745, 4920)
                               << QRect(0, 2940, 5765, 1300) << true << "您确定删除 学校名称为";
        // This prompt has no space after 删除, unlike the other nine. The text is compared exactly,
        // so the difference counts.
        QTest::newRow("frm医院") << "usrHospital" << "select 编号,名称,电话,级别 from 医院 "
                               << QStringList{"编号:", "名称:", "电话:", "级别:"} << QList<int>{0, 1, 2, 3} << 1
                               << QSize(5745, 3315) << QRect(0, 1340, 5765, 1300) << true << "您确定删除医院名称为";
        QTest::newRow("frm银行网点") << "usrBank" << "select 编号,名称,电话,营业时间 from 银行网点"
                                 << QStringList{"编号:", "名称:", "电话:", "营业时间:"} << QList<int>{0, 1, 2, 3} << 1
                                 << QSize(5745, 3315) << QRect(0, 1340, 5765, 1300) << true << "您确定删除 银行网点名称为";
        QTest::newRow("frm邮政网点") << "usrPost" << "select 编号,名称,电话,营业时间 from 邮政网点"
                                 << QStringList{"编号:", "名称:", "电话:", "营业时间:"} << QList<int>{0, 1, 2, 3} << 1
                                 << QSize(5745, 3315) << QRect(0, 1340, 5765, 1300) << true << "您确定删除 邮政网点名称为";
        QTest::newRow("frm住宅区") << "usrHouse" << "select 编号,小区名称,概况,入住人数,物业公司名称,住宅面积 from 住宅区 "
                                << QStringList{"编号:", "小区名称:", "概况:", "入住人数:", "物业公司名称:", "住宅面积:"}
                                << QList<int>{0, 1, 2, 3, 4, 5} << 1 << QSize(5745, 3960) << QRect(0, 1980, 5765, 1300)
                                << true << "您确定删除 住宅区名称为";
        QTest::newRow("frm矿产资源") << "usrMine" << "select 编号,矿区名称,储量,概况,矿物类别,年产量 from 矿产资源"
                                 << QStringList{"编号:", "储量:", "概况:", "矿区名称:", "矿物类别:", "年产量:"}
                                 << QList<int>{0, 1, 2, 3, 4, 5} << 3 << QSize(5745, 3960) << QRect(0, 1980, 5765, 1300)
                                 << true << "您确定删除 矿产资源名称为";
        QTest::newRow("frm大型商场") << "usrMarket" << "select 编号,电话,名称,营业面积,营业时间 from 大型商场"
                                 << QStringList{"编号:", "电话:", "名称:", "营业面积:", "营业时间:"}
                                 << QList<int>{0, 1, 2, 3, 4} << 2 << QSize(5745, 3645) << QRect(0, 1660, 5765, 1300)
                                 << true << "您确定删除 商场名称为";
    }
    // Seeds two records, 甲 and 乙, and opens the window from the menu. The layout is checked while
    // the first record is shown; then the test steps to the second, whose name must appear in the
    // delete prompt.
    void members()
    {
        QFETCH(QString, key);
        QFETCH(QString, select);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, fields);
        QFETCH(int, nameField);
        QFETCH(QSize, size);
        QFETCH(QRect, grid);
        QFETCH(bool, position);
        QFETCH(QString, prompt);
        const data::Category &c = *data::categoryByKey(key);
        RecordsFixture f({}, [&](const QString &db) { addRecords(db, c.caption, c.nameColumn, {"甲", "乙"}); });
        RecordWindow *w = f.openFromMenu(qPrintable(key));
        QVERIFY(w);
        f.watchModels(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->objectName(), c.recordWindow);
        QCOMPARE(w->windowTitle(), c.caption);
        // The design gives twips and the window is measured in pixels, so both sides are compared
        // after the same conversion and rounding.
        QCOMPARE(w->size(), platform::twipsToPixels(size.width(), size.height()));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        // Centred by the outer sizes known while it loads: its frame comes
        // with its first showing, which leaves it off by half the frame.
        const QPoint off = w->frameGeometry().center() - f.mainWindow().frameGeometry().center();
        QVERIFY2(qAbs(off.x()) <= 3 && qAbs(off.y()) <= 3, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));

        QList<int> topDown;
        // Has to run before topDown is read, as the call fills it.
        QCOMPARE(labelsTopDown(w, &topDown), labels);
        QCOMPARE(topDown, fields);
        // Row r starts at 60 + r * step twips. The fourth row (r = 3) is at 1020, or at 1041 in
        // the hotel window. With step 320 the grid begins where the next row would: four rows give
        // 60 + 4 * 320 = 1340, the grid top of the hospital window.
        const int step = key == "usrHotel" ? 327 : 320;
        for (int r = 0; r < fields.size(); ++r) {
            QLineEdit *box = w->txtFields(fields[r]);
            // Box and label share their top but not their height, 285 against 255 twips, which is
            // why labelsTopDown() can pair them by y.
            QCOMPARE(box->geometry(), platform::twipsRect(2040, 60 + r * step, 3375, 285));
            QCOMPARE(w->lblLabels(fields[r])->geometry(), platform::twipsRect(120, 60 + r * step, 1815, 255));
        }
        QCOMPARE(w->member().nameField, nameField);
        QCOMPARE(w->nameField()->text(), QStringLiteral("甲"));
        QCOMPARE(w->txtFields(0)->text(), QStringLiteral("1"));
        QVERIFY(!w->txtFields(0)->isEnabled());
        QVERIFY(!w->nameField()->isEnabled()); // unlinked

        QCOMPARE(w->datPrimaryRS()->RecordSource(), select);
        // The reference has the form key|index. Without an item the key is empty and the index 0,
        // which splitItemReference() takes apart to an empty key.
        QCOMPARE(w->datPrimaryRS()->Tag(), QStringLiteral("|0"));
        QCOMPARE(w->Tag(), QString());
        QCOMPARE(w->datPrimaryRS()->ConnectionString(), ConnString());
        QCOMPARE(w->datPrimaryRS()->recordCount(), 2);
        QStringList headers;
        for (int col = 0; col < w->grdDataGrid()->model()->columnCount(); ++col)
            headers << w->grdDataGrid()->model()->headerData(col, Qt::Horizontal).toString();
        // The headers must be the category's columns in the same order, so a column added to one
        // side alone fails here.
        QCOMPARE(headers, c.columns);
        QCOMPARE(w->grdDataGrid()->pos(), platform::twipsPoint(grid.x(), grid.y()));
        // It reaches the right edge and no further.
        QCOMPARE(w->grdDataGrid()->geometry().right(), w->width() - 1);

        // isHidden() asks whether the button itself was hidden; a plain check of visibility would
        // also pass if just its parent were not shown.
        QVERIFY(w->cmdAdd()->isHidden());
        QCOMPARE(w->cmdAdd()->text(), QStringLiteral("添加(&A)"));
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("更新(&U)"));
        QCOMPARE(w->cmdDelete()->text(), QStringLiteral("删除(&D)"));
        QCOMPARE(w->cmdClose()->text(), QStringLiteral("关闭(&C)"));

        // A blank position is one space, not an empty string.
        QCOMPARE(caption(w), position ? QStringLiteral("记录 1") : QStringLiteral(" "));
        click(w->datPrimaryRS(), "cmdNext");
        QCOMPARE(w->nameField()->text(), QStringLiteral("乙"));
        QCOMPARE(caption(w), position ? QStringLiteral("记录 2") : QStringLiteral(" "));

        // No to the delete prompt changes nothing.
        f.prompts().answer(platform::vbNo);
        // The answer is set before the click, so that it is there when the question comes.
        w->cmdDelete()->click();
        QCOMPARE(f.prompts().shown().size(), 1);
        // The fixed part, the name of the current record and a fixed ending: for the hotel 您确定删除
        // 酒店名称为乙的信息?. It is 乙 because cmdNext has moved there.
        QCOMPARE(f.prompts().shown().at(0).text, prompt + QStringLiteral("乙的信息?"));
        QCOMPARE(f.prompts().shown().at(0).flags, platform::vbYesNo + platform::vbQuestion);
        QCOMPARE(f.prompts().shown().at(0).title, platform::appTitle());
        QCOMPARE(w->datPrimaryRS()->recordCount(), 2);
        QCOMPARE(f.column(QStringLiteral("SELECT [%1] FROM [%2] ORDER BY 编号").arg(c.nameColumn, c.caption)),
                 (QStringList{"甲", "乙"}));
    }

    // A double-click on a map item: the window shows only the records named
    // like the item, found by the full name whatever it holds, and the
    // request is gone once the window is shown.
    void mapOpened_data()
    {
        // The names are chosen for characters that mean something in a quoted SQL text or a LIKE
        // pattern, where a filter put together carelessly would find too much, too little or
        // nothing.
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "平安酒店";
        QTest::newRow("apostrophe") << "O'Neil's";
        QTest::newRow("semicolon") << "东;西";
        // As a LIKE pattern this would also match the seeded 50%xoff, giving three records instead
        // of two.
        QTest::newRow("percent") << "50%_off";
        // As a LIKE pattern this would match all five records.
        QTest::newRow("percent alone") << "%";
        QTest::newRow("underscore") << "_";
        // Put together from parts so that the NUL stays inside: five characters in all. A name cut
        // off at the NUL would be ab and find no record.
        QTest::newRow("NUL inside") << QString(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
        QTest::newRow("10,000 characters") << QString(10000, QChar(0x6C5F));
    }
    void mapOpened()
    {
        QFETCH(QString, name);
        // The item's name is stored twice, as records 2 and 5. Around them stand an unrelated
        // name, one that a pattern could catch, and the same name with a trailing space, which has
        // to count as different.
        RecordsFixture f({{"usrHotel1", name}}, [&](const QString &db) {
            addRecords(db, QStringLiteral("酒店宾馆"), QStringLiteral("名称"),
                       {QStringLiteral("其他"), name, QStringLiteral("50%xoff"), name + QLatin1Char(' '), name});
        });
        usrItem *item = f.item("usrHotel", 1);
        QVERIFY(item->isVisible());
        // The double-click goes to the main window at the place of the item's caption, so it takes
        // the way of real input instead of calling the item directly.
        QTest::mouseDClick(f.mainWindow().windowHandle(), Qt::LeftButton, {},
                           testsupport::pointOn(item, usrItem::Part::Caption));
        QVERIFY(testsupport::settle());
        RecordWindow *w = openRecordWindow("usrHotel");
        QVERIFY(w);
        QVERIFY(w->isVisible());
        f.watchModels(w);
        QCOMPARE(PendingFilter, QString());
        QCOMPARE(PendingCtlName, QString());
        // The record source holds the name as an SQL text, with apostrophes doubled: O'Neil's is
        // expected as 'O''Neil''s'. Percent sign, underscore and semicolon stay as they are.
        QString literal = name;
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        QCOMPARE(w->datPrimaryRS()->RecordSource(),
                 QStringLiteral("select 编号,名称,电话,电子邮箱,房间数目,级别 from 酒店宾馆 where [名称]='") + literal +
                     QLatin1Char('\''));
        // The window's tag keeps the plain name, without the doubled apostrophes; the data
        // control's tag keeps the reference to the item.
        QCOMPARE(w->Tag(), name);
        QCOMPARE(w->datPrimaryRS()->Tag(), QStringLiteral("usrHotel|1"));
        QCOMPARE(w->datPrimaryRS()->recordCount(), 2);
        // The first match is record 2, and cmdLast below must reach record 5, so both records
        // found are the ones that were meant.
        QCOMPARE(w->txtFields(0)->text(), QStringLiteral("2"));
        QCOMPARE(w->nameField()->text(), name);
        QVERIFY(w->nameField()->isEnabled());
        QCOMPARE(caption(w), QStringLiteral(" ")); // the hotel window never shows the position
        click(w->datPrimaryRS(), "cmdLast");
        QCOMPARE(w->txtFields(0)->text(), QStringLiteral("5"));
        QCOMPARE(caption(w), QStringLiteral(" "));
    }

    // An item without records: an empty grid and blank boxes.
    void mapOpenedWithoutRecords()
    {
        // The one hospital on record has another name, so the item's filter finds nothing although
        // the table is not empty.
        RecordsFixture f({{"usrHospital1", "无名"}},
                         [](const QString &db) { addRecords(db, QStringLiteral("医院"), QStringLiteral("名称"), {"别家"}); });
        RecordWindow *w = f.openFromItem("usrHospital", 1);
        QVERIFY(w);
        f.watchModels(w);
        QCOMPARE(w->datPrimaryRS()->recordCount(), 0);
        QCOMPARE(w->grdDataGrid()->model()->rowCount(), 0);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(w->txtFields(i)->text(), QString());
        // A hospital window does show positions, so the blank here comes from the empty record set
        // and not from the design.
        QCOMPARE(caption(w), QStringLiteral(" "));
        // Nothing to delete and nothing to write.
        w->cmdDelete()->click();
        // In a linked window Update normally carries the name box over to the item. The box is
        // blank here, so without a current record it must stop before that, or the item would lose
        // its name 无名.
        w->cmdUpdate()->click();
        QCOMPARE(f.prompts().shown().size(), 0);
        QCOMPARE(f.rows(QStringLiteral("SELECT CtlName, ItemName FROM tblMap")),
                 (QList<QVariantList>{{"usrHospital1", "无名"}}));
    }

    // A second opening only brings the window forward: the second item's
    // request is not read.
    void secondOpeningBringsForward()
    {
        RecordsFixture f({{"usrHospital1", "甲"}, {"usrHospital2", "乙"}}, [](const QString &db) {
            addRecords(db, QStringLiteral("医院"), QStringLiteral("名称"), {"甲", "乙"});
        });
        RecordWindow *first = f.openFromItem("usrHospital", 1);
        QVERIFY(first);
        // Kept from before the second opening, to show that the filter was not built again for 乙.
        const QString source = first->datPrimaryRS()->RecordSource();
        RecordWindow *second = f.openFromItem("usrHospital", 2);
        QCOMPARE(second, first);
        QCOMPARE(second->Tag(), QStringLiteral("甲"));
        QCOMPARE(second->datPrimaryRS()->Tag(), QStringLiteral("usrHospital|1"));
        QCOMPARE(second->datPrimaryRS()->RecordSource(), source);
        QCOMPARE(second->nameField()->text(), QStringLiteral("甲"));
        // The second request is dropped although no window took it.
        QCOMPARE(PendingFilter, QString());
        // The menu does not change it either.
        QCOMPARE(f.openFromMenu("usrHospital"), first);
        // Still the one record of the first item; a window loaded from the menu would list both.
        QCOMPARE(first->datPrimaryRS()->recordCount(), 1);
    }

    // Leaving a changed record writes it, through the navigation bar and
    // through the grid; records only looked at are not written (empty
    // columns stay empty).
    void movingWritesTheChangedRecord()
    {
        RecordsFixture f({}, [](const QString &db) {
            addRecords(db, QStringLiteral("银行网点"), QStringLiteral("名称"), {"一", "二", "三"});
        });
        RecordWindow *w = f.openFromMenu("usrBank");
        f.watchModels(w);
        // Box 2 is the telephone. The value is left unwritten here, and the move that follows has
        // to store it.
        typeInto(w->txtFields(2), QStringLiteral("0871-1"));
        click(w->datPrimaryRS(), "cmdNext");
        QCOMPARE(caption(w), QStringLiteral("记录 2"));
        // The second column is the result of IS NULL, which SQLite returns as a 64-bit integer,
        // hence 1LL. It shows that writing the telephone did not turn the untouched opening hours
        // into an empty text.
        QCOMPARE(f.rows(QStringLiteral("SELECT 电话, 营业时间 IS NULL FROM 银行网点 WHERE 编号 = 1")),
                 (QList<QVariantList>{{"0871-1", 1LL}}));

        typeInto(w->txtFields(3), QStringLiteral("9:00-17:00"));
        QTableView *grid = w->grdDataGrid();
        const QModelIndex third = grid->model()->index(2, 1);
        // An item view takes its mouse events on the viewport, and visualRect() is given in the
        // viewport's coordinates, so the two belong together.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(third).center());
        QVERIFY(testsupport::settle());
        // Rows count from 0 and the caption from 1: row 2 is 记录 3.
        QCOMPARE(w->datPrimaryRS()->currentRow(), 2);
        QCOMPARE(w->nameField()->text(), QStringLiteral("三"));
        QCOMPARE(caption(w), QStringLiteral("记录 3"));
        QCOMPARE(f.value(QStringLiteral("SELECT 营业时间 FROM 银行网点 WHERE 编号 = 2")).toString(), QStringLiteral("9:00-17:00"));

        click(w->datPrimaryRS(), "cmdFirst");
        click(w->datPrimaryRS(), "cmdPrevious"); // stays on the first
        QCOMPARE(caption(w), QStringLiteral("记录 1"));
        QCOMPARE(w->txtFields(2)->text(), QStringLiteral("0871-1"));
        // The bar and the grid share one position, so moving by the buttons must take the grid's
        // current row along.
        QCOMPARE(grid->currentIndex().row(), 0);
        click(w->datPrimaryRS(), "cmdLast");
        click(w->datPrimaryRS(), "cmdNext"); // stays on the last
        QCOMPARE(caption(w), QStringLiteral("记录 3"));
        // Records 1 and 2 have one value each by now, so 三 alone still has both columns NULL. Had
        // visiting it written its blank boxes, the count would be 0.
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM 银行网点 WHERE 电话 IS NULL AND 营业时间 IS NULL")).toInt(), 1);
        QCOMPARE(f.prompts().shown().size(), 0);
    }

    // Update in a window opened from the menu writes the record (before,
    // the edits stayed unwritten and were lost on closing); nothing on the
    // map changes, since the name cannot be edited there.
    void updateInUnlinkedWindowWrites()
    {
        // Record and map item share the name 一, but the window is opened from the menu. The equal
        // name alone must not make Update treat it as linked.
        RecordsFixture f({{"usrBank1", "一"}}, [](const QString &db) {
            addRecords(db, QStringLiteral("银行网点"), QStringLiteral("名称"), {"一"});
        });
        RecordWindow *w = f.openFromMenu("usrBank");
        typeInto(w->txtFields(2), QStringLiteral("5551234"));
        w->cmdUpdate()->click();
        QCOMPARE(f.rows(QStringLiteral("SELECT 名称, 电话 FROM 银行网点")), (QList<QVariantList>{{"一", "5551234"}}));
        QCOMPARE(f.rows(QStringLiteral("SELECT CtlName, ItemName FROM tblMap")), (QList<QVariantList>{{"usrBank1", "一"}}));
        QCOMPARE(f.item("usrBank", 1)->Text(), QStringLiteral("一"));
        QCOMPARE(w->Tag(), QString());
        w->close();
        flushClosedWindows();
        // Read again after the window is gone: closing must not take back what Update has stored.
        QCOMPARE(f.value(QStringLiteral("SELECT 电话 FROM 银行网点")).toString(), QStringLiteral("5551234"));
    }

    // Delete moves to the next record, or to the new last one; deleting the
    // only record leaves an empty record set.
    void deletePosition_data()
    {
        QTest::addColumn<QStringList>("names");
        // Counted from 0, while the caption column counts from 1.
        QTest::addColumn<int>("deleted"); // row of the deleted record
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("caption");
        QTest::newRow("first") << QStringList{"一", "二", "三"} << 0 << "二" << "记录 1";
        // Row 1 goes, 三 moves up into it, and the position stays 2. In the next case row 2 goes,
        // nothing follows it, and 二 in row 1 becomes current, which is position 2 again.
        QTest::newRow("middle") << QStringList{"一", "二", "三"} << 1 << "三" << "记录 2";
        QTest::newRow("last") << QStringList{"一", "二", "三"} << 2 << "二" << "记录 2";
        QTest::newRow("only") << QStringList{"一"} << 0 << "" << " ";
    }
    void deletePosition()
    {
        QFETCH(QStringList, names);
        QFETCH(int, deleted);
        QFETCH(QString, current);
        QFETCH(QString, caption);
        RecordsFixture f({}, [&](const QString &db) { addRecords(db, QStringLiteral("邮政网点"), QStringLiteral("名称"), names); });
        RecordWindow *w = f.openFromMenu("usrPost");
        f.watchModels(w);
        // Moving comes before typing, since leaving a changed record writes it and the edit has to
        // be still unwritten when Delete is pressed.
        QVERIFY(w->datPrimaryRS()->moveTo(deleted));
        typeInto(w->txtFields(2), QStringLiteral("edited, then deleted"));
        f.prompts().answer(platform::vbYes);
        w->cmdDelete()->click();
        QStringList left = names;
        left.removeAt(deleted);
        QCOMPARE(f.column(QStringLiteral("SELECT 名称 FROM 邮政网点 ORDER BY 编号")), left);
        QCOMPARE(w->datPrimaryRS()->recordCount(), left.size());
        QCOMPARE(w->nameField()->text(), current);
        // The fetched column caption hides the helper of the same name, so the helper is called
        // with ::.
        QCOMPARE(::caption(w), caption);
        QCOMPARE(w->grdDataGrid()->model()->rowCount(), left.size());
        // After the only record is deleted the grid has no valid index and reports row -1, so the
        // data control must say -1 too.
        QCOMPARE(w->grdDataGrid()->currentIndex().row(), w->datPrimaryRS()->currentRow());
        // The deleted record's edit went nowhere.
        w->cmdUpdate()->click();
        // The seeded records have no telephone, so a value found here could only be the deleted
        // record's edit, written to the record that took its place.
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM 邮政网点 WHERE 电话 IS NOT NULL")).toInt(), 0);
        // Just the delete question: the Update after it has nothing to complain about, even with
        // no record left.
        QCOMPARE(f.prompts().shown().size(), 1);
    }

    // Writes and deletes that the database refuses are shown with the
    // reason; the record set keeps the change, the record stays where it is.
    void refusedWrites_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        // RAISE(ABORT, ...) makes SQLite refuse the statement and hand back the given text, which
        // the test looks for in the message. Inserts are not touched by either trigger.
        const QString update = "CREATE TRIGGER refuse BEFORE UPDATE ON 银行网点 BEGIN SELECT RAISE(ABORT, 'bank is read-only'); END";
        const QString remove = "CREATE TRIGGER refuse BEFORE DELETE ON 银行网点 BEGIN SELECT RAISE(ABORT, 'bank is read-only'); END";
        QTest::newRow("update") << update << "update" << "保存记录失败";
        // The same trigger as for update, but the write is started by leaving the record, so the
        // data control's own error text is expected.
        QTest::newRow("move") << update << "move" << "Data error event hit err:";
        QTest::newRow("delete") << remove << "delete" << "删除记录失败";
    }
    void refusedWrites()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, action);
        QFETCH(QString, message);
        RecordsFixture f({}, [&](const QString &db) {
            addRecords(db, QStringLiteral("银行网点"), QStringLiteral("名称"), {"一", "二"});
            QVERIFY(testsupport::exec(db, trigger));
        });
        RecordWindow *w = f.openFromMenu("usrBank");
        f.watchModels(w);
        const auto before = f.rows(QStringLiteral("SELECT * FROM 银行网点"));
        // Typed for all three actions. Update and move need a change to write; for delete it shows
        // that the edit outlives the refusal.
        typeInto(w->txtFields(2), QStringLiteral("123"));
        if (action == "update") {
            w->cmdUpdate()->click();
        } else if (action == "move") {
            click(w->datPrimaryRS(), "cmdNext");
        } else {
            f.prompts().answer(platform::vbYes);
            w->cmdDelete()->click();
        }
        const auto &shown = f.prompts().shown();
        // Delete first asks and then reports the refusal; the other two just report.
        QCOMPARE(shown.size(), action == "delete" ? 2 : 1);
        QVERIFY2(shown.last().text.startsWith(message), qPrintable(shown.last().text));
        QVERIFY2(shown.last().text.contains(QStringLiteral("bank is read-only")), qPrintable(shown.last().text));
        QCOMPARE(f.rows(QStringLiteral("SELECT * FROM 银行网点")), before);
        QCOMPARE(w->datPrimaryRS()->recordCount(), 2);
        // For the move this means that cmdNext did not leave the record: it stays current as long
        // as its change cannot be written.
        QCOMPARE(w->datPrimaryRS()->currentRow(), 0);
        QCOMPARE(w->grdDataGrid()->currentIndex().row(), 0);
        QCOMPARE(caption(w), QStringLiteral("记录 1"));
        // The typed text is still in its box, so the user can try again, while the file keeps the
        // old value.
        QCOMPARE(w->txtFields(2)->text(), QStringLiteral("123"));
        if (action == "delete") {
            // The refused delete is not tried again by the next move.
            QVERIFY(testsupport::exec(f.db(), QStringLiteral("DROP TRIGGER refuse")));
            // With the trigger gone, this move could carry out whatever is still pending. A delete
            // left marked in the record set would now remove 一.
            click(w->datPrimaryRS(), "cmdNext");
            QCOMPARE(f.column(QStringLiteral("SELECT 名称 FROM 银行网点 ORDER BY 编号")), (QStringList{"一", "二"}));
        }
    }

    // The grid takes the client width and the height left above the bars;
    // a height that would come out negative is ignored.
    void resizeRule_data()
    {
        QTest::addColumn<QString>("key");
        // The two differ in their grid: the hotel's is set in from the left by 120 twips, the
        // school's starts at the left edge under nine rows, the lowest start of the ten.
        QTest::newRow("hotel") << "usrHotel";
        QTest::newRow("school") << "usrShool";
    }
    void resizeRule()
    {
        QFETCH(QString, key);
        RecordsFixture f;
        RecordWindow *w = f.openFromMenu(qPrintable(key));
        const RecordWindowMember &m = w->member();
        w->resize(platform::twipsToPixels(9000, 7500));
        // A resize may take effect only after events have been processed, so the width is waited
        // for before the grid is measured.
        QTRY_COMPARE(w->width(), platform::twipsToPixels(9000));
        QTableView *grid = w->grdDataGrid();
        QCOMPARE(grid->pos(), platform::twipsPoint(m.grid.x(), m.grid.y()));
        QCOMPARE(grid->geometry().right(), w->width() - 1);
        // The height is taken back from pixels to twips before the subtraction, to round the same
        // way. For the school window about 7500 - 2940 - 660 = 3900 twips are left, for the hotel
        // 4800.
        QCOMPARE(grid->height(), platform::twipsToPixels(platform::pixelsToTwips(w->height()) - m.grid.y() - 660));
        QCOMPARE(w->datPrimaryRS()->geometry(), QRect(0, w->height() - 22, w->width(), 22));
        // The buttons' 20 pixels stand directly on the navigation bar's 22, so their top is 42
        // above the window's bottom edge.
        QCOMPARE(w->picButtons()->geometry(), QRect(0, w->height() - 42, w->width(), 20));
        const int height = grid->height();
        // Too low for a grid: 1200 - 2040 - 660 is already negative for the hotel, and more so for
        // the school. The width must still follow while the height keeps its last value.
        w->resize(platform::twipsToPixels(3000, 1200));
        QTRY_COMPARE(w->width(), platform::twipsToPixels(3000));
        QCOMPARE(grid->geometry().right(), w->width() - 1);
        QCOMPARE(grid->height(), height);
        QCOMPARE(grid->pos(), platform::twipsPoint(m.grid.x(), m.grid.y()));
    }

    // Closing discards the window and puts the ordinary pointer back; the
    // window reads on the program's connection and leaves none behind. The
    // next opening loads it anew.
    void closeDiscards()
    {
        RecordsFixture f({}, [](const QString &db) { addRecords(db, QStringLiteral("学校"), QStringLiteral("名称"), {"一中"}); });
        const QStringList before = QSqlDatabase::connectionNames();
        // QPointer turns null when the window is destroyed, which tells a window that was deleted
        // from one that was merely hidden.
        QPointer<RecordWindow> w = f.openFromMenu("usrShool");
        QCOMPARE(QSqlDatabase::connectionNames(), before);
        // Stands for a busy pointer still set when the window closes. overrideCursor() returns
        // null once no such pointer is left, so closing must have removed this one.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        w->cmdClose()->click();
        flushClosedWindows();
        QVERIFY(w.isNull());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(QSqlDatabase::connectionNames(), before);
        // Added while no window is open: the next opening shows two records if it reads the table
        // again, and one if it reuses old data.
        addRecords(f.db(), QStringLiteral("学校"), QStringLiteral("名称"), {"二中"});
        RecordWindow *again = f.openFromMenu("usrShool");
        QVERIFY(again);
        QCOMPARE(again->datPrimaryRS()->recordCount(), 2);
    }

    // A record set that cannot be read is reported; the window opens empty.
    void firstQueryFails()
    {
        RecordsFixture f;
        // Without a table of that name the window's select fails, although the database itself is
        // open and readable.
        QVERIFY(testsupport::exec(f.db(), QStringLiteral("ALTER TABLE 住宅区 RENAME TO 住宅区_old")));
        RecordWindow *w = f.openFromMenu("usrHouse");
        QVERIFY(w);
        QCOMPARE(f.prompts().shown().size(), 1);
        QVERIFY(f.prompts().shown().at(0).text.startsWith(QStringLiteral("打开记录失败")));
        QCOMPARE(w->datPrimaryRS()->recordCount(), 0);
        // Update and a move on the empty record set must stay silent: the count of messages below
        // is still the one from opening.
        w->cmdUpdate()->click();
        click(w->datPrimaryRS(), "cmdNext");
        QCOMPARE(f.prompts().shown().size(), 1);
    }
};

CITYINFO_REGISTER_TEST(tst_RecordWindow)
#include "tst_recordwindow.moc"
