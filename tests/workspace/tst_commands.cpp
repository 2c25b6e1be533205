// The main window's own commands: the map scale, the data reset and the
// About box.

#include "TestSupport.h"

#include "app/clsCurrentDb.h"
#include "app/modIni.h"
#include "db/Schema.h"
#include "platform/AppInfo.h"
#include "platform/Registry.h"
#include "platform/ScriptedPrompter.h"
#include "platform/WindowRegistry.h"
#include "workspace/frmAbout.h"
#include "workspace/frmMain.h"

#include <QPointer>

using platform::ScriptedPrompter;
using testsupport::ProgramFolder;

namespace {
const QString kResetQuestion = QStringLiteral("您是否要清空数据库? 是后,将删除库内所有的数据");
// The question with where the copy made before goes.
QString resetQuestionFor(const QString &db)
{
    return kResetQuestion + QStringLiteral("\n\n清空之前, 库内数据自动备份到 %1 (保留最近 5 份), 可以用“恢复备份…”恢复。")
                                .arg(QDir::toNativeSeparators(db + QStringLiteral(".backups")));
}

int rowsIn(const QString &db, const QString &table)
{
    return testsupport::query(db, QStringLiteral("SELECT count(*) FROM [%1]").arg(table)).at(0).at(0).toInt();
}

// A PATH holding only `program` (a script that exits at once), for as long
// as it lives.
class FakeProgramPath
{
public:
    explicit FakeProgramPath(const QString &program) : m_oldPath(qgetenv("PATH"))
    {
        if (!program.isEmpty()) {
            testsupport::writeAll(m_bin.filePath(program), "#!/bin/sh\nexit 0\n");
            QFile(m_bin.filePath(program)).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        }
        qputenv("PATH", m_bin.path().toLocal8Bit());
    }
    ~FakeProgramPath()
    {
        qputenv("PATH", m_oldPath);
        platform::setStartProgramHandler(nullptr);
    }
    QString file(const QString &program) const { return m_bin.filePath(program); }

private:
    QTemporaryDir m_bin;
    QByteArray m_oldPath;
};

void fillEveryTable(const QString &db)
{
    QVERIFY(testsupport::exec(db, QStringLiteral("INSERT INTO tblMap (CtlName, ItemName) VALUES ('usrHotel1', 'a')")));
    for (const data::Category &c : data::categories())
        QVERIFY(testsupport::exec(db, QStringLiteral("INSERT INTO [%1] ([%2]) VALUES ('a')").arg(c.caption, c.nameColumn)));
}
} // namespace

class tst_Commands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First use: the input box shows the default, which the read stored;
    // cancelling changes nothing: the settings file stays byte for byte and
    // the next use shows the scale stored before.
    void scaleFirstUseAndCancel()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        ScriptedPrompter prompts;
        prompts.answer(QStringLiteral("1:500"));
        w.menuCommand(QStringLiteral("mnuSetScale"))->trigger();
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(prompts.shown().at(0).kind, ScriptedPrompter::Kind::Input);
        QCOMPARE(prompts.shown().at(0).text, QStringLiteral("输入您的地图比例"));
        QCOMPARE(prompts.shown().at(0).defaultText, QStringLiteral("1:100"));
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("scale")), QStringLiteral("1:500"));

        prompts.clear();
        const QByteArray before = testsupport::readAll(modIni::SettingsFile());
        prompts.answer(QString()); // cancel
        w.menuCommand(QStringLiteral("mnuSetScale"))->trigger();
        QCOMPARE(prompts.shown().at(0).defaultText, QStringLiteral("1:500"));
        QCOMPARE(testsupport::readAll(modIni::SettingsFile()), before);

        prompts.clear();
        prompts.answer(QStringLiteral("1:200"));
        w.menuCommand(QStringLiteral("mnuSetScale"))->trigger();
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(prompts.shown().at(0).defaultText, QStringLiteral("1:500"));
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("scale")), QStringLiteral("1:200"));
    }

    void scaleWithoutColon()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        modIni::WriteIniValue(QStringLiteral("scale"), QStringLiteral("1-500"));
        ScriptedPrompter prompts;
        prompts.answer(platform::vbOK);
        prompts.answer(QStringLiteral("1-500"));
        w.menuCommand(QStringLiteral("mnuSetScale"))->trigger();
        QCOMPARE(prompts.shown().size(), 2);
        QCOMPARE(prompts.shown().at(0).text, QStringLiteral("比例尺格式错误!"));
        QCOMPARE(prompts.shown().at(0).flags, int(platform::vbInformation));
        QCOMPARE(prompts.shown().at(1).defaultText, QStringLiteral("1-500"));
    }

    // The question: its text, Enter and Esc keep the data, 否 keeps it.
    void resetKeptByDefault_data()
    {
        QTest::addColumn<QVariant>("answer"); // invalid: unanswered, as Esc or the close box
        QTest::newRow("否") << QVariant(QStringLiteral("否(N)"));
        QTest::newRow("Esc") << QVariant();
    }
    void resetKeptByDefault()
    {
        QFETCH(QVariant, answer);
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        fillEveryTable(db);
        frmMain w;
        ScriptedPrompter prompts;
        if (answer.isValid())
            prompts.answer(answer.toString());
        w.menuCommand(QStringLiteral("mnuRest"))->trigger();
        QCOMPARE(prompts.shown().size(), 1);
        const ScriptedPrompter::Shown &question = prompts.shown().at(0);
        QCOMPARE(question.kind, ScriptedPrompter::Kind::Choice);
        QCOMPARE(question.text, resetQuestionFor(db));
        QCOMPARE(question.flags, int(platform::vbQuestion));
        QCOMPARE(question.buttons, (QStringList{"先导出(&E)…", "是(&Y)", "否(&N)"}));
        QCOMPARE(question.buttons.at(question.defaultButton), QStringLiteral("否(&N)"));
        QCOMPARE(question.buttons.at(question.escapeButton), QStringLiteral("否(&N)"));
        for (const QString &t : data::requiredTables())
            QCOMPARE(rowsIn(db, t), 1);
        QVERIFY(!folder.ended());
    }

    // 先导出…: the export runs as its menu command does, then the question
    // comes again; the data stays until 是.
    void resetOffersExportFirst()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        fillEveryTable(db);
        frmMain w;
        const QString exported = folder.file(QStringLiteral("before-reset.xlsx"));
        ScriptedPrompter prompts;
        prompts.answer(QStringLiteral("先导出(E)…"));
        prompts.answer(exported);      // the save dialog
        prompts.answer(platform::vbOK); // what was exported
        prompts.answer(QStringLiteral("是(Y)"));
        prompts.answer(platform::vbOK); // done
        w.menuCommand(QStringLiteral("mnuRest"))->trigger();
        QVERIFY(testsupport::settle());
        QCOMPARE(prompts.shown().size(), 5);
        QCOMPARE(prompts.shown().at(1).kind, ScriptedPrompter::Kind::SaveFile);
        QVERIFY(prompts.shown().at(2).text.startsWith(QStringLiteral("已导出10条记录、1个图标")));
        QCOMPARE(prompts.shown().at(3).text, resetQuestionFor(db));
        QVERIFY(testsupport::readAll(exported).startsWith("PK"));
        for (const QString &t : data::requiredTables())
            QCOMPARE(rowsIn(db, t), 0);
        QVERIFY(folder.ended());
    }

    void resetAnsweredYes()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        fillEveryTable(db);
        modIni::WriteIniValue(QStringLiteral("scale"), QStringLiteral("1:7"));
        const QByteArray settings = testsupport::readAll(modIni::SettingsFile());
        frmMain w;
        ScriptedPrompter prompts;
        prompts.answer(QStringLiteral("是(Y)"));
        prompts.answer(platform::vbOK);
        w.menuCommand(QStringLiteral("mnuRest"))->trigger();
        QVERIFY(testsupport::settle());
        QCOMPARE(prompts.shown().size(), 2);
        QCOMPARE(prompts.shown().at(1).text, QStringLiteral("初始化完毕,请重新运行本程序"));
        QCOMPARE(prompts.shown().at(1).flags, int(platform::vbInformation));
        for (const QString &t : data::requiredTables())
            QCOMPARE(rowsIn(db, t), 0);
        QVERIFY(folder.ended());
        QCOMPARE(testsupport::readAll(modIni::SettingsFile()), settings);
    }

    // One statement refused: nothing is deleted, the user is told why, the
    // program keeps running.
    void resetFailingStatementDeletesNothing()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        fillEveryTable(db);
        QVERIFY(testsupport::exec(db, QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON 企业工厂 "
                                                     "BEGIN SELECT RAISE(ABORT, 'factories are kept'); END")));
        frmMain w;
        ScriptedPrompter prompts;
        prompts.answer(QStringLiteral("是(Y)"));
        prompts.answer(platform::vbOK);
        w.menuCommand(QStringLiteral("mnuRest"))->trigger();
        QVERIFY(testsupport::settle());
        QCOMPARE(prompts.shown().size(), 2);
        QVERIFY(prompts.shown().at(1).text.startsWith(QStringLiteral("清空数据库失败")));
        QVERIFY(prompts.shown().at(1).text.contains(QStringLiteral("factories are kept")));
        for (const QString &t : data::requiredTables())
            QCOMPARE(rowsIn(db, t), 1);
        QVERIFY(!folder.ended());
        // The copy made for it went with it.
        QVERIFY(!QFileInfo::exists(db + QStringLiteral(".backups")));
        // The connection is usable again.
        QVERIFY(testsupport::onDatabase([] { return CurrentDb()->ExeSql(QStringLiteral("delete from 医院")); }));
    }

    void aboutBox()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        w.show();
        w.menuCommand(QStringLiteral("mnuAbout"))->trigger();
        auto *about = qobject_cast<frmAbout *>(platform::openWindow(QStringLiteral("frmAbout")));
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QStringLiteral("关于 城市基本信息"));
        QCOMPARE(about->lblVersion()->text(), QStringLiteral("版本 %1.%2.%3")
                                                   .arg(platform::kVersionMajor)
                                                   .arg(platform::kVersionMinor)
                                                   .arg(platform::kVersionRevision));
        QCOMPARE(about->lblTitle()->text(), QStringLiteral("城市基本信息"));
        QVERIFY(about->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(about->cmdOK()->isDefault());
        QCOMPARE(about->cmdSysInfo()->text(), QStringLiteral("系统信息(&S)..."));
        w.menuCommand(QStringLiteral("mnuAbout"))->trigger(); // shown once
        QCOMPARE(w.findChildren<frmAbout *>().size(), 1);
        QPointer<frmAbout> guard(about);
        QTest::keyClick(about, Qt::Key_Escape);
        QTRY_VERIFY(guard.isNull());
    }

    // The system information tool: the first such program on the PATH is
    // started; with none, or when it cannot start, the one message.
    void systemInformation_data()
    {
        QTest::addColumn<QString>("program"); // put on the PATH; empty: none
        QTest::addColumn<bool>("starts");
        QTest::newRow("hardinfo") << "hardinfo" << true;
        QTest::newRow("kinfocenter") << "kinfocenter" << true;
        QTest::newRow("none") << "" << false;
    }
    void systemInformation()
    {
        QFETCH(QString, program);
        QFETCH(bool, starts);
        const FakeProgramPath bin(program);
        QStringList started;
        platform::setStartProgramHandler([&started](const QString &p) {
            started << p;
            return true;
        });
        ScriptedPrompter prompts;
        frmAbout::StartSysInfo();
        if (starts) {
            QCOMPARE(started, QStringList{bin.file(program)});
            QCOMPARE(prompts.shown().size(), 0);
        } else {
            QVERIFY(started.isEmpty());
            QCOMPARE(prompts.shown().size(), 1);
            QCOMPARE(prompts.shown().at(0).text, QStringLiteral("此时系统信息不可用"));
            QCOMPARE(prompts.shown().at(0).flags, int(platform::vbOKOnly));
        }
    }

    void systemInformationThatCannotStart()
    {
        const FakeProgramPath bin(QStringLiteral("hardinfo"));
        platform::setStartProgramHandler([](const QString &) { return false; });
        ScriptedPrompter prompts;
        frmAbout::StartSysInfo();
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(prompts.shown().at(0).text, QStringLiteral("此时系统信息不可用"));
    }
};

CITYINFO_REGISTER_TEST(tst_Commands)
#include "tst_commands.moc"
