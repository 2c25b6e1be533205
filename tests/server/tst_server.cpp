// The program on the office's database server: the connection that the
// settings choose (the login, its password, and what the user is told when
// it fails), the schema tool, and the main paths with the same outcomes as
// on the file: restore, placement, a record window's update and delete,
// the finder and distance lists, the reset, and the export, import and
// record search.

#include "TestServer.h"
#include "MapInput.h"
#include "TestSupport.h"

#include "app/CityDatabase.h"
#include "app/ServerLogin.h"
#include "app/clsCurrentDb.h"
#include "app/modIni.h"
#include "data/Catalogue.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "db/Session.h"
#include "db/Schema.h"
#include "data/ServerAddress.h"
#include "data/SqlDialect.h"
#include "exchange/Csv.h"
#include "exchange/ImportPlan.h"
#include "exchange/ImportPreview.h"
#include "exchange/RecordSearch.h"
#include "mapitem/PendingRecordRequest.h"
#include "mapitem/usrItem.h"
#include "map/MapModel.h"
#include "workspace/MapScene.h"
#include "platform/ScriptedPrompter.h"
#include "platform/WindowRegistry.h"
#include "records/DataControl.h"
#include "records/RecordWindow.h"
#include "records/RecordWindowMember.h"
#include "tools/frmMapFind.h"
#include "tools/frmSpace.h"
#include "workspace/frmMain.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTcpServer>
#include <QListWidget>
#include <QSqlQuery>
#include <QTableView>

using platform::ScriptedPrompter;
using testsupport::ProgramFolder;

namespace {

const QStringList kSqlKeys{QStringLiteral("SqlServer"), QStringLiteral("SqlUser"), QStringLiteral("SqlPSW")};

void chooseServer(const QString &server, const QString &user, const QString &storedPassword = {})
{
    modIni::WriteIniValue(QStringLiteral("SqlServer"), server);
    modIni::WriteIniValue(QStringLiteral("SqlUser"), user);
    modIni::WriteIniValue(QStringLiteral("SqlPSW"), storedPassword);
}

QStringList sqlSettings()
{
    QStringList values;
    for (const QString &key : kSqlKeys)
        values << modIni::ReadIniValue(key);
    return values;
}

int countOf(const ScriptedPrompter &prompts, ScriptedPrompter::Kind kind)
{
    return int(std::count_if(prompts.shown().begin(), prompts.shown().end(),
                             [kind](const ScriptedPrompter::Shown &s) { return s.kind == kind; }));
}

usrItem *item(frmMain &w, const char *key, int index)
{
    // The map's rows are read on the database's thread.
    testsupport::settle();
    return w.mapScene()->item(QString::fromLatin1(key), index);
}

using testsupport::drag;

using testsupport::typeInto;

QStringList listed(tools::ItemList &items)
{
    QStringList names;
    for (int r = 0; r < items.model()->rowCount(); ++r)
        names << items.model()->index(r, 0).data().toString();
    return names;
}

void click(QTableView *view, const QString &name)
{
    const auto *model = view->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        if (index.data().toString() == name) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no entry %1").arg(name)));
}

// The geometry of a stored row as numbers, whatever type the driver reads.
QVariantList mapRow(const QVariantList &row)
{
    QVariantList out{row.value(0).toString(), row.value(1).toString()};
    for (int i = 2; i < row.size(); ++i)
        out << row.at(i).toDouble();
    return out;
}

} // namespace

class tst_Server : public QObject
{
    Q_OBJECT

    TestServer m_server;

    // A program folder whose settings choose a new city database on the
    // server, with a password file holding the right password.
    struct OnServer
    {
        explicit OnServer(tst_Server &t)
            : login(t.m_server.password()), database(t.m_server.newCityDatabase()), server(t.m_server)
        {
            chooseServer(server.serverText(database), server.user());
        }
        QList<QVariantList> rows(const QString &sql, const QVariantList &params = {}) const
        {
            // What the program asked of the server is answered first.
            testsupport::settle();
            return server.query(database, sql, params);
        }
        void storeItems(const QList<QVariantList> &items) const
        {
            for (const QVariantList &i : items)
                QVERIFY(server.exec(database, QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"), i));
        }
        // A record of the category table `table`: column, value pairs.
        void storeRecord(const QString &table, const QList<std::pair<QString, QVariant>> &values) const
        {
            QStringList columns;
            QStringList marks;
            QVariantList params;
            for (const auto &[column, value] : values) {
                columns << data::SqlDialect::exactName(column);
                marks << QStringLiteral("?");
                params << value;
            }
            QVERIFY(server.exec(database,
                                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(data::SqlDialect::exactName(table), columns.join(QLatin1Char(',')),
                                         marks.join(QLatin1Char(','))),
                                params));
        }

        ProgramFolder folder;
        PasswordFile login;
        ScriptedPrompter prompts;
        QString database;
        const TestServer &server;
    };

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

    // HOST[:PORT]/DATABASE: the database after the last "/", a port after
    // the last ":" of the rest; a socket folder is a host.
    void serverAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::newRow("host") << "dbhost/city" << "dbhost" << -1 << "city";
        QTest::newRow("host and port") << "dbhost:5433/city" << "dbhost" << 5433 << "city";
        QTest::newRow("socket folder") << "/var/run/postgresql/城市" << "/var/run/postgresql" << -1 << "城市";
        QTest::newRow("socket folder and port") << "/tmp/s:5433/city" << "/tmp/s" << 5433 << "city";
        for (const char *bad : {"dbhost", "dbhost/", "/city", ":5432/city", "dbhost:/city", "dbhost:0/city",
                                "dbhost:65536/city", "dbhost:54x/city"})
            QTest::newRow(bad) << bad << "" << -1 << "";
    }
    void serverAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        const auto a = data::parseServerAddress(text);
        QCOMPARE(a.has_value(), !host.isEmpty());
        if (!a)
            return;
        QCOMPARE(a->host, host);
        QCOMPARE(a->port, port);
        QCOMPARE(a->database, database);
        QCOMPARE(a->text(), text);
    }

    // The connection text of a server names it and the login, whatever
    // they hold, and is told from the file's.
    void serverConnString()
    {
        const QString server = QStringLiteral("/srv/o'neil;x/city");
        const QString user = QStringLiteral("O'Neil");
        const QString text = app::buildServerConnString(server, user);
        QVERIFY(app::namesServer(text));
        QCOMPARE(app::serverOf(text), server);
        QCOMPARE(app::userOf(text), user);
        QVERIFY(app::dialectOf(text).isServer());
        QVERIFY(!app::namesServer(app::buildConnString(QStringLiteral("/data/Data.mdb"))));
        QVERIFY(!app::dialectOf(app::buildConnString(QStringLiteral("/data/Data.mdb"))).isServer());
    }

    // The connection that the settings choose. The password comes from the
    // password file, or is typed into the masked box and kept in memory
    // only; SqlPSW is never read. A password the server refuses is asked
    // for again, saying so; the third refusal ends the program, as 取消
    // does. A server that cannot be reached or refuses the login is named
    // in the message, a Chinese summary with the server's own text on a
    // line of its own; the program ends, and the settings stay as they were.
    void connectFromSettings_data()
    {
        QTest::addColumn<QString>("passwordFile"); // right, wrong, none
        QTest::addColumn<QString>("server");       // city, empty, unreachable, missing, or the text itself
        QTest::addColumn<QStringList>("typed");    // the answers of the password boxes; empty: cancelled
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("message"); // part of the one message's first line; empty: none
        QTest::addColumn<int>("endStatus");   // -1: the connection is open

        const QString thrice = QStringLiteral("密码不正确, 已经试过 3 次");
        const QStringList none;
        QTest::newRow("password file") << "right" << "city" << none << "" << "" << -1;
        QTest::newRow("wrong password in the file, then typed") << "wrong" << "city" << QStringList{"right"} << "" << "" << -1;
        QTest::newRow("password typed") << "none" << "city" << QStringList{"right"} << "" << "" << -1;
        QTest::newRow("wrong, wrong, right") << "none" << "city" << QStringList{"wrong", "wrong", "right"} << "" << "" << -1;
        QTest::newRow("wrong three times") << "none" << "city" << QStringList{"wrong", "wrong", "wrong"} << "" << thrice << 1;
        QTest::newRow("wrong in the file and twice typed") << "wrong" << "city" << QStringList{"wrong", "wrong"} << ""
                                                           << thrice << 1;
        QTest::newRow("password box cancelled") << "none" << "city" << QStringList{""} << "" << "" << 0;
        QTest::newRow("cancelled after a wrong one") << "none" << "city" << QStringList{"wrong", ""} << "" << "" << 0;
        QTest::newRow("SqlPSW is never read") << "none" << "city" << QStringList{""} << "right" << "" << 0;
        QTest::newRow("unreachable server") << "right" << "unreachable" << none << "" << "无法连接数据库服务器" << 1;
        QTest::newRow("not of the server form") << "right" << "dbhost" << none << "" << "SqlServer 应写成" << 1;
        QTest::newRow("no city tables") << "right" << "empty" << none << "" << "上没有城市数据库" << 1;
        QTest::newRow("no such database") << "right" << "missing" << none << "" << "上没有数据库 missing_" << 1;
    }
    void connectFromSettings()
    {
        QFETCH(QString, passwordFile);
        QFETCH(QString, server);
        QFETCH(QStringList, typed);
        QFETCH(QString, storedPassword);
        QFETCH(QString, message);
        QFETCH(int, endStatus);

        const QString right = m_server.password();
        auto passwordOf = [&](const QString &which) {
            return which == QLatin1String("right") ? right
                                                   : which == QLatin1String("wrong") ? QStringLiteral("not-it") : QString();
        };
        QString serverText = server;
        if (server == QLatin1String("city"))
            serverText = m_server.serverText(m_server.newCityDatabase());
        else if (server == QLatin1String("empty"))
            serverText = m_server.serverText(m_server.newEmptyDatabase());
        else if (server == QLatin1String("missing"))
            serverText = m_server.serverText(m_server.freshName(QStringLiteral("missing")));
        else if (server == QLatin1String("unreachable"))
            serverText = QStringLiteral("/tmp/cityinfo-no-server-%1/city").arg(QCoreApplication::applicationPid());

        ProgramFolder folder;
        const PasswordFile login(passwordOf(passwordFile));
        ScriptedPrompter prompts;
        for (const QString &answer : std::as_const(typed))
            prompts.answer(passwordOf(answer));
        chooseServer(serverText, m_server.user(), passwordOf(storedPassword));
        const QStringList before = sqlSettings();

        clsCurrentDb *db = CurrentDb();
        QCOMPARE(db != nullptr, endStatus < 0);
        QCOMPARE(folder.ended(), endStatus >= 0);
        if (endStatus >= 0)
            QCOMPARE(folder.endStatus(), endStatus);
        QStringList boxes;
        for (const ScriptedPrompter::Shown &p : prompts.shown())
            if (p.kind == ScriptedPrompter::Kind::Password)
                boxes << p.text;
        QCOMPARE(boxes.size(), typed.size());
        // A box after a refused password says why it comes again.
        const bool refusedFirst = passwordFile == QLatin1String("wrong");
        for (int i = 0; i < boxes.size(); ++i) {
            const bool again = i > 0 ? typed[i - 1] == QLatin1String("wrong") : refusedFirst;
            QCOMPARE(boxes[i].startsWith(QStringLiteral("密码不正确")), again);
            QVERIFY2(boxes[i].contains(QStringLiteral("要求用户 cityinfo 的密码")), qPrintable(boxes[i]));
        }
        QCOMPARE(countOf(prompts, ScriptedPrompter::Kind::Message), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            const auto shown = std::find_if(prompts.shown().begin(), prompts.shown().end(), [](const auto &s) {
                return s.kind == ScriptedPrompter::Kind::Message;
            });
            QVERIFY2(shown->text.section(QLatin1Char('\n'), 0, 0).contains(message), qPrintable(shown->text));
            // The server's own text (or the client library's) comes after it.
            if (server != QLatin1String("dbhost"))
                QVERIFY2(!shown->text.section(QLatin1Char('\n'), 1).trimmed().isEmpty(), qPrintable(shown->text));
        }
        QCOMPARE(sqlSettings(), before);
        // No password is kept where it could be read back.
        QVERIFY(!testsupport::readAll(modIni::SettingsFile()).contains(right.toUtf8()) || storedPassword == "right");
        QVERIFY(!ConnString().contains(right));
        if (!db)
            return;
        QVERIFY(db->dialect().isServer());
        QCOMPARE(db->database()->target().server->database, serverText.section(QLatin1Char('/'), -1));
    }

    // A server that takes the connection and never answers: the start gives
    // up after the connection time limit, once, and says so.
    void silentServerAtStart()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost)); // the system takes connections; nobody answers
        ProgramFolder folder;
        const PasswordFile login(m_server.password());
        ScriptedPrompter prompts;
        chooseServer(QStringLiteral("127.0.0.1:%1/city").arg(silent.serverPort()), m_server.user());
        QElapsedTimer took;
        took.start();
        QVERIFY(!CurrentDb());
        const qint64 ms = took.elapsed();
        qInfo("the start gave up after %lld ms", ms);
        QVERIFY2(ms < 9000, qPrintable(QString::number(ms)));
        QCOMPARE(folder.endStatus(), 1);
        QCOMPARE(countOf(prompts, ScriptedPrompter::Kind::Message), 1);
        QVERIFY(prompts.shown().last().text.startsWith(QStringLiteral("无法连接数据库服务器")));
    }

    // cityinfo-initdb --server makes the eleven tables, creating the
    // database when there is none, and never touches one that holds them.
    void initdbTool()
    {
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/cityinfo-initdb");
        const PasswordFile login(m_server.password());
        const QString database = m_server.freshName(QStringLiteral("initdb"));
        const QStringList args{"--server", m_server.serverText(database), "--user", m_server.user()};
        QCOMPARE(QProcess::execute(tool, args), 0);

        auto columnsOf = [&](const QString &table) {
            QStringList names;
            for (const auto &row : m_server.query(database,
                                                  QStringLiteral("SELECT column_name FROM information_schema.columns "
                                                                 "WHERE table_name = ? ORDER BY ordinal_position"),
                                                  {table}))
                names << row.at(0).toString();
            return names;
        };
        QCOMPARE(columnsOf(QStringLiteral("tblmap")),
                 (QStringList{"ctlname", "itemname", "top", "left", "height", "width"}));
        for (const data::Category &c : data::categories())
            QCOMPARE(columnsOf(c.caption), c.columns);
        // The database numbers the records; a CtlName is stored once.
        QCOMPARE(m_server.query(database, QStringLiteral("INSERT INTO 医院 (名称) VALUES ('a') RETURNING 编号")),
                 (QList<QVariantList>{{1}}));
        QVERIFY(m_server.exec(database, QStringLiteral("INSERT INTO tblMap (CtlName) VALUES ('usrHotel1')")));
        QVERIFY(!m_server.exec(database, QStringLiteral("INSERT INTO tblMap (CtlName) VALUES ('usrHotel1')")));

        QCOMPARE(QProcess::execute(tool, args), 1);
        QCOMPARE(m_server.query(database, QStringLiteral("SELECT count(*) FROM tblMap")).at(0).at(0).toInt(), 1);

        // A database that exists without the tables gets them.
        const QString empty = m_server.newEmptyDatabase();
        QCOMPARE(QProcess::execute(tool, {"--user", m_server.user(), "--server", m_server.serverText(empty)}), 0);
        QCOMPARE(m_server.query(empty, QStringLiteral("SELECT count(*) FROM 大型商场")).at(0).at(0).toInt(), 0);

        QCOMPARE(QProcess::execute(tool, {"--server", "no-database", "--user", m_server.user()}), 2);
        // Without --user the login is this desktop's, as an empty SqlUser
        // is: here not the server's login, so the server refuses it.
        if (qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME")) != m_server.user())
            QCOMPARE(QProcess::execute(tool, {"--server", m_server.serverText(m_server.freshName(QStringLiteral("initdb")))}), 1);
    }

    // A login that may only read (cityinfo-initdb --grant-viewer) starts
    // read-only: the title says so, the palette, the writing commands and a
    // record window's buttons are disabled, a drag moves nothing, and the
    // others' changes still come onto the map. An editor's login
    // (--grant-editor) works as the owner's does.
    void grantedLogin_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::newRow("viewer") << false;
        QTest::newRow("editor") << true;
    }
    void grantedLogin()
    {
        QFETCH(bool, editor);
        OnServer s(*this);
        s.storeItems({{"usrHotel1", "旧店", 1500.0, 3000.0}, {"usrHotel2", "别店", 2100.0, 3000.0}});
        QVERIFY(s.server.exec(s.database, QStringLiteral("INSERT INTO 酒店宾馆 (名称) VALUES ('旧店')")));
        const QString login = m_server.freshName(QStringLiteral("clerk"));
        // The password file gives every login the test server's password.
        QVERIFY(m_server.exec(QStringLiteral("postgres"),
                              QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(login, m_server.password())));
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/cityinfo-initdb");
        QCOMPARE(QProcess::execute(tool, {"--server", s.server.serverText(s.database), "--user", m_server.user(),
                                          editor ? "--grant-editor" : "--grant-viewer", login}),
                 0);
        chooseServer(s.server.serverText(s.database), login);

        frmMain w;
        QObject::connect(&w, &frmMain::recordWindowRequested, &w,
                         [&w](const data::Category &c) { records::showRecordWindow(c, &w, w.mapModel()); });
        w.show();
        QVERIFY(!s.folder.ended());
        usrItem *hotel = item(w, "usrHotel", 1);
        QVERIFY(hotel);
        QCOMPARE(w.windowTitle().contains(QStringLiteral("只读")), !editor);
        QCOMPARE(w.mapScene()->paletteIcon(0)->isEnabled(), editor);
        for (const char *command : {"mnuRest", "mnuImport", "mnuGeoref"})
            QCOMPARE(w.menuCommand(QString::fromLatin1(command))->isEnabled(), editor);

        drag(hotel, QPoint(300, 200));
        const auto place = [&] {
            return mapRow(s.rows(QStringLiteral("SELECT CtlName, ItemName, \"left\", top FROM tblMap WHERE CtlName = 'usrHotel1'"))
                              .value(0));
        };
        QCOMPARE(place().value(2).toDouble() == 3000.0, !editor);
        QCOMPARE(hotel->Left() == 3000.0, !editor);

        // Another clerk moves the other hotel.
        QVERIFY(s.server.exec(s.database, QStringLiteral("UPDATE tblMap SET \"left\" = 7500 WHERE CtlName = 'usrHotel2'")));
        QTRY_COMPARE_WITH_TIMEOUT(w.mapModel()->item(*map::ItemKey::from("usrHotel", "2"))->rect.left(), 7500.0, 5000);

        OpenItemRecord(&w, QStringLiteral("usrHotel"), 1, QStringLiteral("旧店"));
        QVERIFY(testsupport::settle());
        auto *window = qobject_cast<records::RecordWindow *>(
            platform::openWindow(records::memberFor(QStringLiteral("usrHotel"))->windowName()));
        QVERIFY(window);
        QCOMPARE(window->datPrimaryRS()->recordCount(), 1);
        QCOMPARE(window->cmdUpdate()->isEnabled(), editor);
        QCOMPARE(window->cmdDelete()->isEnabled(), editor);
        QCOMPARE(window->txtFields(2)->isReadOnly(), !editor);
        window->close();
        QCOMPARE(countOf(s.prompts, ScriptedPrompter::Kind::Message), 0);
    }

    // The stored items come back at the start; a drag from the palette
    // stores the row and the record, a later drag updates the row only, and
    // a name with an apostrophe finds its record.
    void restoreAndPlacement()
    {
        OnServer s(*this);
        s.storeItems({{"usrHotel1", "旧店", 1500.0, 3000.0}, {"usrBank3", "银行", 2000.0, 4000.0}});
        QVERIFY(s.server.exec(s.database, QStringLiteral("INSERT INTO 酒店宾馆 (名称) VALUES ('旧店')")));
        frmMain w;
        w.show();
        QVERIFY(!s.folder.ended());
        usrItem *old = item(w, "usrHotel", 1);
        QCOMPARE(old->Text(), QStringLiteral("旧店"));
        QCOMPARE(QPointF(old->Left(), old->Top()), QPointF(3000, 1500));
        QCOMPARE(item(w, "usrBank", 3)->Text(), QStringLiteral("银行"));
        QCOMPARE(w.mapModel()->paletteIndex(map::ItemKey::from("usrBank", "3")->category), 4);

        auto stored = [&](const char *ctlName) {
            const auto rows = s.rows(
                QStringLiteral("SELECT CtlName, ItemName, Top, \"left\", Height, Width FROM tblMap WHERE CtlName = ?"),
                {QString::fromLatin1(ctlName)});
            return rows.isEmpty() ? QVariantList() : mapRow(rows.first());
        };
        usrItem *placed = item(w, "usrHotel", 2);
        drag(placed, QPoint(300, 200));
        QCOMPARE(stored("usrHotel2"),
                 (QVariantList{"usrHotel2", "酒店宾馆3", placed->Top(), placed->Left(), 540.0, 1095.0}));
        drag(placed, QPoint(-15, 30));
        drag(old, QPoint(10, 10));
        QCOMPARE(stored("usrHotel2"),
                 (QVariantList{"usrHotel2", "酒店宾馆3", placed->Top(), placed->Left(), 540.0, 1095.0}));
        QCOMPARE(stored("usrHotel1").value(2).toDouble(), old->Top());
        QCOMPARE(s.rows(QStringLiteral("SELECT 编号, 名称 FROM 酒店宾馆 ORDER BY 编号")),
                 (QList<QVariantList>{{1, "旧店"}, {2, "酒店宾馆3"}}));

        const QString awkward = QStringLiteral("O'Neil; 50% 花园");
        const auto renamed = w.mapModel()->renameItem(*map::ItemKey::from("usrHotel", "2"), awkward,
                                                       [](db::Session &, QString *) { return true; });
        QVERIFY(testsupport::settle());
        QVERIFY(renamed->ok());
        drag(placed, QPoint(1, 1));
        QCOMPARE(stored("usrHotel2").value(1).toString(), awkward);
        QCOMPARE(s.rows(QStringLiteral("SELECT 名称 FROM 酒店宾馆 WHERE 编号 = 3")), (QList<QVariantList>{{awkward}}));
        QCOMPARE(countOf(s.prompts, ScriptedPrompter::Kind::Message), 0);
    }

    // A record window opened from an item: Update renames the item, its
    // row and the record; Delete removes the row, the item and the record.
    void recordWindowUpdateAndDelete()
    {
        OnServer s(*this);
        s.storeItems({{"usrHospital1", "甲", 1500.0, 3000.0}, {"usrHospital2", "甲", 2100.0, 3000.0}});
        for (const char *name : {"甲", "乙"})
            QVERIFY(s.server.exec(s.database, QStringLiteral("INSERT INTO 医院 (名称) VALUES (?)"), {QString::fromUtf8(name)}));
        frmMain w;
        QObject::connect(&w, &frmMain::recordWindowRequested, &w,
                         [&w](const data::Category &c) { records::showRecordWindow(c, &w, w.mapModel()); });
        w.show();
        usrItem *hospital = item(w, "usrHospital", 1);
        OpenItemRecord(&w, QStringLiteral("usrHospital"), 1, hospital->Text());
        QVERIFY(testsupport::settle());
        auto *window = qobject_cast<records::RecordWindow *>(
            platform::openWindow(records::memberFor(QStringLiteral("usrHospital"))->windowName()));
        QVERIFY(window);
        QCOMPARE(window->datPrimaryRS()->recordCount(), 1);
        QCOMPARE(window->nameField()->text(), QStringLiteral("甲"));

        typeInto(window->nameField(), QStringLiteral("O'Neil 丙"));
        typeInto(window->txtFields(2), QStringLiteral("120"));
        window->cmdUpdate()->click();
        QVERIFY(testsupport::settle());
        QCOMPARE(hospital->Text(), QStringLiteral("O'Neil 丙"));
        QCOMPARE(s.rows(QStringLiteral("SELECT CtlName, ItemName FROM tblMap ORDER BY CtlName")),
                 (QList<QVariantList>{{"usrHospital1", "O'Neil 丙"}, {"usrHospital2", "甲"}}));
        QCOMPARE(s.rows(QStringLiteral("SELECT 名称, coalesce(电话, '-') FROM 医院 ORDER BY 编号")),
                 (QList<QVariantList>{{"O'Neil 丙", "120"}, {"乙", "-"}}));

        s.prompts.answer(platform::vbYes);
        window->cmdDelete()->click();
        QVERIFY(testsupport::settle());
        QCOMPARE(s.rows(QStringLiteral("SELECT CtlName FROM tblMap")), (QList<QVariantList>{{"usrHospital2"}}));
        QVERIFY(!w.mapModel()->item(*map::ItemKey::from("usrHospital", "1"))); // off the map
        QCOMPARE(s.rows(QStringLiteral("SELECT 名称 FROM 医院")), (QList<QVariantList>{{"乙"}}));
        QCOMPARE(countOf(s.prompts, ScriptedPrompter::Kind::Message), 1); // the question only
        window->close();
    }

    // The finder lists and filters the stored items; the distance window
    // reads their positions.
    void finderAndDistance()
    {
        OnServer s(*this);
        s.storeItems({{"usrHotel1", "A", 1000.0, 2000.0}, {"usrBank1", "B", 1300.0, 2400.0},
                      {"usrMine1", "O'Neil", 0.0, 0.0}});
        frmMain w;
        w.show();
        QVERIFY(testsupport::settle());
        frmMapFind find(&w, w.mapModel());
        QVERIFY(testsupport::settle());
        QCOMPARE(listed(find.items()).size(), 3);
        find.txtFind()->setText(QStringLiteral("'N"));
        QCOMPARE(listed(find.items()), QStringList{"O'Neil"});

        frmSpace space(&w, w.mapModel());
        space.show();
        QVERIFY(testsupport::settle());
        click(space.lvW(), QStringLiteral("A"));
        QCOMPARE(space.l1()->property("Tag").toString(), QStringLiteral("1000|2000"));
        click(space.lvW(), QStringLiteral("B"));
        QVERIFY2(space.noteText().endsWith(QStringLiteral("核算比例尺   50000")), qPrintable(space.noteText()));
        QCOMPARE(countOf(s.prompts, ScriptedPrompter::Kind::Message), 0);
    }

    // 导出…, 导入… and 查找记录… on the server, with the outcomes they have
    // on the file: the export's CSV files byte for byte (records and items
    // joined by name, the awkward values kept), the import's rows, records
    // and fresh CtlNames past an item another clerk stores while the preview
    // is open, and the search's letter case, wildcards and quotes.
    void exchangeCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text"); // the file to read back, the CSV to import, or the text searched
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("export: hotels") << "export" << "城市_酒店宾馆.csv"
                                        << QStringList{
                                               "已导出5条记录、6个图标",
                                               "类别,编号,名称,电话,电子邮箱,房间数目,级别,CtlName,左(缇),上(缇),左(像素),上(像素)",
                                               "酒店宾馆,1,春城饭店,0871-3163888,info@chuncheng.cn,0120,\"四星, 涉外\",usrHotel1,1500,3000,100,200",
                                               "酒店宾馆,2,\"Say \"\"Hi\"\" Inn\",,,12,\"第一行\n第二行\",usrHotel2,1234.5,0,82,0",
                                               "酒店宾馆,3,翠湖宾馆,,,,,,,,,",
                                               "酒店宾馆,,无记录酒店,,,,,usrHotel3,15,30,1,2"};
        QTest::newRow("export: factories sharing one name")
            << "export" << "城市_企业工厂.csv"
            << QStringList{"已导出5条记录、6个图标",
                           "类别,编号,企业名称,产品,电话,概况,类型,排污指标,CtlName,左(缇),上(缇),左(像素),上(像素)",
                           "企业工厂,1,同名厂,机床,,,,,usrFactory1,300,600,20,40",
                           "企业工厂,2,同名厂,电机,,,,,usrFactory3,150,150,10,10",
                           "企业工厂,,同名厂,,,,,,usrFactory5,450,900,30,60"};

        QTest::newRow("import: rows, records, an item placed")
            << "import"
            << "类别,名称,左(缇),上(缇),电话\n酒店宾馆,新店,15,30,0871\n银行网点,某银行,45,60,\n"
               "酒店宾馆,翠湖宾馆,,,123\n酒店宾馆,春城饭店,1,1,\n"
            << QStringList{"预览：共4行：将放置2个图标，新增3条记录；1行有问题，不导入",
                           "第5行：与已有图标重复（usrHotel1，同类别同名）",
                           "已导入：放置2个图标，新增3条记录。",
                           "usrBank1|某银行|60|45|540|1095",
                           "usrHotel1|春城饭店|0|0|540|1095",
                           "usrHotel2|别人的|9|9|540|1095",
                           "usrHotel3|新店|30|15|540|1095",
                           "酒店宾馆|春城饭店|1",
                           "酒店宾馆|新店|0871",
                           "酒店宾馆|翠湖宾馆|123",
                           "银行网点|某银行|",
                           "地图|usrHotel3|新店",
                           "地图|usrBank1|某银行"};

        // The search: category|name|the fields that hold the text.
        const auto search = [](const char *name, const char *text, const QStringList &hits) {
            QTest::newRow(name) << "search" << text << hits;
        };
        search("search: phone in two categories", "3163", {"酒店宾馆|Lake Hotel|电话", "企业工厂|云南机床厂|电话"});
        search("search: letters, case aside", "lake", {"酒店宾馆|Lake Hotel|名称、电子邮箱"});
        search("search: percent", "%", {"企业工厂|云南机床厂|概况", "银行网点|某银行|营业时间"});
        search("search: underscore", "_", {"企业工厂|云南机床厂|概况", "银行网点|某银行|营业时间"});
        search("search: percent is no wildcard", "0%国", {});
        search("search: apostrophes", "'12'", {"行政区|五华区|政府驻地"});
        search("search: backslash", "\\docs", {"医院|第一医院|级别"});
        search("search: letters with percent and underscore", "A%B_C", {"银行网点|某银行|营业时间"});
        search("search: underscore is no wildcard with letters", "A_B", {});
        search("search: record number not searched", "123", {});
        search("search: name column of its own", "小区", {"住宅区|École 小区|小区名称"});
        search("search: accented letter keeps its case", "école", {});
        search("search: nothing", "没有这个", {});
    }
    void exchangeCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        OnServer s(*this);
        const auto record = [&s](const char *table, const QList<std::pair<QString, QVariant>> &values) {
            s.storeRecord(QString::fromUtf8(table), values);
        };
        QStringList got;
        if (command == QLatin1String("export")) {
            record("酒店宾馆", {{"名称", "春城饭店"}, {"电话", "0871-3163888"}, {"电子邮箱", "info@chuncheng.cn"},
                            {"房间数目", "0120"}, {"级别", "四星, 涉外"}});
            record("酒店宾馆", {{"名称", "Say \"Hi\" Inn"}, {"电子邮箱", ""}, {"房间数目", "12"}, {"级别", "第一行\n第二行"}});
            record("酒店宾馆", {{"名称", "翠湖宾馆"}});
            record("企业工厂", {{"企业名称", "同名厂"}, {"产品", "机床"}});
            record("企业工厂", {{"企业名称", "同名厂"}, {"产品", "电机"}});
            s.storeItems({{"usrHotel1", "春城饭店", 3000.0, 1500.0}, {"usrHotel2", "Say \"Hi\" Inn", 0.0, 1234.5},
                          {"usrHotel3", "无记录酒店", 30.0, 15.0}, {"usrFactory5", "同名厂", 900.0, 450.0},
                          {"usrFactory1", "同名厂", 600.0, 300.0}, {"usrFactory3", "同名厂", 150.0, 150.0}});
            frmMain w;
            s.prompts.answer(s.folder.file(QStringLiteral("城市.csv")));
            w.menuCommand(QStringLiteral("mnuExport"))->trigger();
            QVERIFY(testsupport::settle());
            got << s.prompts.shown().last().text.section(QStringLiteral("："), 0, 0);
            const QByteArray bytes = testsupport::readAll(s.folder.file(text));
            QVERIFY(bytes.startsWith(exchange::kUtf8Bom));
            QVERIFY(bytes.endsWith("\r\n"));
            got << QString::fromUtf8(bytes.mid(exchange::kUtf8Bom.size()).chopped(2)).split(QStringLiteral("\r\n"));
        } else if (command == QLatin1String("import")) {
            s.storeItems({{"usrHotel1", "春城饭店", 0.0, 0.0}});
            record("酒店宾馆", {{"名称", "春城饭店"}, {"电话", "1"}});
            const QString file = s.folder.file(QStringLiteral("in.csv"));
            QVERIFY(testsupport::writeAll(file, text.toUtf8()));
            frmMain w;
            w.show();
            s.prompts.answer(file);
            s.prompts.answer(int(QDialog::Accepted));
            s.prompts.setWhileOpen([&](const ScriptedPrompter::Shown &shown) {
                auto *preview = qobject_cast<exchange::ImportPreview *>(shown.dialog.data());
                if (!preview)
                    return;
                got << QStringLiteral("预览：") + preview->summary()->text().section(QLatin1Char('\n'), 1, 1).chopped(1);
                for (int i = 0; i < preview->problems()->count(); ++i)
                    got << preview->problems()->item(i)->text();
                // Another clerk places a hotel while the preview is open.
                s.storeItems({{"usrHotel2", "别人的", 9.0, 9.0}});
            });
            w.menuCommand(QStringLiteral("mnuImport"))->trigger();
            QVERIFY(testsupport::settle());
            got << s.prompts.shown().last().text;
            for (const QVariantList &row : s.rows(QStringLiteral("SELECT * FROM tblMap ORDER BY CtlName"))) {
                QStringList cells;
                for (const QVariant &cell : mapRow(row))
                    cells << cell.toString();
                got << cells.join(QLatin1Char('|'));
            }
            for (const auto &[table, column] : {std::pair{"酒店宾馆", "电话"}, std::pair{"银行网点", "电话"}}) {
                for (const QVariantList &row :
                     s.rows(QStringLiteral("SELECT 名称, %2 FROM %1 ORDER BY 编号")
                                .arg(QString::fromUtf8(table), QString::fromUtf8(column))))
                    got << QStringList{QString::fromUtf8(table), row.at(0).toString(), row.at(1).toString()}.join(QLatin1Char('|'));
            }
            for (const auto &[key, index] : {std::pair{"usrHotel", 3}, std::pair{"usrBank", 1}}) {
                if (usrItem *placed = item(w, key, index))
                    got << QStringLiteral("地图|%1%2|%3").arg(QLatin1String(key)).arg(index).arg(placed->Text());
            }
        } else {
            record("酒店宾馆", {{"名称", "Lake Hotel"}, {"电话", "0871-3163888"}, {"电子邮箱", "Info@LAKE.cn"}});
            record("企业工厂", {{"企业名称", "云南机床厂"}, {"电话", "0871-3163000"}, {"概况", "100% 国有_控股"}});
            record("行政区", {{"名称", "五华区"}, {"政府驻地", "人民中路'12'号"}});
            record("医院", {{"编号", 123}, {"名称", "第一医院"}, {"级别", "C:\\docs"}});
            record("住宅区", {{"小区名称", "École 小区"}});
            record("银行网点", {{"名称", "某银行"}, {"营业时间", "a%b_c axb"}});
            QVERIFY(CurrentDb());
            QList<exchange::SearchHit> hits;
            QString why;
            QVERIFY2(testsupport::onDatabase([&] {
                         return exchange::searchRecords(db::Session::current()->connection(), text, &hits, &why);
                     }),
                     qPrintable(why));
            for (const auto &h : hits)
                got << QStringList{h.category->caption, h.name, h.fields.join(QStringLiteral("、"))}.join(QLatin1Char('|'));
        }
        QCOMPARE(got, expected);
        QCOMPARE(s.prompts.unanswered(), command == QLatin1String("search") ? 0 : 1); // the closing message
    }

    // The import's preview refuses, row by row, what the engine cannot hold,
    // before anything is written: on the server a position beyond its
    // 4-byte REAL, a name longer than an index entry holds, a NUL character
    // in any value. The file holds them all. Every other row is imported.
    void importHeld_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<int>("items");
        QTest::newRow("file") << false << QStringList() << 5;
        QTest::newRow("server") << true
                                << QStringList{"第2行：位置超出数据库服务器能保存的范围：左(缇)为“1e300”（最大约 3.4e+38）",
                                               "第3行：名称太长：300000 字节，数据库服务器的索引最多能保存 2000 字节",
                                               "第4行：名称含有空字符（NUL），数据库服务器不能保存",
                                               "第5行：“电话”含有空字符（NUL），数据库服务器不能保存"}
                                << 1;
    }
    void importHeld()
    {
        QFETCH(bool, onServer);
        QFETCH(QStringList, problems);
        QFETCH(int, items);
        std::unique_ptr<OnServer> server;
        ProgramFolder folder;
        if (onServer)
            server = std::make_unique<OnServer>(*this);
        else
            folder.createDatabase();
        QVERIFY(CurrentDb());
        QString lines = QStringLiteral("类别,名称,左(缇),上(缇),电话\n酒店宾馆,远店,1e300,15,\n");
        lines += QStringLiteral("酒店宾馆,") + QString(100000, QChar(0x5E97)) + QStringLiteral(",15,30,\n");
        lines += QStringLiteral("酒店宾馆,空") + QChar(0) + QStringLiteral("字,45,60,\n");
        lines += QStringLiteral("银行网点,某银行,60,75,0871") + QChar(0) + QStringLiteral("\n酒店宾馆,好店,90,105,\n");
        QStringList shown;
        int stored = -1;
        QString why;
        QVERIFY(testsupport::onDatabase([&] {
            db::Session &s = *db::Session::current();
            exchange::ImportPlan plan;
            if (!exchange::planImport(lines.toUtf8(), s.connection(), &plan, &why))
                return false;
            shown = plan.messages();
            exchange::ImportResult result;
            if (!exchange::commitImport(s, plan, &result, &why))
                return false;
            stored = int(result.ctlNames().size());
            return true;
        }));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(shown, problems);
        QCOMPARE(stored, items);
        // The file keeps the long name whole.
        if (!onServer)
            QVERIFY(testsupport::onDatabase([] {
                QSqlQuery q(db::Session::current()->connection());
                return q.exec(QStringLiteral("SELECT max(length(ItemName)) FROM tblMap")) && q.next() &&
                       q.value(0).toInt() == 100000;
            }));
    }

    // The export reads the eleven tables as they were at one moment: on the
    // server that takes a repeatable read, or each statement would see the
    // commits made before it.
    void exportSnapshot()
    {
        OnServer s(*this);
        QVERIFY(CurrentDb());
        // On the program's connection, on its thread; the transaction lasts
        // from one job to the next.
        const auto items = [] {
            return testsupport::onDatabase([] {
                QSqlQuery q(db::Session::current()->connection());
                return q.exec(QStringLiteral("SELECT count(*) FROM tblMap")) && q.next() ? q.value(0).toInt() : -1;
            });
        };
        QVERIFY(testsupport::onDatabase([] {
            QSqlDatabase c = db::Session::current()->connection();
            return QSqlQuery(c).exec(db::dialectOf(c).beginSnapshotStatement());
        }));
        QCOMPARE(items(), 0);
        s.storeItems({{"usrHotel1", "别人的", 0.0, 0.0}}); // another clerk, committed
        QCOMPARE(items(), 0);
        QVERIFY(testsupport::onDatabase([] { return db::Session::current()->connection().rollback(); }));
        QCOMPARE(items(), 1);
    }

    // The reset empties the eleven tables, says so and ends the program.
    void reset()
    {
        OnServer s(*this);
        s.storeItems({{"usrHotel1", "A", 1000.0, 2000.0}});
        for (const data::Category &c : data::categories())
            QVERIFY(s.server.exec(s.database, QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES ('x')").arg(c.caption, c.nameColumn)));
        frmMain w;
        s.prompts.answer(QStringLiteral("是(Y)"));
        w.menuCommand(QStringLiteral("mnuRest"))->trigger();
        QVERIFY(testsupport::settle());
        for (const QString &table : data::requiredTables())
            QCOMPARE(s.rows(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table.toLower())).at(0).at(0).toInt(), 0);
        QCOMPARE(s.prompts.shown().last().text, QStringLiteral("初始化完毕,请重新运行本程序"));
        QVERIFY(s.folder.ended());
        QCOMPARE(s.folder.endStatus(), 0);
    }
};

CITYINFO_TEST_MAIN(tst_Server)
#include "tst_server.moc"
