// The main window: map, hint, menus and the resize rule; closing ends the
// program.

#include "TestSupport.h"

#include "app/clsCurrentDb.h"
#include "platform/Twips.h"
#include "workspace/frmMain.h"
#include "workspace/MapPicture.h"

#include <QMenu>
#include <QMenuBar>

using testsupport::ProgramFolder;

class tst_MainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutAsDesigned()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        QCOMPARE(w.windowTitle(), QStringLiteral("城市基本信息"));
        QCOMPARE(w.picMap()->picture().size(), QSize(1024, 768));
        QCOMPARE(w.picMap()->Label1()->text(), QStringLiteral("昆明市卫星影象图"));
        // The label sits at the corner inside the picture's frame, so its position is compared
        // with contentsRect() and not with (0, 0).
        QCOMPARE(w.picMap()->Label1()->pos(), w.picMap()->contentsRect().topLeft());
        QCOMPARE(w.lblNode()->text(), QStringLiteral("  您可以直接拖动图标到地图上,双击打开设置信息!"));
        // At 15 twips to the pixel, 360, 1215 and 735 come to 24, 81 and 49 px.
        QCOMPARE(w.lblNode()->geometry(), platform::twipsRect(0, 360, 1215, 735));
        QVERIFY(w.lblNode()->wordWrap());
        QCOMPARE(w.Timer1()->interval(), 10);
        QVERIFY(!w.Timer1()->isActive());
        QVERIFY(CurrentDb()); // loading made the first use of the connection
    }

    // Column names and types here must match the QFETCH lines in menus(), which look them up by
    // name.
    void menus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("menu"); // object name of the submenu; empty: on the menu bar
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("shortcut");
        const QStringList cats = {"Hotel", "Factory", "Gov", "Shool", "Hospital", "Bank", "Post", "House", "Mine", "Market"};
        // Paired with cats by index: cats[0] "Hotel" and caps[0] give the row for mnuHotel. A new
        // category needs an entry at the same place in both lists.
        const QStringList caps = {"酒店宾馆", "企业工厂", "行政区", "学校", "医院", "银行网点", "邮政网点", "住宅区", "矿产资源", "大型商场"};
        for (int i = 0; i < cats.size(); ++i)
            QTest::newRow(qPrintable(cats[i])) << "mnu" + cats[i] << "mnuCityBase" << caps[i] << QKeySequence();
        QTest::newRow("rest") << "mnuRest" << "mnuCityBase" << "初始化库内数据" << QKeySequence();
        QTest::newRow("restore backup") << "mnuRestoreBackup" << "mnuCityBase" << "恢复备份…" << QKeySequence();
        QTest::newRow("scale") << "mnuSetScale" << "mnuFind" << "设定比例尺" << QKeySequence();
        QTest::newRow("space") << "mnuSpace" << "mnuFind" << "地图距离量算" << QKeySequence();
        QTest::newRow("find") << "mnuFindBuild" << "mnuFind" << "查找建筑物" << QKeySequence(QStringLiteral("Ctrl+F"));
        QTest::newRow("view") << "mnuView" << "mnuVBar" << "视图查看" << QKeySequence(QStringLiteral("Ctrl+V"));
        QTest::newRow("print") << "mnuPrint" << "mnuVBar" << "打印地图" << QKeySequence(QStringLiteral("Ctrl+P"));
        QTest::newRow("about") << "mnuAbout" << "" << "关于" << QKeySequence();
        QTest::newRow("end") << "mnuEnd" << "" << "退出" << QKeySequence(QStringLiteral("Ctrl+Q"));
    }
    void menus()
    {
        QFETCH(QString, name);
        QFETCH(QString, menu);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        QAction *a = w.menuCommand(name);
        // QVERIFY returns from the test on failure, so a command that is not found is reported
        // here and not dereferenced below.
        QVERIFY(a);
        QCOMPARE(a->text(), caption);
        QCOMPARE(a->shortcut(), shortcut);
        // A row without a submenu names a command placed directly on the menu bar; for the others
        // the submenu itself is found by its object name.
        if (menu.isEmpty()) {
            QVERIFY(w.menuBar()->actions().contains(a));
        } else {
            auto *m = w.findChild<QMenu *>(menu);
            QVERIFY(m);
            QVERIFY(m->actions().contains(a));
        }
    }

    void menuOrder()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        QStringList top;
        for (QAction *a : w.menuBar()->actions())
            top << a->text();
        QCOMPARE(top, (QStringList{"城市基本信息录入", "功能信息", "视图功能", "关于", "退出"}));
        const QList<QAction *> city = w.findChild<QMenu *>(QStringLiteral("mnuCityBase"))->actions();
        // The specified commands first; what the program adds comes after them.
        QVERIFY(city.size() >= 12);
        QVERIFY(city.at(10)->isSeparator());
        QCOMPARE(city.at(10)->objectName(), QStringLiteral("mnuBar"));
        QCOMPARE(city.at(11)->objectName(), QStringLiteral("mnuRest"));
        // Everything from index 12 on is gathered, so an extra, missing or reordered entry fails
        // the comparison. Separators are written as "-", whatever their object names.
        QStringList added;
        for (qsizetype i = 12; i < city.size(); ++i)
            added << (city.at(i)->isSeparator() ? QStringLiteral("-") : city.at(i)->objectName());
        QCOMPARE(added, (QStringList{"mnuRestoreBackup", "-", "mnuExport", "mnuImport"}));
    }

    void categoryCommandAnnouncesItsCategory()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        QStringList asked;
        // The slot runs inside trigger(), so both keys are in the list by the time it is compared,
        // without running the event loop.
        connect(&w, &frmMain::recordWindowRequested, this, [&asked](const data::Category &c) { asked << c.key; });
        w.menuCommand(QStringLiteral("mnuHouse"))->trigger();
        w.menuCommand(QStringLiteral("mnuHotel"))->trigger();
        QCOMPARE(asked, (QStringList{"usrHouse", "usrHotel"}));
    }

    // The map follows the outer size; a size that would come out negative
    // leaves that dimension as it was while the other assignments apply.
    void resizeRule_data()
    {
        QTest::addColumn<QSize>("outer"); // pixels
        QTest::addColumn<QRect>("expected");
        QTest::newRow("restored size") << QSize(743, 654) << QRect(73, 7, 743 - 87, 654 - 40);
        QTest::newRow("large") << QSize(1920, 1080) << QRect(73, 7, 1920 - 87, 1080 - 40);
        // -1 marks a dimension that must stay as it was: 30 - 40 would be -10 here, and 60 - 87
        // would be -27 in the next row.
        QTest::newRow("too low") << QSize(600, 30) << QRect(73, 7, 600 - 87, -1);
        QTest::newRow("too narrow") << QSize(60, 500) << QRect(73, 7, -1, 500 - 40);
    }
    void resizeRule()
    {
        QFETCH(QSize, outer);
        QFETCH(QRect, expected);
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        // resize() never goes below the minimum size, so the minimum is lowered first to let the
        // 30 px and 60 px rows take effect.
        w.setMinimumSize(1, 1);
        // Gives the map a known valid size first, for the rows where one dimension must be kept.
        w.resize(800, 700);
        w.applyResizeRule();
        const QRect before = w.picMap()->geometry();
        w.resize(outer);
        w.applyResizeRule();
        const QRect g = w.picMap()->geometry();
        // resize() sets the size without the window frame, while the rule works from the outer
        // size, so the frame's share is added to the expected values. Without a frame it is zero,
        // and 743 x 654 gives a map of 656 x 614.
        const QSize frame = w.frameGeometry().size() - w.size();
        QCOMPARE(g.topLeft(), expected.topLeft());
        QCOMPARE(g.width(), expected.width() < 0 ? before.width() : expected.width() + frame.width());
        QCOMPARE(g.height(), expected.height() < 0 ? before.height() : expected.height() + frame.height());
    }

    void closingEndsTheProgram_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("close box") << false;
        QTest::newRow("退出") << true;
    }
    void closingEndsTheProgram()
    {
        QFETCH(bool, byMenu);
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        w.show();
        if (byMenu)
            w.menuCommand(QStringLiteral("mnuEnd"))->trigger();
        else
            w.close();
        // The folder records the end of the program and its status, so the test can go on and
        // check both.
        QVERIFY(folder.ended());
        QCOMPARE(folder.endStatus(), 0);
    }

    // A Data.mdb that is no database: loading the main window takes the
    // connection's failure path.
    void loadWithBadDatabaseEnds()
    {
        ProgramFolder folder;
        // Takes the place of createDatabase() and must come before the window, since constructing
        // frmMain is what opens the file.
        QVERIFY(testsupport::writeAll(folder.file(QStringLiteral("Data.mdb")), "not a database"));
        frmMain w;
        QVERIFY(folder.ended());
        QVERIFY(!CurrentDb());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
CITYINFO_REGISTER_TEST(tst_MainWindow)
#include "tst_mainwindow.moc"
