// Start-up: the settings file, locating Data.mdb, the connection and its
// result sets, and the splash.

#include "TestSupport.h"

#include "app/CityDatabase.h"
#include "app/clsCurrentDb.h"
#include "app/frmLogo.h"
#include "app/LocateDatabase.h"
#include "app/StartOptions.h"
#include "app/modIni.h"
#include "platform/AppInfo.h"
#include "platform/IniProfile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using platform::ScriptedPrompter;
using testsupport::InstalledProgram;
using testsupport::ProgramFolder;

namespace {
const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");

// The command line's choice of database for one test.
class StartOptionsGuard
{
public:
    explicit StartOptionsGuard(const app::StartOptions &options) { app::setStartOptions(options); }
    ~StartOptionsGuard() { app::setStartOptions({}); }
};

// A new database holds the eleven tables and tblGeoref, the map's
// georeference.
constexpr int kNewDatabaseTables = 12;

int tablesIn(const QString &db)
{
    return testsupport::query(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                                 "AND name NOT LIKE 'sqlite%'"))
        .value(0)
        .value(0)
        .toInt();
}

QString storedPath()
{
    return platform::readProfileString(modIni::SettingsFile(), QStringLiteral("UserDefault"),
                                       QStringLiteral("DataBaseFilePath"), {}, 1000);
}
} // namespace

class tst_App : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appFolderEndsInOneSeparator()
    {
        ProgramFolder folder;
        QVERIFY(modIni::AppFolder().endsWith(QDir::separator()));
        QVERIFY(!modIni::AppFolder().endsWith(QString(2, QDir::separator())));
        platform::setProgramFolderOverride(QStringLiteral("/"));
        QCOMPARE(modIni::AppFolder(), QStringLiteral("/"));
    }

    // ReadIniValue with a default stores it when the key is absent or empty.
    void readWithDefault()
    {
        ProgramFolder folder;
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("scale"), QStringLiteral("1:100")), QStringLiteral("1:100"));
        QCOMPARE(testsupport::readAll(modIni::SettingsFile()), QByteArray("[UserDefault]\r\nscale=1:100\r\n"));

        modIni::WriteIniValue(QStringLiteral("scale"), QStringLiteral("1:500"));
        const QByteArray before = testsupport::readAll(modIni::SettingsFile());
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("scale"), QStringLiteral("1:100")), QStringLiteral("1:500"));
        QCOMPARE(testsupport::readAll(modIni::SettingsFile()), before);

        modIni::WriteIniValue(QStringLiteral("scale"), QString());
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("scale"), QStringLiteral("1:100")), QStringLiteral("1:100"));
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("scale")), QStringLiteral("1:100"));

        QCOMPARE(modIni::ReadIniValue(QStringLiteral("DataBaseFilePath")), QString());
        QVERIFY(!testsupport::readAll(modIni::SettingsFile()).contains("DataBaseFilePath"));
    }

    void locateBesideTheProgram()
    {
        ProgramFolder folder;
        const QString beside = folder.createDatabase();
        const QString other = folder.file(QStringLiteral("other.mdb"));
        QVERIFY(ProgramFolder::createDatabase(other));
        ScriptedPrompter prompts;
        QCOMPARE(LocateDatabase(), beside);
        QVERIFY(!QFile::exists(modIni::SettingsFile())); // neither read nor written

        modIni::WriteIniValue(QStringLiteral("DataBaseFilePath"), other);
        QCOMPARE(LocateDatabase(), beside);
        QCOMPARE(prompts.shown().size(), 0);
    }

    void locateStoredPath()
    {
        ProgramFolder folder;
        const QString other = folder.file(QStringLiteral("elsewhere.mdb"));
        QVERIFY(ProgramFolder::createDatabase(other));
        modIni::WriteIniValue(QStringLiteral("DataBaseFilePath"), other);
        const QByteArray before = testsupport::readAll(modIni::SettingsFile());
        ScriptedPrompter prompts;
        QCOMPARE(LocateDatabase(), other);
        QCOMPARE(prompts.shown().size(), 0);
        QCOMPARE(testsupport::readAll(modIni::SettingsFile()), before);
    }

    // Neither file nor setting: the prompt insists, pre-filled with the
    // rejected answer, until a file is named; the answer is stored trimmed.
    void locateAsks()
    {
        ProgramFolder folder;
        const QString db = folder.file(QStringLiteral("city data.mdb"));
        QVERIFY(ProgramFolder::createDatabase(db));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Data.mdb"))); // a folder is no file
        ScriptedPrompter prompts;
        prompts.answer(QStringLiteral("/no/such/file.mdb"));
        prompts.answer(folder.path());
        prompts.answer(QStringLiteral("   ") + db + QStringLiteral("  "));
        QCOMPARE(LocateDatabase(), db);
        QCOMPARE(prompts.shown().size(), 3);
        QCOMPARE(prompts.shown().at(0).text, kPrompt);
        QCOMPARE(prompts.shown().at(0).title, QStringLiteral("城市基本信息"));
        QCOMPARE(prompts.shown().at(0).defaultText, app::exampleDatabasePath());
        QCOMPARE(prompts.shown().at(1).defaultText, QStringLiteral("/no/such/file.mdb"));
        QCOMPARE(prompts.shown().at(1).text, QStringLiteral("找不到文件 /no/such/file.mdb\n\n") + kPrompt);
        QCOMPARE(prompts.shown().at(2).defaultText, folder.path());
        QCOMPARE(prompts.shown().at(2).text,
                 QStringLiteral("找不到文件 %1 (这是一个文件夹)\n\n").arg(folder.path()) + kPrompt);
        QCOMPARE(prompts.shown().at(0).buttons, (QStringList{"浏览(&B)…", "新建空数据库(&N)"}));
        QCOMPARE(storedPath(), db);
        QVERIFY(!folder.ended());

        // The second run, when the connection is made, asks nothing.
        QCOMPARE(LocateDatabase(), db);
        QCOMPARE(prompts.shown().size(), 3);
    }

    void locateCancelEnds_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << QString();
        QTest::newRow("blanks only") << QStringLiteral("    ");
    }
    void locateCancelEnds()
    {
        QFETCH(QString, answer);
        ProgramFolder folder;
        modIni::WriteIniValue(QStringLiteral("DataBaseFilePath"), QStringLiteral("/gone/Data.mdb"));
        ScriptedPrompter prompts;
        prompts.answer(answer);
        prompts.answer(platform::vbOK);
        QCOMPARE(LocateDatabase(), QString());
        QVERIFY(folder.ended());
        QCOMPARE(storedPath(), QStringLiteral("/gone/Data.mdb"));
        // Said before the program ends, not a silent end.
        QCOMPARE(prompts.shown().size(), 2);
        QVERIFY(prompts.shown().at(1).text.startsWith(QStringLiteral("没有数据库, 程序结束")));
    }

    // 浏览…: the file chosen in the dialog is taken and stored; a cancelled
    // dialog brings the prompt back as it was.
    void locateBrowses()
    {
        ProgramFolder folder;
        QTemporaryDir share;
        const QString db = share.filePath(QStringLiteral("city.mdb"));
        QVERIFY(ProgramFolder::createDatabase(db));
        ScriptedPrompter prompts;
        prompts.answer(share.filePath(QStringLiteral("typo.mdb")), 0); // typed, then 浏览…
        prompts.answer(QString());                                     // the dialog cancelled
        prompts.answer(share.filePath(QStringLiteral("typo.mdb")), 0);
        prompts.answer(db);
        QCOMPARE(LocateDatabase(), db);
        QCOMPARE(prompts.shown().size(), 4);
        QCOMPARE(prompts.shown().at(1).kind, ScriptedPrompter::Kind::OpenFile);
        QCOMPARE(prompts.shown().at(1).title, share.path()); // the typed path's folder
        QCOMPARE(prompts.shown().at(2).kind, ScriptedPrompter::Kind::InputChoice);
        QCOMPARE(prompts.shown().at(2).text, kPrompt);
        QCOMPARE(prompts.shown().at(2).defaultText, share.filePath(QStringLiteral("typo.mdb")));
        QCOMPARE(storedPath(), db);
        QVERIFY(!folder.ended());
    }

    // 新建空数据库: an empty city database where the user chooses, stored;
    // an existing file is never written over (the prompt comes back).
    void locateCreatesEmptyDatabase()
    {
        ProgramFolder folder;
        QTemporaryDir share;
        const QString taken = share.filePath(QStringLiteral("taken.mdb"));
        QVERIFY(testsupport::writeAll(taken, "someone's file"));
        const QString made = share.filePath(QStringLiteral("new city.mdb"));
        ScriptedPrompter prompts;
        prompts.answer(QString(), 1);
        prompts.answer(taken);
        prompts.answer(platform::vbOK);
        prompts.answer(QString(), 1);
        prompts.answer(made);
        QCOMPARE(LocateDatabase(), made);
        QCOMPARE(prompts.shown().size(), 5);
        QCOMPARE(prompts.shown().at(1).kind, ScriptedPrompter::Kind::SaveFile);
        QCOMPARE(prompts.shown().at(1).title, folder.file(QStringLiteral("Data.mdb")));
        QVERIFY(prompts.shown().at(2).text.startsWith(QStringLiteral("新建数据库失败")));
        QVERIFY(prompts.shown().at(2).text.contains(QStringLiteral("文件已经存在")));
        QCOMPARE(testsupport::readAll(taken), QByteArray("someone's file"));
        QCOMPARE(tablesIn(made), kNewDatabaseTables);
        QCOMPARE(storedPath(), made);
        QVERIFY(!folder.ended());
    }

    // A stored path past the read limit comes back cut, names nothing, and
    // leads to the prompt.
    void locateOverlongStoredPath()
    {
        ProgramFolder folder;
        QString deep = folder.path();
        while (deep.size() < 90)
            deep += QStringLiteral("/目录");
        QVERIFY(QDir().mkpath(deep));
        const QString db = deep + QStringLiteral("/Data.mdb");
        QVERIFY(ProgramFolder::createDatabase(db));
        modIni::WriteIniValue(QStringLiteral("DataBaseFilePath"), db);
        ScriptedPrompter prompts;
        prompts.answer(db);
        QCOMPARE(LocateDatabase(), db);
        QCOMPARE(prompts.shown().size(), 1);
    }

    // An installed program's first start (no database in the user's data
    // folder, no stored path): Yes makes an empty city database there, and
    // the second run, when the connection is made, asks nothing.
    void firstStartCreatesDatabase()
    {
        InstalledProgram installed;
        ScriptedPrompter prompts;
        prompts.answer(platform::vbYes);
        const QString db = QDir(installed.dataFolder()).filePath(QStringLiteral("Data.mdb"));
        QCOMPARE(LocateDatabase(), db);
        QCOMPARE(prompts.shown().size(), 1);
        const ScriptedPrompter::Shown &question = prompts.shown().at(0);
        QCOMPARE(question.kind, ScriptedPrompter::Kind::Message);
        QCOMPARE(question.flags, platform::vbYesNo + platform::vbQuestion);
        QCOMPARE(question.title, QStringLiteral("城市基本信息"));
        QVERIFY(question.text.contains(db));
        QCOMPARE(tablesIn(db), kNewDatabaseTables);

        QCOMPARE(LocateDatabase(), db);
        QCOMPARE(prompts.shown().size(), 1);
        QVERIFY(!QFile::exists(modIni::SettingsFile()));
        QVERIFY(QDir(installed.binFolder()).isEmpty()); // nothing beside the program
    }

    // No, a failed creation, or a stored path that names nothing (a share
    // that is offline must not be replaced by an empty database): the
    // location prompt follows, and the answer is stored in the settings file
    // of the user's data folder.
    void firstStartOtherwiseAsks_data()
    {
        QTest::addColumn<bool>("pathStored");
        QTest::addColumn<bool>("blocked");      // a folder named Data.mdb where the database would go
        QTest::addColumn<QList<int>>("answers"); // to the message boxes before the prompt
        QTest::addColumn<QStringList>("messages");
        const QString question = QStringLiteral("还没有数据库");
        QTest::newRow("No") << false << false << QList<int>{platform::vbNo} << QStringList{question};
        QTest::newRow("creation fails") << false << true << QList<int>{platform::vbYes, platform::vbOK}
                                        << QStringList{question, QStringLiteral("新建数据库失败: ")};
        QTest::newRow("stored path names nothing") << true << false << QList<int>{} << QStringList{};
    }
    void firstStartOtherwiseAsks()
    {
        QFETCH(bool, pathStored);
        QFETCH(bool, blocked);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, messages);
        InstalledProgram installed;
        QTemporaryDir share;
        const QString db = share.filePath(QStringLiteral("Data.mdb"));
        QVERIFY(ProgramFolder::createDatabase(db));
        if (pathStored)
            modIni::WriteIniValue(QStringLiteral("DataBaseFilePath"), share.filePath(QStringLiteral("gone.mdb")));
        if (blocked)
            QVERIFY(QDir(installed.dataFolder()).mkpath(QStringLiteral("Data.mdb")));
        ScriptedPrompter prompts;
        for (int answer : answers)
            prompts.answer(answer);
        prompts.answer(db);

        QCOMPARE(LocateDatabase(), db);
        QCOMPARE(prompts.shown().size(), messages.size() + 1);
        for (int i = 0; i < messages.size(); ++i) {
            QCOMPARE(prompts.shown().at(i).kind, ScriptedPrompter::Kind::Message);
            QVERIFY2(prompts.shown().at(i).text.startsWith(messages.at(i)), qPrintable(prompts.shown().at(i).text));
        }
        QCOMPARE(prompts.shown().last().text, kPrompt);
        QCOMPARE(QFileInfo(modIni::SettingsFile()).path(), installed.dataFolder());
        QCOMPARE(storedPath(), db);
        QVERIFY(!QFileInfo(QDir(installed.dataFolder()).filePath(QStringLiteral("Data.mdb"))).isFile());
        QVERIFY(!installed.ended());
    }

    void connStringDoublesApostrophes()
    {
        QCOMPARE(app::buildConnString(QStringLiteral("/d/O'Neil's/Data.mdb")),
                 QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source='/d/O''Neil''s/Data.mdb';"
                                "Persist Security Info=False;Mode=Share Deny None;"));
        QCOMPARE(app::dataSourceOf(app::buildConnString(QStringLiteral("/d/O'Neil's/a;b=c'/Data.mdb"))),
                 QStringLiteral("/d/O'Neil's/a;b=c'/Data.mdb"));
    }

    // A path with apostrophes, blanks, "?", "#", "%" and Chinese opens.
    void opensAwkwardPath()
    {
        ProgramFolder folder;
        const QString sub = folder.file(QStringLiteral("O'Neil's 数据 #1 ?50%"));
        QVERIFY(QDir().mkpath(sub));
        const QString db = sub + QStringLiteral("/Data.mdb");
        QVERIFY(ProgramFolder::createDatabase(db));
        modIni::WriteIniValue(QStringLiteral("DataBaseFilePath"), db);
        QVERIFY(CurrentDb());
        QCOMPARE(ConnString(), app::buildConnString(db));
        QVERIFY(ConnString().contains(QStringLiteral("O''Neil''s")));
        QVERIFY(testsupport::onDatabase([] {
            return CurrentDb()->ExeSql(QStringLiteral("INSERT INTO tblMap (CtlName, ItemName) VALUES ('usrHotel1', 'a')"));
        }));
        QCOMPARE(testsupport::query(db, QStringLiteral("SELECT ItemName FROM tblMap")).size(), 1);
    }

    // What is no city database takes the failure path: the three Sql keys
    // are written empty, the program ends, and the file stays as it was.
    void failurePath_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty name: make a database lacking a table
        QTest::newRow("text file") << QByteArray("this is not a database\r\n");
        QTest::newRow("zero bytes") << QByteArray("");
        QTest::newRow("lacks a table") << QByteArray("DROP TABLE 矿产资源");
        QTest::newRow("random bytes") << QByteArray("SQLite format 3\0\x10\x00garbage", 26);
    }
    void failurePath()
    {
        QFETCH(QByteArray, content);
        ProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Data.mdb"));
        if (content.startsWith("DROP")) {
            QVERIFY(ProgramFolder::createDatabase(path));
            QVERIFY(testsupport::exec(path, QString::fromUtf8(content)));
        } else {
            QVERIFY(testsupport::writeAll(path, content));
        }
        const QByteArray before = testsupport::readAll(path);
        ScriptedPrompter prompts;
        QVERIFY(!CurrentDb());
        QVERIFY(folder.ended());
        QCOMPARE(folder.endStatus(), 1);
        QCOMPARE(prompts.shown().size(), 0);
        QCOMPARE(testsupport::readAll(path), before);
        const QByteArray ini = testsupport::readAll(modIni::SettingsFile());
        QVERIFY(ini.contains("SqlUser=\r\n"));
        QVERIFY(ini.contains("SqlPSW=\r\n"));
        QVERIFY(ini.contains("SqlServer=\r\n"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2); // no journal or other file made
    }

    // Another program reading or about to write the shared file does not
    // keep the program from opening it.
    void sharedAccess()
    {
        ProgramFolder folder;
        const QString path = folder.createDatabase();
        QProcess other;
        other.start(QStringLiteral("sqlite3"), {path});
        QVERIFY(other.waitForStarted());
        other.write("BEGIN IMMEDIATE; SELECT count(*) FROM tblMap;\n");
        QVERIFY(other.waitForReadyRead());
        QVERIFY(CurrentDb());
        const int state = testsupport::onDatabase(
            [] { return CurrentDb()->OpenRecordset(QStringLiteral("Select * From tblMap"))->state(); });
        QCOMPARE(state, int(Recordset::adStateOpen));
        other.write("ROLLBACK;\n.quit\n");
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished());
    }

    void recordsetCleaning()
    {
        ProgramFolder folder;
        const QString path = folder.createDatabase();
        QVERIFY(testsupport::exec(path, QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel1', 'ab', 1, 2, 3, 4)")));
        QVERIFY(CurrentDb());
        // The result sets are read on the database's thread, in a job.
        const auto open = [](const char *sql) {
            return testsupport::onDatabase([sql] { return CurrentDb()->OpenRecordset(QString::fromUtf8(sql)); });
        };
        auto plain = open("  Select * From tblMap ;  ");
        QCOMPARE(plain->state(), int(Recordset::adStateOpen));
        QCOMPARE(plain->recordCount(), 1);
        // A ";" inside a quoted value goes too: 'a;b' reads as 'ab'.
        auto quoted = open("Select * From tblMap Where ItemName='a;b'");
        QCOMPARE(quoted->recordCount(), 1);
        auto empty = open("Select * From tblMap Where CtlName='none'");
        QCOMPARE(empty->recordCount(), 0);
        QVERIFY(empty->eof());
        QVERIFY(empty->bof());
        auto bad = open("Select * From noSuchTable");
        QCOMPARE(bad->state(), int(Recordset::adStateClosed));
        QVERIFY(!CurrentDb()->lastError().isEmpty());
        QVERIFY(!testsupport::onDatabase([] { return CurrentDb()->ExeSql(QStringLiteral("delete from noSuchTable")); }));
        // Outside a job there is no connection to run on.
        QCOMPARE(CurrentDb()->OpenRecordset(QStringLiteral("Select * From tblMap"))->state(), int(Recordset::adStateClosed));
        QVERIFY(!CurrentDb()->ExeSql(QStringLiteral("delete from tblMap")));
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT count(*) FROM tblMap")).at(0).at(0).toInt(), 1);
    }

    // Fields by name in any case and by position; assign and update writes
    // at once; add new appends; a bound value is stored as typed.
    void recordsetEditing()
    {
        ProgramFolder folder;
        const QString path = folder.createDatabase();
        QVERIFY(CurrentDb());
        const QString name = QStringLiteral("O'Neil; 50% [x]_");
        // Each step on the database's thread: what it did, in order.
        const auto steps = [](const std::function<QList<bool>()> &work) { return testsupport::onDatabase(work); };
        QCOMPARE(steps([&] {
                     auto rs = CurrentDb()->OpenRecordset(QStringLiteral("Select * From tblMap Where CtlName='usrHotel1'"));
                     return QList<bool>{rs->eof(), rs->addNew(), rs->setField(QStringLiteral("CtlName"), QStringLiteral("usrHotel1")),
                                        rs->setField(QStringLiteral("itemname"), name),
                                        rs->setField(QStringLiteral("TOP"), 1320.0f), rs->update()};
                 }),
                 QList<bool>(6, true));
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT ItemName, Top FROM tblMap")),
                 (QList<QVariantList>{{name, 1320.0}}));

        QCOMPARE(steps([&] {
                     auto again = CurrentDb()->OpenRecordset(QStringLiteral("Select ItemName  ,ctlName,top,left   from tblMap "));
                     return QList<bool>{again->recordCount() == 1,
                                        again->field(QStringLiteral("CtlName")).toString() == QStringLiteral("usrHotel1"),
                                        again->field(QStringLiteral("Top")).toDouble() == 1320.0,
                                        again->field(0).toString() == name, again->setField(QStringLiteral("Left"), 99),
                                        again->update()};
                 }),
                 QList<bool>(6, true));
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT Left FROM tblMap")).at(0).at(0).toDouble(), 99.0);

        QCOMPARE(steps([&] {
                     auto params = CurrentDb()->OpenRecordset(QStringLiteral("select [名称] from [酒店宾馆] where [名称] = ?"),
                                                              adOpenKeyset, adLockOptimistic, {name});
                     return QList<bool>{params->eof(), params->addNew(), params->setField(QStringLiteral("名称"), name),
                                        params->update()};
                 }),
                 QList<bool>(4, true));
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT 编号, 名称 FROM 酒店宾馆")),
                 (QList<QVariantList>{{1, name}}));
    }

    // Moves over the fetched rows and a literal substring filter.
    void recordsetNavigationAndFilter()
    {
        ProgramFolder folder;
        const QString path = folder.createDatabase();
        const QStringList names = {"50% off", "a_b", "O'Neil", "ab", "[x]*", "昆明饭店"};
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(testsupport::exec(path, QStringLiteral("INSERT INTO tblMap (CtlName, ItemName) VALUES (?, ?)"),
                                      {QStringLiteral("usrHotel%1").arg(i + 1), names[i]}));
        QVERIFY(CurrentDb());
        // Read on the database's thread; the rows are the result set's own.
        auto rs = testsupport::onDatabase(
            [] { return CurrentDb()->OpenRecordset(QStringLiteral("Select ItemName  ,ctlName   from tblMap ")); });
        QStringList seen;
        while (!rs->eof() && !rs->bof()) {
            seen << rs->field(QStringLiteral("ItemName")).toString();
            rs->moveNext();
        }
        QCOMPARE(seen, names);
        rs->moveLast();
        QCOMPARE(rs->field(1).toString(), QStringLiteral("usrHotel6"));
        rs->moveFirst();
        QCOMPARE(rs->absolutePosition(), 1);

        const QList<QPair<QString, int>> filters = {{"%", 1}, {"_", 1}, {"'", 1}, {"*", 1}, {"[", 1},
                                                   {"b", 2}, {"饭店", 1}, {"zz", 0}, {"", 6}};
        for (const auto &[text, count] : filters) {
            rs->setFilter(QStringLiteral("ItemName"), text);
            QCOMPARE(rs->recordCount(), count);
            QCOMPARE(rs->eof(), count == 0);
        }
        QCOMPARE(rs->state(), int(Recordset::adStateOpen));
        rs->close();
        QCOMPARE(rs->state(), int(Recordset::adStateClosed));
    }

    // A refused write names its common cause in Chinese before the driver's
    // text; a statement that is simply wrong gets the driver's text alone.
    void failureNamesTheCause_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("cause"); // empty: no cause is named
        QTest::newRow("read-only") << "query_only" << "数据库文件或它所在的文件夹是只读的";
        QTest::newRow("disk full") << "max_page_count" << "磁盘已满";
        QTest::newRow("file deleted") << "deleted" << "数据库文件已不存在或已被替换";
        QTest::newRow("file replaced") << "replaced" << "数据库文件已不存在或已被替换";
        QTest::newRow("wrong statement") << "syntax" << "";
    }
    void failureNamesTheCause()
    {
        QFETCH(QString, situation);
        QFETCH(QString, cause);
        ProgramFolder folder;
        const QString path = folder.createDatabase();
        clsCurrentDb *db = CurrentDb();
        QVERIFY(db);
        QString statement = QStringLiteral("INSERT INTO tblMap (CtlName, ItemName) VALUES ('usrHotel1', 'x')");
        const auto exeSql = [db](const QString &sql) { return testsupport::onDatabase([db, sql] { return db->ExeSql(sql); }); };
        if (situation == QLatin1String("query_only")) {
            QVERIFY(exeSql(QStringLiteral("PRAGMA query_only = 1")));
        } else if (situation == QLatin1String("max_page_count")) {
            QVERIFY(exeSql(QStringLiteral("PRAGMA max_page_count = 1")));
            statement = QStringLiteral("INSERT INTO tblMap (CtlName, ItemName) VALUES ('usrHotel1', zeroblob(100000))");
        } else if (situation == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(path));
        } else if (situation == QLatin1String("replaced")) {
            const QString other = folder.file(QStringLiteral("other.mdb"));
            QVERIFY(ProgramFolder::createDatabase(other));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(other, path));
        } else {
            statement = QStringLiteral("INSERT INTO tblMapp VALUES (1)");
        }
        QVERIFY(!exeSql(statement));
        const QString why = db->lastError();
        if (cause.isEmpty())
            QVERIFY2(!why.contains(QLatin1Char(':')) || why.contains(QStringLiteral("tblMapp")), qPrintable(why));
        else
            QVERIFY2(why.startsWith(cause + QStringLiteral(": ")), qPrintable(why));
    }

    // A database named on the command line comes before Data.mdb beside the
    // program, DataBaseFilePath and a server of the settings, and is not
    // written to the settings.
    void commandLineFileComesFirst()
    {
        ProgramFolder folder;
        folder.createDatabase();
        const QString named = folder.file(QStringLiteral("命令行 city.mdb"));
        QVERIFY(ProgramFolder::createDatabase(named));
        modIni::WriteIniValue(QStringLiteral("SqlServer"), QStringLiteral("dbhost/city"));
        modIni::WriteIniValue(QStringLiteral("DataBaseFilePath"), folder.file(QStringLiteral("Data.mdb")));
        const QByteArray settings = testsupport::readAll(modIni::SettingsFile());
        StartOptionsGuard options({named, std::nullopt});
        ScriptedPrompter prompts;
        QVERIFY(!app::configuredServer());
        QCOMPARE(LocateDatabase(), named);
        QVERIFY(CurrentDb());
        QCOMPARE(app::dataSourceOf(ConnString()), named);
        QCOMPARE(prompts.shown().size(), 0);
        QCOMPARE(testsupport::readAll(modIni::SettingsFile()), settings);
    }

    // A server named on the command line comes before the settings' server
    // and before any file.
    void commandLineServerComesFirst()
    {
        ProgramFolder folder;
        folder.createDatabase();
        modIni::WriteIniValue(QStringLiteral("SqlServer"), QStringLiteral("dbhost/city"));
        modIni::WriteIniValue(QStringLiteral("SqlUser"), QStringLiteral("clerk1"));
        StartOptionsGuard options({QString(), app::ServerSettings{QStringLiteral("/run/pg:5433/other"), QString()}});
        const auto server = app::configuredServer();
        QVERIFY(server);
        QCOMPARE(server->server, QStringLiteral("/run/pg:5433/other"));
        QCOMPARE(server->user, QString());
    }

    // A named file that is no city database: the clerk is told which file
    // and why, the program ends, and the settings (a server among them)
    // are kept, unlike the located Data.mdb's silent failure path.
    void commandLineFileThatFails()
    {
        ProgramFolder folder;
        const QString named = folder.file(QStringLiteral("notes.sqlite"));
        QVERIFY(testsupport::exec(named, QStringLiteral("CREATE TABLE notes (t TEXT)")));
        modIni::WriteIniValue(QStringLiteral("SqlServer"), QString());
        modIni::WriteIniValue(QStringLiteral("SqlUser"), QStringLiteral("clerk1"));
        const QByteArray settings = testsupport::readAll(modIni::SettingsFile());
        StartOptionsGuard options({named, std::nullopt});
        ScriptedPrompter prompts;
        QVERIFY(!CurrentDb());
        QVERIFY(folder.ended());
        QCOMPARE(folder.endStatus(), 1);
        QCOMPARE(prompts.shown().size(), 1);
        QVERIFY2(prompts.shown().at(0).text.contains(named), qPrintable(prompts.shown().at(0).text));
        QCOMPARE(testsupport::readAll(modIni::SettingsFile()), settings);
    }

    void splashLabels()
    {
        frmLogo splash({});
        QCOMPARE(splash.Label1()->text(), QStringLiteral("城市基本信息"));
        QCOMPARE(splash.Label2()->text(), QStringLiteral("版本   %1.%2.%3")
                                               .arg(platform::kVersionMajor)
                                               .arg(platform::kVersionMinor)
                                               .arg(platform::kVersionRevision));
        QCOMPARE(splash.Timer1()->interval(), 1000);
        QVERIFY(splash.Timer1()->isActive());
        splash.Timer1()->stop();
    }

    // A tick arriving while the location prompt is open does not start the
    // sequence again; the main window comes once.
    void splashTickRunsOnce()
    {
        ProgramFolder folder;
        const QString db = folder.file(QStringLiteral("x.mdb"));
        QVERIFY(ProgramFolder::createDatabase(db));
        int mainShown = 0;
        auto *splash = new frmLogo([&mainShown] { ++mainShown; });
        QPointer<frmLogo> guard(splash);
        ScriptedPrompter prompts;
        prompts.setWhileOpen([splash](const ScriptedPrompter::Shown &) { Q_EMIT splash->Timer1()->timeout({}); });
        prompts.answer(db);
        Q_EMIT splash->Timer1()->timeout({});
        QCOMPARE(prompts.shown().size(), 1);
        // The database opens on its own thread: the main window comes after.
        QTRY_COMPARE(mainShown, 1);
        QTRY_VERIFY(guard.isNull());
    }

    // A start while another program holds the file locked waits, saying so
    // on the splash, and goes on once the lock goes; the settings stay as
    // they were (a lock is no sign of a file that is no city database).
    void startWaitsForALock()
    {
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        modIni::WriteIniValue(QStringLiteral("SqlUser"), QStringLiteral("clerk1"));
        const QByteArray settings = testsupport::readAll(modIni::SettingsFile());
        testsupport::LockHolder lock(db, 3);
        QVERIFY(lock.locked());
        int mainShown = 0;
        auto *splash = new frmLogo([&mainShown] { ++mainShown; });
        QPointer<frmLogo> guard(splash);
        ScriptedPrompter prompts;
        Q_EMIT splash->Timer1()->timeout({});
        QTRY_VERIFY_WITH_TIMEOUT(splash->waitLabel()->text().startsWith(QStringLiteral("等待其他用户释放数据库…")), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(mainShown, 1, 10000);
        QVERIFY(CurrentDb());
        QVERIFY(!folder.ended());
        QCOMPARE(prompts.shown().size(), 0);
        QCOMPARE(testsupport::readAll(modIni::SettingsFile()), settings);
        QTRY_VERIFY(guard.isNull());
    }

    // Held past the wait: the clerk chooses between waiting again and
    // leaving; leaving ends the program and keeps the settings.
    void startLockHeldPastTheWait_data()
    {
        QTest::addColumn<bool>("waitAgain");
        QTest::newRow("退出") << false;
        QTest::newRow("重试, then it opens") << true;
    }
    void startLockHeldPastTheWait()
    {
        QFETCH(bool, waitAgain);
        ProgramFolder folder;
        const QString db = folder.createDatabase();
        modIni::WriteIniValue(QStringLiteral("SqlServer"), QString());
        const QByteArray settings = testsupport::readAll(modIni::SettingsFile());
        auto lock = std::make_unique<testsupport::LockHolder>(db, -1);
        QVERIFY(lock->locked());
        int mainShown = 0;
        auto *splash = new frmLogo([&mainShown] { ++mainShown; });
        ScriptedPrompter prompts;
        prompts.setWhileOpen([&lock](const ScriptedPrompter::Shown &) { lock.reset(); });
        prompts.answer(waitAgain ? 0 : 1);
        Q_EMIT splash->Timer1()->timeout({});
        QTRY_COMPARE_WITH_TIMEOUT(prompts.shown().size(), 1, 10000);
        QVERIFY(prompts.shown().at(0).text.startsWith(QStringLiteral("数据库文件正被其他用户锁定")));
        if (waitAgain) {
            QTRY_COMPARE_WITH_TIMEOUT(mainShown, 1, 10000);
            QVERIFY(!folder.ended());
        } else {
            QTRY_VERIFY(folder.ended());
            QCOMPARE(folder.endStatus(), 0);
            QCOMPARE(mainShown, 0);
        }
        QCOMPARE(testsupport::readAll(modIni::SettingsFile()), settings);
    }

    void splashClickEnds()
    {
        ProgramFolder folder;
        folder.createDatabase();
        int mainShown = 0;
        auto *splash = new frmLogo([&mainShown] { ++mainShown; });
        QPointer<frmLogo> guard(splash);
        splash->show();
        QTest::mouseClick(splash, Qt::LeftButton);
        QVERIFY(folder.ended());
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(mainShown, 0);
    }
};

CITYINFO_TEST_MAIN(tst_App)
#include "tst_app.moc"
