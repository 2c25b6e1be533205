// A clerk's map on a server that fails, on a server of the test's own
// reached over TCP: the server stopped at once (pg_ctl stop -m immediate,
// as in a crash) and started again two seconds later, the clerk's backend
// stopped (kill -STOP, a server that takes the packets and never answers),
// and the clerk's connection cut by the server (pg_terminate_backend). For
// each, a save, a rename, a record's update, an undo step and another
// clerk's change: stored once the connection is back, or refused with a
// message and the map showing what is stored; the loss noticed within
// 15 s; and the window's thread not held up meanwhile (the longest gap
// between two ticks of a 10 ms timer is printed; a generous bound is
// asserted, the machine being shared).

#include "TestServer.h"
#include "TestSupport.h"

#include "db/Database.h"
#include "db/Reply.h"
#include "db/Session.h"
#include "map/MapModel.h"
#include "platform/ScriptedPrompter.h"
#include "workspace/frmMain.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTimer>
#include <atomic>
#include <thread>

using platform::ScriptedPrompter;

namespace {

const map::ItemKey kHotel1{0, 1};
const map::ItemKey kHotel2{0, 2};
const QPointF kMovedTo(6000, 6000);
const QPointF kUndoneFrom(4500, 1800);
const QPointF kOthersPlace(7500, 7500);

// The longest time the window's thread went without its timer's tick.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_tick.setInterval(10);
        m_tick.setTimerType(Qt::PreciseTimer);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_since.restart() - 10);
        });
        m_since.start();
        m_tick.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

QString readBack(const TestServer &server, const QString &database, const QString &sql)
{
    const QList<QVariantList> rows = server.query(database, sql);
    QStringList values;
    for (const QVariantList &row : rows) {
        QStringList fields;
        for (const QVariant &v : row)
            fields << v.toString();
        values << fields.join(QLatin1Char('|'));
    }
    return values.join(QLatin1Char(';'));
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

    std::unique_ptr<OwnServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<OwnServer>(QStringList{QStringLiteral("--tcp")});
        QVERIFY2(m_server->isValid() && m_server->port() > 0, "the test's own server did not start");
    }
    void cleanupTestCase() { m_server.reset(); }

    void faults_data()
    {
        QTest::addColumn<QString>("fault");     // stopped, paused, killed
        QTest::addColumn<QString>("operation"); // save, rename, update, undo, live
        QTest::addColumn<bool>("stored");       // stored after the connection is back; else refused
        for (const char *fault : {"stopped", "paused", "killed"}) {
            // A paused backend holds the statement under way until the
            // connection is cut: whether the server kept it is not known,
            // so it is refused, and the map shows what the server kept.
            const bool asked = qstrcmp(fault, "paused") != 0;
            for (const char *operation : {"save", "rename", "update", "undo", "live"})
                QTest::addRow("%s: %s", fault, operation)
                    << QString::fromLatin1(fault) << QString::fromLatin1(operation)
                    << (asked || qstrcmp(operation, "live") == 0);
        }
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, operation);
        QFETCH(bool, stored);
        OwnServer &server = *m_server;
        const QString database = server.newCityDatabase();
        for (const char *sql : {"INSERT INTO tblMap VALUES ('usrHotel1', '旧店', 1500, 3000, 540, 1095)",
                                "INSERT INTO tblMap VALUES ('usrHotel2', '别店', 2100, 3000, 540, 1095)",
                                "INSERT INTO 酒店宾馆 (名称) VALUES ('旧店')", "INSERT INTO 酒店宾馆 (名称) VALUES ('别店')"})
            QVERIFY(server.exec(database, QString::fromUtf8(sql)));
        const PasswordFile login(server.password());

        db::Database clerk;
        db::Target target;
        target.server = data::ServerAddress{QStringLiteral("127.0.0.1"), server.port(), database};
        target.user = server.user();
        bool opened = false;
        clerk.open(target, &clerk, [&opened](const db::Opened &o) { opened = o.ok(); });
        QVERIFY(testsupport::settle(&clerk));
        QVERIFY(opened);
        map::MapModel model(&clerk);
        model.watchChanges();
        model.LoadMapItems();
        QVERIFY(testsupport::settle(&clerk));
        QVERIFY(model.isLoaded());

        if (operation == QLatin1String("undo")) {
            // The step to undo, stored before the fault.
            model.pressed(kHotel1);
            model.moveItem(kHotel1, kUndoneFrom);
            const map::ItemReplyPtr moved = model.SaveMapItem(kHotel1);
            QVERIFY(testsupport::settle(&clerk));
            QVERIFY(moved->ok());
        }
        qint64 backend = 0;
        clerk.run<qint64>(
            &clerk,
            [](db::Session &s) {
                QSqlQuery q(s.connection());
                return q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next() ? q.value(0).toLongLong() : 0;
            },
            [&backend](qint64 pid) { backend = pid; });
        QVERIFY(testsupport::settle(&clerk));
        QVERIFY(backend > 0);

        QElapsedTimer sinceFault;
        qint64 noticedMs = -1;
        bool back = false;
        connect(&clerk, &db::Database::connectionChanged, this, [&](bool connected) {
            if (!connected && noticedMs < 0)
                noticedMs = sinceFault.elapsed();
            back = connected && noticedMs >= 0;
        });
        const StallWatch stalls;
        std::atomic<bool> faulted{false};
        std::atomic<bool> othersChanged{false};
        const bool live = operation == QLatin1String("live");
        const auto othersChange = [&] {
            othersChanged = server.exec(database, QStringLiteral("UPDATE tblMap SET \"left\" = %1, top = %2 WHERE CtlName = 'usrHotel2'")
                                                      .arg(kOthersPlace.x())
                                                      .arg(kOthersPlace.y()));
        };
        // The server's own programs run beside the window's thread, as
        // another program would.
        sinceFault.start();
        std::thread faulting([&] {
            if (fault == QLatin1String("stopped")) {
                server.stopImmediately();
                faulted = true;
                std::this_thread::sleep_for(std::chrono::seconds(2));
                server.start();
            } else if (fault == QLatin1String("paused")) {
                server.pause(backend);
                faulted = true;
            } else {
                server.terminate(database, backend);
                faulted = true;
            }
            // Another clerk changes the map while this one's connection is
            // lost (or before it is made again).
            if (live)
                othersChange();
        });
        const auto finish = qScopeGuard([&] {
            faulting.join();
            if (fault == QLatin1String("paused"))
                server.resume(backend);
        });
        QTRY_VERIFY_WITH_TIMEOUT(faulted, 20000);
        // A stopped server and a cut connection are noticed at once, and the
        // clerk works on; a paused backend is noticed only when it is asked.
        if (fault != QLatin1String("paused"))
            QTRY_VERIFY_WITH_TIMEOUT(noticedMs >= 0, 15000);

        std::shared_ptr<db::Reply> reply;
        if (operation == QLatin1String("save")) {
            model.pressed(kHotel1);
            model.moveItem(kHotel1, kMovedTo);
            reply = model.SaveMapItem(kHotel1);
        } else if (operation == QLatin1String("rename")) {
            reply = model.renameItem(kHotel1, QStringLiteral("新店"), [](db::Session &s, QString *why) {
                QSqlQuery q(s.connection());
                return q.exec(QStringLiteral("UPDATE 酒店宾馆 SET 名称 = '新店' WHERE 名称 = '旧店'")) || s.failed(q, why);
            });
        } else if (operation == QLatin1String("update")) {
            // As a record window's 更新 writes: one transaction on the connection.
            auto updated = std::make_shared<db::Reply>();
            reply = updated;
            clerk.run<QString>(
                &clerk,
                [](db::Session &s) {
                    QString why;
                    s.write(
                        [&](QString *reason) {
                            QSqlQuery q(s.connection());
                            return q.exec(QStringLiteral("UPDATE 酒店宾馆 SET 电话 = '123' WHERE 名称 = '旧店'")) ||
                                   s.failed(q, reason);
                        },
                        &why);
                    return why;
                },
                [updated](const QString &why) { updated->finish(why.isEmpty(), why); });
        } else if (operation == QLatin1String("undo")) {
            reply = model.restoreItem(kHotel1, map::MapModel::StoredItem{QStringLiteral("旧店"), kUndoneFrom},
                                      map::MapModel::StoredItem{QStringLiteral("旧店"), QPointF(3000, 1500)},
                                      [](db::Session &, QString *) { return true; });
        }
        if (reply)
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
        // The loss is noticed, and the connection made again.
        QTRY_VERIFY_WITH_TIMEOUT(noticedMs >= 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(back, 20000);
        if (live)
            QTRY_VERIFY_WITH_TIMEOUT(othersChanged, 20000);
        QVERIFY(testsupport::settle(&clerk));
        const qint64 stall = stalls.longestMs();
        qInfo("%s, %s: noticed after %lld ms, longest stall of the window's thread %lld ms%s", qPrintable(fault),
              qPrintable(operation), noticedMs, stall,
              reply ? qPrintable(QStringLiteral(", ") + (reply->ok() ? QStringLiteral("stored") : reply->error().simplified()))
                    : "");
        QVERIFY2(noticedMs <= 15000, qPrintable(QString::number(noticedMs)));
        QVERIFY2(stall < 1000, qPrintable(QString::number(stall)));

        const QString row = readBack(server, database, QStringLiteral("SELECT ItemName, \"left\", top FROM tblMap WHERE CtlName = 'usrHotel1'"));
        const QString record = readBack(server, database, QStringLiteral("SELECT 名称, coalesce(电话, '-') FROM 酒店宾馆 ORDER BY 编号"));
        if (reply) {
            QCOMPARE(reply->ok(), stored);
            if (!stored)
                QVERIFY2(reply->error().startsWith(QStringLiteral("与数据库服务器的连接已断开")), qPrintable(reply->error()));
        }
        const QString before = QStringLiteral("旧店|3000|1500");
        if (operation == QLatin1String("save"))
            QCOMPARE(row, stored ? QStringLiteral("旧店|6000|6000") : before);
        else if (operation == QLatin1String("rename"))
            QCOMPARE(row + QLatin1Char(';') + record,
                     stored ? QStringLiteral("新店|3000|1500;新店|-;别店|-") : before + QStringLiteral(";旧店|-;别店|-"));
        else if (operation == QLatin1String("update"))
            QCOMPARE(record, stored ? QStringLiteral("旧店|123;别店|-") : QStringLiteral("旧店|-;别店|-"));
        else if (operation == QLatin1String("undo"))
            QCOMPARE(row, stored ? before : QStringLiteral("旧店|4500|1800"));
        // The map shows what is stored: this clerk's item as the server
        // kept it, and the other clerk's change.
        const QStringList fields = row.split(QLatin1Char('|'));
        QCOMPARE(fields.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(model.item(kHotel1) ? model.item(kHotel1)->name : QString(), fields.value(0), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(model.item(kHotel1)->rect.topLeft(), QPointF(fields.value(1).toDouble(), fields.value(2).toDouble()),
                                  20000);
        if (live)
            QTRY_COMPARE_WITH_TIMEOUT(model.item(kHotel2) ? model.item(kHotel2)->rect.topLeft() : QPointF(), kOthersPlace, 20000);
    }

    // The password of the clerk's login changed on the server while the
    // connection is lost: the try to connect again is refused, the window
    // asks for the password again, saying why, and connects with the new
    // one; after the third refusal the program ends, as at the start.
    void passwordChangedMeanwhile_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("connected");
        QTest::newRow("the new password") << QStringList{"new-one"} << true;
        QTest::newRow("wrong, then the new one") << QStringList{"wrong", "new-one"} << true;
        QTest::newRow("three refusals") << QStringList{"wrong", "wrong"} << false;
        QTest::newRow("cancelled") << QStringList{""} << false;
    }
    void passwordChangedMeanwhile()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, connected);
        OwnServer &server = *m_server;
        const QString database = server.newCityDatabase();
        const QString login = server.freshName(QStringLiteral("clerk"));
        QVERIFY(server.exec(database, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'old-one'").arg(login)));
        QVERIFY(server.exec(database, QStringLiteral("GRANT ALL ON ALL TABLES IN SCHEMA public TO %1").arg(login)));
        testsupport::ProgramFolder folder;
        const PasswordFile none({});
        ScriptedPrompter prompts;
        for (const QString &answer : std::as_const(typed))
            prompts.answer(answer);

        db::Database clerk;
        db::Target target;
        target.server = data::ServerAddress{QStringLiteral("127.0.0.1"), server.port(), database};
        target.user = login;
        target.password = QStringLiteral("old-one"); // typed at the start
        clerk.open(target, &clerk, {});
        QVERIFY(testsupport::settle(&clerk));
        QVERIFY(clerk.isOpen());
        frmMain window(&clerk);
        QVERIFY(testsupport::settle(&clerk));
        qint64 backend = 0;
        clerk.run<qint64>(
            &clerk,
            [](db::Session &s) {
                QSqlQuery q(s.connection());
                return q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next() ? q.value(0).toLongLong() : 0;
            },
            [&backend](qint64 pid) { backend = pid; });
        QVERIFY(testsupport::settle(&clerk));

        QVERIFY(server.exec(database, QStringLiteral("ALTER ROLE %1 PASSWORD 'new-one'").arg(login)));
        QVERIFY(server.terminate(database, backend));
        QTRY_VERIFY_WITH_TIMEOUT(!clerk.isConnected(), 5000);
        if (connected) {
            QTRY_VERIFY_WITH_TIMEOUT(clerk.isConnected(), 15000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(folder.ended(), 15000);
            QCOMPARE(folder.endStatus(), typed.last().isEmpty() ? 0 : 1);
        }
        QStringList boxes;
        QStringList messages;
        for (const ScriptedPrompter::Shown &p : prompts.shown())
            (p.kind == ScriptedPrompter::Kind::Password ? boxes : messages) << p.text;
        QCOMPARE(boxes.size(), typed.size());
        for (const QString &box : std::as_const(boxes))
            QVERIFY2(box.startsWith(QStringLiteral("密码不正确")), qPrintable(box));
        QCOMPARE(messages.size(), !connected && !typed.last().isEmpty() ? 1 : 0);
        if (!messages.isEmpty())
            QVERIFY2(messages.first().contains(QStringLiteral("密码不正确, 已经试过 3 次")), qPrintable(messages.first()));
    }
};

CITYINFO_TEST_MAIN(tst_Faults)
#include "tst_faults.moc"
