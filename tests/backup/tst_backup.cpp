// The copies of the database kept before what cannot be undone, and
// 恢复备份…, on the file and on the server: after a reset every row comes
// back, the other clerk's map follows, at most five copies stay, a copy
// that cannot be made stops what was to come after it, and a name that is
// no copy's is refused.

#include "SmallDisk.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/ServerLogin.h"
#include "app/clsCurrentDb.h"
#include "app/modIni.h"
#include "data/Catalogue.h"
#include "data/SqlDialect.h"
#include "db/Backup.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "db/Session.h"
#include "exchange/Exchange.h"
#include "map/MapModel.h"
#include "platform/LoginName.h"
#include "platform/ProgramEnd.h"
#include "platform/ScriptedPrompter.h"
#include "workspace/RestoreBackupDialog.h"
#include "workspace/frmMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTreeWidget>

using platform::ScriptedPrompter;

namespace {

// One test's city, on the file or on a fresh database of the test server,
// with rows in every table: odd texts, empty fields, record numbers with
// gaps.
class City
{
public:
    City(bool onServer, TestServer &server) : m_onServer(onServer), m_server(server)
    {
        if (onServer) {
            m_login = std::make_unique<PasswordFile>(server.password());
            m_database = server.newCityDatabase();
            modIni::WriteIniValue(QStringLiteral("SqlServer"), server.serverText(m_database));
            modIni::WriteIniValue(QStringLiteral("SqlUser"), server.user());
        } else {
            QVERIFY(testsupport::ProgramFolder::createDatabase(path()));
        }
        exec(QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel1', '旧店', 1500, 3000, 540, 1095)"));
        exec(QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel2', 'O''Brien''s', 2100, 3000.5, 540, 1095)"));
        exec(QStringLiteral("INSERT INTO tblMap VALUES ('usrShool1', '一中', 900, 6000, 540, 1095)"));
        exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (7, '旧店', '0871-1234', NULL)")
                 .arg(quoted(QStringLiteral("酒店宾馆")), quoted(QStringLiteral("编号")), quoted(QStringLiteral("名称")),
                      quoted(QStringLiteral("电话")), quoted(QStringLiteral("级别"))));
        exec(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (12, 'O''Brien''s\n二楼')")
                 .arg(quoted(QStringLiteral("酒店宾馆")), quoted(QStringLiteral("编号")), quoted(QStringLiteral("名称"))));
        for (const data::Category &c : data::categories())
            exec(QStringLiteral("INSERT INTO %1 (%2) VALUES ('%3')").arg(quoted(c.caption), quoted(c.nameColumn), c.key));
    }

    bool onServer() const { return m_onServer; }
    QString path() const { return m_folder.file(QStringLiteral("Data.mdb")); }
    testsupport::ProgramFolder &folder() { return m_folder; }
    const QString &serverDatabase() const { return m_database; }

    QString quoted(const QString &name) const
    {
        return (m_onServer ? data::SqlDialect::server() : data::SqlDialect::file()).quoted(name);
    }
    QList<QVariantList> query(const QString &sql, const QVariantList &params = {}) const
    {
        return m_onServer ? m_server.query(m_database, sql, params) : testsupport::query(path(), sql, params);
    }
    void exec(const QString &sql, const QVariantList &params = {}) const
    {
        QVERIFY2(m_onServer ? m_server.exec(m_database, sql, params) : testsupport::exec(path(), sql, params),
                 qPrintable(sql));
    }

    // Every row of the eleven tables, as text, in a fixed order.
    QStringList dump() const
    {
        const data::SqlDialect &d = m_onServer ? data::SqlDialect::server() : data::SqlDialect::file();
        // tblMap without the server's geometry, which follows the position.
        const QString mapColumns = QStringLiteral("CtlName, ItemName, %1, %2, Height, Width")
                                       .arg(d.keywordColumn(QStringLiteral("Top")), d.keywordColumn(QStringLiteral("Left")));
        QStringList rows;
        for (const QString &t : data::requiredTables()) {
            const QString columns = t == QLatin1String(data::kMapTable) ? mapColumns : QStringLiteral("*");
            for (const QVariantList &row : query(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(columns, quoted(t)))) {
                QStringList fields;
                for (const QVariant &v : row)
                    fields << (v.isNull() ? QStringLiteral("NULL") : v.toString());
                rows << t + QLatin1Char('|') + fields.join(QLatin1Char('|'));
            }
        }
        return rows;
    }

    // Another clerk: a map of its own, on a connection of its own, that
    // follows the changes.
    std::unique_ptr<db::Database> openAnother() const
    {
        auto database = std::make_unique<db::Database>();
        db::Target target;
        if (m_onServer)
            target = *app::serverTarget(ConnString());
        else
            target.path = path();
        QObject answers;
        database->open(target, &answers, [](const db::Opened &) {});
        testsupport::settle(database.get());
        return database;
    }

private:
    testsupport::ProgramFolder m_folder;
    bool m_onServer;
    TestServer &m_server;
    std::unique_ptr<PasswordFile> m_login;
    QString m_database;
};

// The program as it starts again after ending: a new connection, and the
// end of the last run forgotten.
void startAgain()
{
    releaseCurrentDb();
    platform::resetProgramEnd();
    platform::setEndObserver([](int) {});
}

// What the dialog of 恢复备份… lists, a row a copy: its columns joined by "|".
QStringList listed(RestoreBackupDialog *dialog)
{
    QStringList rows;
    for (int i = 0; i < dialog->list()->topLevelItemCount(); ++i) {
        QStringList columns;
        for (int c = 0; c < dialog->list()->columnCount(); ++c)
            columns << dialog->list()->topLevelItem(i)->text(c);
        rows << columns.join(QLatin1Char('|'));
    }
    return rows;
}

// 恢复备份… on the window, the copy in row `row` chosen and put back after
// the question; what the dialog listed comes back.
QStringList restoreThroughMenu(frmMain &w, ScriptedPrompter &prompts, int row)
{
    QStringList shown;
    prompts.setWhileOpen([&shown, row](const ScriptedPrompter::Shown &s) {
        if (auto *dialog = qobject_cast<RestoreBackupDialog *>(s.dialog.data())) {
            shown = listed(dialog);
            dialog->list()->setCurrentItem(dialog->list()->topLevelItem(row));
        }
    });
    prompts.answer(QDialog::Accepted);
    prompts.answer(QStringLiteral("恢复(R)"));
    prompts.answer(platform::vbOK);
    w.menuCommand(QStringLiteral("mnuRestoreBackup"))->trigger();
    testsupport::settle();
    prompts.setWhileOpen({});
    return shown;
}

// 导入… of a CSV file with these lines, the preview confirmed, through the
// window; the message after it comes back.
QString importThroughWindow(City &city, frmMain &w, ScriptedPrompter &prompts, const QByteArray &rows)
{
    const QString csv = city.folder().file(QStringLiteral("new.csv"));
    if (!testsupport::writeAll(csv, "类别,名称,左(缇),上(缇)\r\n" + rows))
        return QStringLiteral("new.csv not written");
    prompts.answer(QDialog::Accepted); // the preview
    prompts.answer(platform::vbOK);
    exchange::importFile(&w, w.mapModel(), csv);
    testsupport::settle();
    return prompts.shown().isEmpty() ? QString() : prompts.shown().last().text;
}

QList<db::BackupCopy> copiesNow()
{
    QList<db::BackupCopy> copies;
    QString why;
    const bool ok = testsupport::onDatabase([&] { return db::listBackups(*db::Session::current(), &copies, &why); });
    if (!ok)
        qWarning() << "the copies could not be listed:" << why;
    return copies;
}

QStringList reasonsOf(const QList<db::BackupCopy> &copies)
{
    QStringList reasons;
    for (const db::BackupCopy &c : copies)
        reasons << c.reason;
    return reasons;
}

} // namespace

class tst_Backup : public QObject
{
    Q_OBJECT

    TestServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.isValid(), "no test server: CITYINFO_TEST_SERVER names no folder written by start.sh");
    }

    void cleanup()
    {
        releaseCurrentDb();
        app::forgetServerPasswords();
    }

    void engines_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }

    // Reset, then 恢复备份… at the next start: every row of every table is
    // back as it was, the map shows the items again, and so does the other
    // clerk's map, which the reset had emptied. The question said where the
    // copy goes; the list says when, by whom, before what, how much.
    void resetThenRestore_data() { engines_data(); }
    void resetThenRestore()
    {
        QFETCH(bool, onServer);
        City city(onServer, m_server);
        const QStringList before = city.dump();
        QCOMPARE(before.size(), 3 + 2 + 10);
        QVERIFY(CurrentDb());
        const auto other = city.openAnother();
        map::MapModel clerkB(other.get());
        clerkB.watchChanges();
        clerkB.LoadMapItems();
        QVERIFY(testsupport::settle());
        QCOMPARE(clerkB.count(), 3);

        ScriptedPrompter prompts;
        auto w = std::make_unique<frmMain>();
        QVERIFY(testsupport::settle());
        prompts.answer(QStringLiteral("是(Y)"));
        prompts.answer(platform::vbOK);
        w->menuCommand(QStringLiteral("mnuRest"))->trigger();
        QVERIFY(testsupport::settle());
        QCOMPARE(prompts.shown().size(), 2);
        const QString place = onServer ? QStringLiteral("数据库服务器上的模式 cityinfo_backup_")
                                       : QDir::toNativeSeparators(city.path() + QStringLiteral(".backups"));
        QVERIFY2(prompts.shown().at(0).text.contains(QStringLiteral("清空之前, 库内数据自动备份到 ") + place),
                 qPrintable(prompts.shown().at(0).text));
        QCOMPARE(prompts.shown().at(1).text, QStringLiteral("初始化完毕,请重新运行本程序"));
        QVERIFY(city.folder().ended());
        QCOMPARE(city.dump(), QStringList());
        QTRY_COMPARE(clerkB.count(), 0);

        w.reset();
        startAgain();
        prompts.clear();
        w = std::make_unique<frmMain>();
        QVERIFY(testsupport::settle());
        QCOMPARE(w->mapModel()->count(), 0);
        const QStringList shown = restoreThroughMenu(*w, prompts, 0);
        QCOMPARE(shown.size(), 1);
        const QString clerk = onServer ? m_server.user() : platform::loginName();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\|%1\\|清空数据库之前\\|3\\|12$")
                                        .arg(QRegularExpression::escape(clerk)))
                     .match(shown.at(0))
                     .hasMatch(),
                 qPrintable(shown.at(0)));
        QCOMPARE(prompts.shown().size(), 3);
        QCOMPARE(prompts.shown().at(1).kind, ScriptedPrompter::Kind::Choice);
        QVERIFY(prompts.shown().at(1).text.contains(QStringLiteral("清空数据库之前, 3 个图标, 12 条记录")));
        QCOMPARE(prompts.shown().at(1).buttons.at(prompts.shown().at(1).defaultButton), QStringLiteral("取消"));
        QVERIFY2(prompts.shown().at(2).text.endsWith(QStringLiteral("的备份: 3 个图标, 12 条记录。")),
                 qPrintable(prompts.shown().at(2).text));

        QCOMPARE(city.dump(), before);
        QCOMPARE(w->mapModel()->count(), 3);
        QTRY_COMPARE(clerkB.count(), 3);
        // A record added after it is numbered after the ones put back.
        const QString lastNumber = QStringLiteral("SELECT max(%1) FROM %2")
                                       .arg(city.quoted(QStringLiteral("编号")), city.quoted(QStringLiteral("酒店宾馆")));
        const int last = city.query(lastNumber).at(0).at(0).toInt();
        city.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES ('新店')").arg(city.quoted(QStringLiteral("酒店宾馆")),
                                                                        city.quoted(QStringLiteral("名称"))));
        QCOMPARE(city.query(lastNumber).at(0).at(0).toInt(), last + 1);
        // The empty database was not copied before the restore.
        QCOMPARE(copiesNow().size(), 1);
    }

    // Another clerk stores an item while the reset waits for the write
    // lock (on the file after the reset's copy was read): what the reset
    // deletes is all in its copy, and nothing of the other's stays.
    void resetCopiesWhatItDeletes_data() { engines_data(); }
    void resetCopiesWhatItDeletes()
    {
        QFETCH(bool, onServer);
        City city(onServer, m_server);
        ScriptedPrompter prompts;
        frmMain w;
        QVERIFY(testsupport::settle());
        const QString insert = QStringLiteral("INSERT INTO tblMap VALUES ('usrBank1', '别人的', 0, 0, 540, 1095)");
        QProcess other;
        QSqlDatabase otherConnection;
        const QString otherName = QStringLiteral("another clerk");
        if (onServer) {
            QSqlError error;
            QVERIFY(db::openServerConnection({m_server.host(), -1, city.serverDatabase()}, m_server.user(),
                                             m_server.password(), otherName, &otherConnection, &error));
            QVERIFY(QSqlQuery(otherConnection).exec(QStringLiteral("BEGIN")));
            QVERIFY(QSqlQuery(otherConnection).exec(insert));
        } else {
            other.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import sqlite3, sys, time\n"
                                        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                        "c.execute('BEGIN IMMEDIATE')\n"
                                        "c.execute(sys.argv[2])\n"
                                        "print('locked', flush=True)\n"
                                        "time.sleep(1.5)\n"
                                        "c.execute('COMMIT')\n"),
                         city.path(), insert});
            QVERIFY(other.waitForReadyRead(10000));
            QVERIFY(other.readAllStandardOutput().contains("locked"));
        }
        prompts.answer(QStringLiteral("是(Y)"));
        prompts.answer(platform::vbOK);
        w.menuCommand(QStringLiteral("mnuRest"))->trigger();
        if (onServer) {
            QTest::qWait(1500);
            QVERIFY(QSqlQuery(otherConnection).exec(QStringLiteral("COMMIT")));
            otherConnection = QSqlDatabase();
            QSqlDatabase::removeDatabase(otherName);
        }
        QVERIFY(testsupport::settle());
        if (!onServer) {
            // It may have ended while the reset's answer was awaited.
            QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, 10000);
            QCOMPARE(other.exitCode(), 0);
        }
        QCOMPARE(prompts.shown().last().text, QStringLiteral("初始化完毕,请重新运行本程序"));
        QCOMPARE(city.dump(), QStringList());
        if (onServer) {
            const QList<QVariantList> schemas =
                city.query(QStringLiteral("SELECT nspname FROM pg_namespace WHERE nspname LIKE 'cityinfo_backup_%'"));
            QCOMPARE(schemas.size(), 1);
            QCOMPARE(city.query(QStringLiteral("SELECT count(*) FROM %1.tblmap")
                                    .arg(data::SqlDialect::exactName(schemas.at(0).at(0).toString())))
                         .at(0)
                         .at(0)
                         .toInt(),
                     4);
            return;
        }
        const QDir folder(city.path() + QStringLiteral(".backups"));
        const QStringList copies = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(testsupport::query(folder.filePath(copies.first()), QStringLiteral("SELECT count(*) FROM tblMap"))
                     .at(0)
                     .at(0)
                     .toInt(),
                 4);
    }

    // Seven copies: the five newest stay, newest first, each with the rows
    // it was made with; on the file nothing else is left in the folder.
    void fiveCopiesKept_data() { engines_data(); }
    void fiveCopiesKept()
    {
        QFETCH(bool, onServer);
        City city(onServer, m_server);
        QVERIFY(CurrentDb());
        for (int n = 1; n <= 7; ++n) {
            city.exec(QStringLiteral("INSERT INTO tblMap VALUES (?, 'x', 0, 0, 540, 1095)"),
                      {QStringLiteral("usrBank%1").arg(n)});
            db::BackupCopy made;
            QString why;
            QVERIFY2(testsupport::onDatabase([&] {
                         return db::keepBackup(*db::Session::current(), QStringLiteral("第%1份").arg(n), &made, &why);
                     }),
                     qPrintable(why));
            QCOMPARE(made.items(), qint64(3 + n));
        }
        const QList<db::BackupCopy> copies = copiesNow();
        QCOMPARE(reasonsOf(copies), (QStringList{"第7份", "第6份", "第5份", "第4份", "第3份"}));
        for (int i = 0; i < copies.size(); ++i)
            QCOMPARE(copies.at(i).items(), qint64(3 + 7 - i));
        if (onServer) {
            QCOMPARE(city.query(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'cityinfo_backup_%'"))
                         .at(0)
                         .at(0)
                         .toInt(),
                     5);
        } else {
            const QDir folder(city.path() + QStringLiteral(".backups"));
            QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 5);
        }
    }

    // The copy goes to a full disk: the reset, or the import, stops with a
    // message naming the cause, and every row stays as it was; nothing is
    // left on the disk.
    void copyFailureStops_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("reset") << QStringLiteral("reset");
        QTest::newRow("import") << QStringLiteral("import");
    }
    void copyFailureStops()
    {
        QFETCH(QString, command);
        City city(false, m_server);
        testsupport::SmallDisk disk(1 << 20);
        if (!disk.isMounted())
            QSKIP("a small file system cannot be mounted here");
        QVERIFY(QFile::link(disk.path(), city.path() + QStringLiteral(".backups")));
        QVERIFY(disk.leaveFree(8 * 1024));
        const QStringList before = city.dump();

        ScriptedPrompter prompts;
        frmMain w;
        QVERIFY(testsupport::settle());
        QString expected, told;
        if (command == QLatin1String("reset")) {
            prompts.answer(QStringLiteral("是(Y)"));
            prompts.answer(platform::vbOK);
            w.menuCommand(QStringLiteral("mnuRest"))->trigger();
            QVERIFY(testsupport::settle());
            told = prompts.shown().last().text;
            expected = QStringLiteral("清空数据库失败, 库内数据没有改变: 不能备份库内数据: ");
        } else {
            told = importThroughWindow(city, w, prompts, "酒店宾馆,新店,100,200\r\n");
            expected = QStringLiteral("导入没有完成，数据库没有任何改变：不能备份库内数据: ");
        }
        QVERIFY2(told.startsWith(expected), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("磁盘已满")), qPrintable(told));
        QCOMPARE(city.dump(), before);
        QVERIFY(!city.folder().ended());
        QCOMPARE(disk.entries(), QStringList());
    }

    // An import keeps a copy of what was there before it; putting it back
    // first keeps a copy of the imported state, which can be put back in
    // turn.
    void importThenRestore()
    {
        City city(false, m_server);
        const QStringList before = city.dump();
        ScriptedPrompter prompts;
        frmMain w;
        QVERIFY(testsupport::settle());
        QVERIFY(importThroughWindow(city, w, prompts, "酒店宾馆,新店,100,200\r\n学校,二中,300,400\r\n")
                    .startsWith(QStringLiteral("已导入")));
        const QStringList imported = city.dump();
        QCOMPARE(imported.size(), before.size() + 4);

        prompts.clear();
        QStringList shown = restoreThroughMenu(w, prompts, 0);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.at(0).endsWith(QStringLiteral("|导入 new.csv 之前|3|12")), qPrintable(shown.at(0)));
        QCOMPARE(city.dump(), before);
        QCOMPARE(w.mapModel()->count(), 3);

        prompts.clear();
        shown = restoreThroughMenu(w, prompts, 0);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.at(0).endsWith(QStringLiteral("|恢复备份之前|5|14")), qPrintable(shown.at(0)));
        QCOMPARE(city.dump(), imported);
        QCOMPARE(w.mapModel()->count(), 5);
    }

    // Only a copy the list gives is put back: a city database elsewhere, a
    // file in the folder that is no copy, a schema that is none, a name
    // made to change the statement. Nothing is changed.
    void noCopyRefused_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("id"); // FOLDER: the copies' folder
        QTest::newRow("file elsewhere") << false << QStringLiteral("elsewhere.mdb");
        QTest::newRow("file no copy") << false << QStringLiteral("FOLDER/Data-20240101-000000.mdb");
        QTest::newRow("server public") << true << QStringLiteral("public");
        QTest::newRow("server statement")
            << true << QStringLiteral("cityinfo_backup_20240101_000000.tblmap; DROP TABLE tblmap; --");
    }
    void noCopyRefused()
    {
        QFETCH(bool, onServer);
        QFETCH(QString, id);
        City city(onServer, m_server);
        QVERIFY(CurrentDb());
        if (!onServer) {
            // A true copy of this city, and city databases that are none.
            db::BackupCopy made;
            QString why;
            QVERIFY(testsupport::onDatabase(
                [&] { return db::keepBackup(*db::Session::current(), QStringLiteral("真的"), &made, &why); }));
            const QString folder = city.path() + QStringLiteral(".backups");
            id = id.startsWith(QLatin1String("FOLDER/")) ? folder + id.mid(6) : city.folder().file(id);
            QVERIFY(testsupport::ProgramFolder::createDatabase(id));
        }
        const QStringList before = city.dump();
        db::BackupCopy restored, kept;
        QString why;
        QVERIFY(!testsupport::onDatabase([&] {
            return db::restoreBackup(*db::Session::current(), id, QStringLiteral("之前"), &restored, &kept, &why);
        }));
        QVERIFY2(why.startsWith(QStringLiteral("找不到这份备份")), qPrintable(why));
        QCOMPARE(city.dump(), before);
        QCOMPARE(copiesNow().size(), onServer ? 0 : 1);
    }
};

CITYINFO_TEST_MAIN(tst_Backup)
#include "tst_backup.moc"
