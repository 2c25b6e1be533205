// Two clerks on one city, on the file and on the server: clerk A is the
// program's main window on the program's connection, clerk B a map model
// (with its scene) on a connection of its own. Each case is a short script
// of what the two do; then the stored rows and records, the messages each
// clerk was shown, and each clerk's map once it has caught up are checked.

#include "TestServer.h"
#include "TestSupport.h"

#include "app/CityDatabase.h"
#include "app/ServerLogin.h"
#include "app/clsCurrentDb.h"
#include "app/modIni.h"
#include "data/Catalogue.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "map/MapHistory.h"
#include "map/MapModel.h"
#include "map/MapStore.h"
#include "mapitem/PendingRecordRequest.h"
#include "platform/ScriptedPrompter.h"
#include "records/DataControl.h"
#include "records/RecordWindow.h"
#include "records/RecordWindowMember.h"
#include "workspace/MapScene.h"
#include "workspace/MapView.h"
#include "workspace/frmMain.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>

using platform::ScriptedPrompter;

namespace {

const QString kClerkB = QStringLiteral("clerkB");

map::ItemKey keyOf(const QString &ctlName)
{
    const auto key = map::ItemKey::fromCtlName(ctlName);
    if (!key)
        qFatal("no such item: %s", qPrintable(ctlName));
    return *key;
}

QString number(double v)
{
    return QString::number(v, 'g', 10);
}

// What a map shows of an item, as the rows are written below.
QString shownAs(const map::MapItem &i)
{
    return QStringLiteral("%1|%2|%3,%4").arg(i.key.ctlName(), i.name, number(i.rect.left()), number(i.rect.top()));
}

struct Clerk
{
    QString name;
    map::MapModel *model = nullptr;
    QWidget *mainWindow = nullptr;
    std::optional<map::ItemKey> placed; // from the palette, not released yet
    QHash<QString, records::RecordWindow *> windows;

    QStringList shows() const
    {
        QStringList items;
        for (const map::ItemKey &key : model->keys())
            if (!placed || key != *placed)
                items << shownAs(*model->item(key));
        return items;
    }
};

// The database the two share, with two hotels and their records.
class Office
{
public:
    // `withExtras`: the file as cityinfo-initdb makes it now; without, as an
    // earlier program made it.
    Office(bool onServer, TestServer &server, bool withExtras = true) : m_onServer(onServer), m_server(server)
    {
        if (onServer) {
            m_login = std::make_unique<PasswordFile>(server.password());
            m_database = server.newCityDatabase();
            modIni::WriteIniValue(QStringLiteral("SqlServer"), server.serverText(m_database));
            modIni::WriteIniValue(QStringLiteral("SqlUser"), server.user());
        } else {
            QString why;
            // Made as cityinfo-initdb makes it.
            QVERIFY2(db::createCityDatabase(m_folder.file(QStringLiteral("Data.mdb")),
                                              withExtras ? db::FillCityDatabase(db::ensureMapExtras) : nullptr, &why),
                     qPrintable(why));
        }
        exec(QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel1', '旧店', 1500, 3000, 540, 1095)"));
        exec(QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel2', '别店', 2100, 3000, 540, 1095)"));
        exec(QStringLiteral("INSERT INTO 酒店宾馆 (名称) VALUES ('旧店')"));
        exec(QStringLiteral("INSERT INTO 酒店宾馆 (名称) VALUES ('别店')"));
        if (!onServer)
            m_bytesBeforeOpen = testsupport::readAll(m_folder.file(QStringLiteral("Data.mdb")));

        // Who was shown what: the clerk whose window asks, while it asks.
        m_prompts.setWhileOpen([this](const ScriptedPrompter::Shown &p) {
            // The questions are answered by the script.
            if (!(p.flags & platform::vbYesNo) && p.kind != ScriptedPrompter::Kind::Choice)
                m_shown << clerkOf(p.owner) + QStringLiteral(": ") + p.text;
        });
        m_main = std::make_unique<frmMain>();
        m_main->show();
        a.name = QStringLiteral("A");
        a.model = m_main->mapModel();
        a.mainWindow = m_main.get();

        QVERIFY(testsupport::settle());
        m_bDatabase = openAnother();
        QVERIFY(m_bDatabase && m_bDatabase->isOpen());
        m_bModel = std::make_unique<map::MapModel>(m_bDatabase.get());
        m_bScene = std::make_unique<MapScene>(m_bModel.get());
        // B has no window of its own: what its history refuses is kept here.
        QObject::connect(m_bModel->history(), &map::MapHistory::refused,
                         [this](const QString &message) { m_shown << QStringLiteral("B: ") + message; });
        m_bModel->watchChanges();
        for (Clerk *c : {&a, &b}) {
            // The scene follows a new item to its new key; so does the script.
            QObject::connect(c == &a ? m_main->mapModel() : m_bModel.get(), &map::MapModel::itemRekeyed,
                             [c](const map::ItemKey &from, const map::ItemKey &to) {
                                 if (c->placed == from)
                                     c->placed = to;
                             });
        }
        m_bModel->LoadMapItems();
        QVERIFY(testsupport::settle());
        QVERIFY(m_bModel->isLoaded());
        b.name = QStringLiteral("B");
        b.model = m_bModel.get();
    }

    ~Office()
    {
        for (Clerk *c : {&a, &b})
            qDeleteAll(c->windows);
        m_bScene.reset();
        m_bModel.reset();
        m_bDatabase.reset();
        m_main.reset();
        releaseCurrentDb();
        app::forgetServerPasswords();
    }

    bool onServer() const { return m_onServer; }

    QList<QVariantList> rows(const QString &sql) const
    {
        return m_onServer ? m_server.query(m_database, sql) : testsupport::query(m_folder.file(QStringLiteral("Data.mdb")), sql);
    }
    void exec(const QString &sql) const
    {
        QVERIFY2(m_onServer ? m_server.exec(m_database, sql) : testsupport::exec(m_folder.file(QStringLiteral("Data.mdb")), sql),
                 qPrintable(sql));
    }
    QStringList column(const QString &sql) const
    {
        QStringList values;
        for (const QVariantList &row : rows(sql)) {
            QStringList fields;
            for (const QVariant &v : row)
                fields << (v.isNull() ? QStringLiteral("-") : v.typeId() == QMetaType::Double ? number(v.toDouble()) : v.toString());
            values << fields.join(QLatin1Char('|'));
        }
        return values;
    }
    QStringList mapRows() const
    {
        QStringList stored;
        for (const QVariantList &r : rows(QStringLiteral("SELECT CtlName, ItemName, %1, %2 FROM tblMap ORDER BY CtlName")
                                              .arg(m_onServer ? "\"left\"" : "Left", m_onServer ? "\"top\"" : "Top")))
            stored << QStringLiteral("%1|%2|%3,%4").arg(r[0].toString(), r[1].toString(), number(r[2].toDouble()),
                                                        number(r[3].toDouble()));
        return stored;
    }

    bool ended() const { return m_folder.ended(); }
    QByteArray bytesBeforeOpen() const { return m_bytesBeforeOpen; }
    QByteArray bytes() const { return testsupport::readAll(m_folder.file(QStringLiteral("Data.mdb"))); }
    // Another program's database of the same city, as clerk B has it.
    std::unique_ptr<db::Database> openAnother() const
    {
        auto database = std::make_unique<db::Database>();
        db::Target target;
        if (m_onServer) {
            const auto server = app::serverTarget(ConnString());
            if (server)
                target = *server;
        } else {
            target.path = m_folder.file(QStringLiteral("Data.mdb"));
        }
        QObject answers;
        database->open(target, &answers, [](const db::Opened &opened) {
            if (!opened.ok())
                qWarning() << opened.why;
        });
        testsupport::settle(database.get());
        return database;
    }
    // One more connection to the database, as a third program has it.
    QSqlDatabase openConnection(const QString &name) const
    {
        QSqlDatabase db;
        QString why;
        QSqlError error;
        const auto server = m_onServer ? app::serverTarget(ConnString()) : std::nullopt;
        const bool opened = m_onServer ? db::openServerConnection(*server->server, server->user, server->password, name, &db, &error)
                                       : db::openCityDatabase(m_folder.file(QStringLiteral("Data.mdb")), name, &db, &why);
        if (!opened)
            qWarning() << why << error.text();
        return db;
    }
    QStringList &shown() { return m_shown; }
    ScriptedPrompter &prompts() { return m_prompts; }
    Clerk &clerk(const QString &name) { return name == QLatin1String("A") ? a : b; }
    // Who was shown a prompt: the clerk whose window owns it.
    QString clerkOf(const QWidget *owner)
    {
        for (Clerk *c : {&a, &b}) {
            if (owner && owner == c->mainWindow)
                return c->name;
            for (const records::RecordWindow *w : std::as_const(c->windows))
                if (owner == w)
                    return c->name;
        }
        return QStringLiteral("?");
    }

    Clerk a, b;

private:
    bool m_onServer;
    TestServer &m_server;
    testsupport::ProgramFolder m_folder;
    std::unique_ptr<PasswordFile> m_login;
    QByteArray m_bytesBeforeOpen;
    QString m_database;
    ScriptedPrompter m_prompts;
    QStringList m_shown;
    std::unique_ptr<frmMain> m_main;
    std::unique_ptr<db::Database> m_bDatabase;
    std::unique_ptr<map::MapModel> m_bModel;
    std::unique_ptr<MapScene> m_bScene;
};

records::RecordWindow *openRecord(Clerk &c, const map::ItemKey &key)
{
    const map::MapItem *i = c.model->item(key);
    const data::Category &category = data::categories()[size_t(key.category)];
    // As a double-click on the item leaves the request.
    PendingCtlName = category.key;
    PendingCtlIndex = key.index;
    PendingItemName = i ? i->name : QString();
    PendingFilter = itemRecordFilter(category, PendingItemName);
    auto *w = new records::RecordWindow(*records::memberFor(category.key), c.mainWindow, c.model);
    clearPendingRecordRequest();
    w->show();
    return w;
}

QLineEdit *fieldOf(records::RecordWindow *w, const QString &column)
{
    for (const records::RecordWindowMember::Row &row : w->member().rows)
        if (row.column == column)
            return w->txtFields(row.field);
    qFatal("no field %s", qPrintable(column));
}

// One step of a case: "<clerk> <what> [arguments]". Failures of a release
// are what the scene would show, kept in `messages`.
void run(Office &o, const QString &step, QStringList *messages)
{
    const QStringList w = step.split(QLatin1Char(' '));
    if (w[0] == QLatin1String("sql")) {
        o.exec(step.mid(4));
        return;
    }
    if (w[0] == QLatin1String("wait")) {
        QTest::qWait(w[1].toInt());
        return;
    }
    Clerk &c = o.clerk(w[0]);
    const QString &what = w[1];
    if (what == QLatin1String("place")) {
        const data::Category *cat = data::categoryByKey(w[2]);
        c.placed = c.model->placeFromPalette(int(cat - &data::categories()[0]));
        c.model->moveItem(*c.placed, QPointF(w[3].toDouble(), w[4].toDouble()));
        c.model->history()->placed(*c.placed);
    } else if (what == QLatin1String("press")) {
        c.model->pressed(keyOf(w[2]));
        c.model->history()->moveStarted(keyOf(w[2]));
    } else if (what == QLatin1String("move")) {
        c.model->moveItem(keyOf(w[2]), QPointF(w[3].toDouble(), w[4].toDouble()));
    } else if (what == QLatin1String("release")) {
        const map::ItemKey key = w[2] == QLatin1String("placed") ? *c.placed : keyOf(w[2]);
        if (w[2] == QLatin1String("placed"))
            c.placed.reset();
        // As the scene stores a release: through the history.
        const map::ItemReplyPtr reply = c.model->history()->saveRelease(key);
        QVERIFY(testsupport::settle());
        QVERIFY(reply->isFinished());
        if (!reply->ok())
            *messages << c.name + QStringLiteral(": ") + reply->error();
    } else if (what == QLatin1String("undo")) {
        c.model->history()->undo();
    } else if (what == QLatin1String("open")) {
        c.windows.insert(w[2], openRecord(c, w[2] == QLatin1String("placed") ? *c.placed : keyOf(w[2])));
    } else if (what == QLatin1String("set")) {
        testsupport::typeInto(fieldOf(c.windows.value(w[2]), w[3]), w[4]);
    } else if (what == QLatin1String("update")) {
        c.windows.value(w[2])->cmdUpdate()->click();
    } else if (what == QLatin1String("delete")) {
        o.prompts().answer(platform::vbYes);
        c.windows.value(w[2])->cmdDelete()->click();
    } else if (what == QLatin1String("close")) {
        delete c.windows.take(w[2]);
    } else if (what == QLatin1String("reset")) {
        o.prompts().answer(QStringLiteral("是(Y)"));
        static_cast<frmMain *>(c.mainWindow)->menuCommand(QStringLiteral("mnuRest"))->trigger();
    } else if (what == QLatin1String("shows")) {
        // The clerk's map as it is at this moment.
        const QStringList expected = step.section(QLatin1Char(' '), 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(c.shows(), expected);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
    }
    // What the step asked of the databases is answered before the next.
    QVERIFY(testsupport::settle());
}

} // namespace

class tst_Clerks : public QObject
{
    Q_OBJECT

    TestServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.isValid(), "no test server: CITYINFO_TEST_SERVER names no folder written by start.sh");
    }

    void twoClerks_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");     // tblMap: CtlName|ItemName|Left,Top
        QTest::addColumn<QStringList>("records");  // 酒店宾馆: 名称|电话
        QTest::addColumn<QStringList>("messages"); // <clerk>: part of the text

        const QString first = QStringLiteral("usrHotel1|旧店|3000,1500");
        const QString second = QStringLiteral("usrHotel2|别店|3000,2100");
        struct Case
        {
            const char *name;
            QStringList steps, rows, records, messages;
        };
        const QList<Case> cases = {
            // Both take usrHotel3 from their palettes: the second to store it
            // gets usrHotel4; the caption stays as shown.
            {"A places / B places",
             {"A place usrHotel 6000 1500", "B place usrHotel 7500 1500", "A release placed", "B release placed"},
             {first, second, "usrHotel3|酒店宾馆4|6000,1500", "usrHotel4|酒店宾馆4|7500,1500"},
             {"别店|-", "旧店|-", "酒店宾馆4|-"},
             {}},
            // B's map has A's hotel before B lets go: its own takes the next index then.
            {"A places and releases while B drags a new hotel",
             {"B place usrHotel 7500 1500", "A place usrHotel 6000 1500", "A release placed", "wait 1500",
              "B release placed"},
             {first, second, "usrHotel3|酒店宾馆4|6000,1500", "usrHotel4|酒店宾馆4|7500,1500"},
             {"别店|-", "旧店|-", "酒店宾馆4|-"},
             {}},
            // B's palette followed A's hotel: the next one is usrHotel4, named after it.
            {"A places, B places after seeing it",
             {"A place usrHotel 6000 1500", "A release placed", "wait 1500", "B place usrHotel 7500 1500",
              "B release placed"},
             {first, second, "usrHotel3|酒店宾馆4|6000,1500", "usrHotel4|酒店宾馆5|7500,1500"},
             {"别店|-", "旧店|-", "酒店宾馆4|-", "酒店宾馆5|-"},
             {}},
            // The rename waits for B's release, and B's release keeps it.
            {"A renames / B drags",
             {"B press usrHotel1", "B move usrHotel1 4500 1800", "A open usrHotel1", "A set usrHotel1 名称 新店",
              "A update usrHotel1", "A close usrHotel1", "wait 1500", "B shows usrHotel1|旧店|4500,1800 " + second,
              "B release usrHotel1"},
             {"usrHotel1|新店|4500,1800", second},
             {"别店|-", "新店|-"},
             {}},
            {"A deletes / B drags the same item",
             {"B press usrHotel1", "B move usrHotel1 4500 1800", "A open usrHotel1", "A delete usrHotel1",
              "A close usrHotel1", "B release usrHotel1"},
             {second},
             {"别店|-"},
             {"B: 已被其他用户从地图上删除"}},
            // Another program stored a new usrHotel1 meanwhile: it is not written over.
            {"A deletes, a new item takes its CtlName / B drags",
             {"B press usrHotel1", "B move usrHotel1 4500 1800", "A open usrHotel1", "A delete usrHotel1",
              "A close usrHotel1", "sql INSERT INTO tblMap VALUES ('usrHotel1', '新来的', 900, 9000, 540, 1095)",
              "B release usrHotel1"},
             {"usrHotel1|新来的|9000,900", second},
             {"别店|-"},
             {"B: 已被其他用户从地图上删除"}},
            {"A and B update the same record",
             {"A open usrHotel1", "B open usrHotel1", "A set usrHotel1 电话 111", "A update usrHotel1",
              "B set usrHotel1 电话 222", "B update usrHotel1", "B shows-record usrHotel1 111", "A close usrHotel1",
              "B close usrHotel1"},
             {first, second},
             {"别店|-", "旧店|111"},
             {"B: 已被其他用户修改"}},
            // B's open record window keeps A's move off B's map until it closes.
            {"A moves an item whose record B has open",
             {"B open usrHotel1", "A press usrHotel1", "A move usrHotel1 6000 6000", "A release usrHotel1",
              "wait 1500", "B shows " + first + " " + second, "B close usrHotel1"},
             {"usrHotel1|旧店|6000,6000", second},
             {"别店|-", "旧店|-"},
             {}},
            {"A resets while B drags",
             {"B press usrHotel1", "B move usrHotel1 4500 1800", "A reset", "wait 1500",
              "B shows usrHotel1|旧店|4500,1800", "B release usrHotel1"},
             {},
             {},
             {"A: 初始化完毕", "B: 已被其他用户从地图上删除"}},
            // An undo goes by what the clerk's own step left: B's move since refuses it.
            {"A moves, B moves the same item, A undoes",
             {"A press usrHotel1", "A move usrHotel1 6000 6000", "A release usrHotel1", "wait 1500",
              "B press usrHotel1", "B move usrHotel1 4500 4500", "B release usrHotel1", "wait 1500", "A undo"},
             {"usrHotel1|旧店|4500,4500", second},
             {"别店|-", "旧店|-"},
             {"A: 另一位用户已经改动了"}},
            // A's hotel went to usrHotel4 and found B's record of its name:
            // undoing it takes off A's row only.
            {"A places under the next index and undoes it",
             {"A place usrHotel 6000 1500", "B place usrHotel 7500 1500", "B release placed", "A release placed",
              "A undo", "wait 1500", "B shows " + first + " " + second + " usrHotel3|酒店宾馆4|7500,1500"},
             {first, second, "usrHotel3|酒店宾馆4|7500,1500"},
             {"别店|-", "旧店|-", "酒店宾馆4|-"},
             {}},
            // A's record window holds A's new hotel under the index it moves to:
            // once closed, B's move of it reaches A's map.
            {"A has a new hotel's record open while B's row pushes it to the next index",
             {"A place usrHotel 6000 1500", "A open placed", "B place usrHotel 7500 1500", "B release placed", "wait 1500",
              "A close placed", "A release placed", "wait 1500", "B press usrHotel4", "B move usrHotel4 9000 9000",
              "B release usrHotel4"},
             {first, second, "usrHotel3|酒店宾馆4|7500,1500", "usrHotel4|酒店宾馆4|9000,9000"},
             {"别店|-", "旧店|-", "酒店宾馆4|-"},
             {}},
        };
        for (const char *engine : {"file", "server"})
            for (const Case &c : cases)
                QTest::addRow("%s: %s", engine, c.name) << c.steps << c.rows << c.records << c.messages;
    }

    void twoClerks()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, records);
        QFETCH(QStringList, messages);
        Office office(QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("server")), m_server);
        if (QTest::currentTestFailed())
            return;
        QStringList &shown = office.shown();
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith(QLatin1String("B shows-record"))) {
                // The refused window shows the record as stored now.
                const QStringList w = step.split(QLatin1Char(' '));
                QCOMPARE(fieldOf(office.b.windows.value(w[2]), QStringLiteral("电话"))->text(), w[3]);
                continue;
            }
            run(office, step, &shown);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(office.mapRows(), rows);
        QCOMPARE(office.column(QStringLiteral("SELECT 名称, 电话 FROM 酒店宾馆 ORDER BY 名称")), records);
        QCOMPARE(shown.size(), messages.size());
        shown.sort();
        for (int i = 0; i < messages.size(); ++i) {
            QVERIFY2(shown[i].startsWith(messages[i].section(QLatin1Char(':'), 0, 0)) &&
                         shown[i].contains(messages[i].section(QLatin1String(": "), 1)),
                     qPrintable(shown.join(QLatin1Char('\n'))));
        }
        // Each clerk's map catches up with what is stored (A's program has
        // ended after its reset).
        QTRY_COMPARE_WITH_TIMEOUT(office.b.shows(), rows, 5000);
        if (!office.ended())
            QTRY_COMPARE_WITH_TIMEOUT(office.a.shows(), rows, 5000);
        // Each palette's next hotel comes after every stored one.
        for (Clerk *c : {&office.a, &office.b})
            for (const map::ItemKey &key : c->model->keys())
                QVERIFY(c->model->paletteIndex(key.category) > key.index);
    }

    // A family's highest index, found through the key as a range, on
    // either database (the server orders text by its collation): other
    // families, names of other lengths, leading zeros and letters are not
    // taken for it.
    void familyHighest_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("highest"); // of the hotels
        const QStringList names{"usrHotel9", "usrHotel10", "usrHotel100", "usrHotel99", "usrHotel0999",
                                "usrHotel1000a", "usrHotelX5000", "usrHospital30000", "usrHotel99999"};
        for (const bool server : {false, true}) {
            const QByteArray where = server ? "server: " : "file: ";
            QTest::newRow(where + "none") << server << QStringList{"usrBank4"} << 0;
            QTest::newRow(where + "mixed lengths") << server << names << 100;
            QTest::newRow(where + "the last index") << server << QStringList{"usrHotel32766", "usrHotel4"} << 32766;
        }
    }
    void familyHighest()
    {
        QFETCH(bool, onServer);
        QFETCH(QStringList, names);
        QFETCH(int, highest);
        Office office(onServer, m_server);
        if (QTest::currentTestFailed())
            return;
        office.exec(QStringLiteral("DELETE FROM tblMap"));
        for (const QString &n : names)
            office.exec(QStringLiteral("INSERT INTO tblMap VALUES ('%1', 'x', 0, 0, 540, 1095)").arg(n));
        int found = -1;
        QString why;
        db::Database *database = office.b.model->database();
        database->run(database, [&](db::Session &s) {
            map::MapStore &store = s.keep<map::MapStore>();
            // The extras (and the index) are made by the first write.
            store.write([](QString *) { return true; }, &why);
            store.familyHighest(0, &found, &why);
        });
        QVERIFY(testsupport::settle(database));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(found, highest);
    }

    // A file made before the extras: opening it writes nothing; the first
    // write of the map makes them, and both clerks' maps follow each other
    // from then on.
    void fileWithoutExtras()
    {
        Office office(false, m_server, false);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(office.bytes(), office.bytesBeforeOpen());
        QStringList none;
        run(office, QStringLiteral("A press usrHotel1"), &none);
        run(office, QStringLiteral("A move usrHotel1 4500 1800"), &none);
        run(office, QStringLiteral("A release usrHotel1"), &none);
        QCOMPARE(none, QStringList());
        // The rows stored before keep stamps of their own, below zero.
        QCOMPARE(office.column(QStringLiteral("SELECT CtlName, Stamp < 0, Seq > 0 FROM tblMapLive ORDER BY CtlName")),
                 (QStringList{"usrHotel1|1|1", "usrHotel2|1|0"}));
        QTRY_COMPARE_WITH_TIMEOUT(office.b.shows(), office.mapRows(), 5000);
        run(office, QStringLiteral("B press usrHotel2"), &none);
        run(office, QStringLiteral("B move usrHotel2 6000 1800"), &none);
        run(office, QStringLiteral("B release usrHotel2"), &none);
        QCOMPARE(none, QStringList());
        QCOMPARE(office.mapRows(), (QStringList{"usrHotel1|旧店|4500,1800", "usrHotel2|别店|6000,1800"}));
        QTRY_COMPARE_WITH_TIMEOUT(office.a.shows(), office.mapRows(), 5000);
    }

    // A save that meets another clerk's lock on its row waits on the
    // database's thread, the window painting meanwhile; it is stored once
    // the lock goes, or refused with the cause after the wait limit.
    void waitForLockPaints_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<bool>("stored");
        QTest::newRow("server, lock let go after 1.5 s") << true << 1500 << true;
        QTest::newRow("server, lock held past the busy timeout") << true << 7000 << false;
    }
    void waitForLockPaints()
    {
        QFETCH(bool, onServer);
        QFETCH(int, heldMs);
        QFETCH(bool, stored);
        Office office(onServer, m_server);
        if (QTest::currentTestFailed())
            return;
        frmMain *main = static_cast<frmMain *>(office.a.mainWindow);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        testsupport::PaintCounter counter;
        main->mapView()->viewport()->installEventFilter(&counter);
        office.a.model->setBlinking(keyOf(QStringLiteral("usrHotel2")), true);

        QSqlDatabase holder = office.openConnection(QStringLiteral("holder"));
        QVERIFY(holder.transaction());
        QSqlQuery lock(holder);
        QVERIFY(lock.exec(QStringLiteral("SELECT CtlName FROM tblMap WHERE CtlName = 'usrHotel1' FOR UPDATE")));
        QTimer::singleShot(heldMs, main, [&holder] { holder.commit(); });
        QStringList messages;
        run(office, QStringLiteral("A press usrHotel1"), &messages);
        run(office, QStringLiteral("A move usrHotel1 4500 1800"), &messages);
        // Answered only once the lock went, or the wait was over.
        const map::ItemReplyPtr reply = office.a.model->history()->saveRelease(keyOf(QStringLiteral("usrHotel1")));
        QTest::qWait(qMin(heldMs, db::Database::kWaitLimitMs) - 500);
        QVERIFY(!reply->isFinished());
        QVERIFY(testsupport::settle(20000));
        if (!reply->ok())
            messages << QStringLiteral("A: ") + reply->error();
        QVERIFY2(counter.paints >= 4, qPrintable(QString::number(counter.paints)));
        if (stored) {
            QCOMPARE(messages, QStringList());
            QCOMPARE(office.mapRows().value(0), QStringLiteral("usrHotel1|旧店|4500,1800"));
        } else {
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages[0].contains(QStringLiteral("数据正被其他用户锁定")), qPrintable(messages[0]));
            QCOMPARE(office.mapRows().value(0), QStringLiteral("usrHotel1|旧店|3000,1500"));
        }
        holder.rollback();
        lock = QSqlQuery();
        holder = QSqlDatabase();
        db::closeConnection(QStringLiteral("holder"));
    }
};

CITYINFO_TEST_MAIN(tst_Clerks)
#include "tst_clerks.moc"
