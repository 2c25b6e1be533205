// Several clerks on one city. Against floors measured in the same run:
// - a save on release over the server, against a raw single-row upsert of
//   tblMap over the same connection;
// - a change from one clerk's commit to the other clerk's model holding
//   it: on the server against a bare NOTIFY and its notification plus the
//   reading of one row; on the file, the work of the poll that finds it
//   against reading one row (the wait for the poll is the interval);
// - load: 20 clerks (each a process of its own with its own connection)
//   placing 100 items and renaming 50 each at once, on the file and on the
//   server: rows lost, rows written over, records without their row (all
//   must be 0), and the throughput;
// - chaos: the same 20 clerks writing for a while on the server, which is
//   stopped at once (pg_ctl stop -m immediate, as in a crash) and started
//   again twice meanwhile: rows lost and written over (0), every clerk
//   connected again after each restart, and the time from the server being
//   back to every clerk writing again (target <= 5 s).
// The server is a throw-away one, started as the tests start theirs.

#include "BenchSupport.h"

#include "app/CityDatabase.h"
#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "data/ServerAddress.h"
#include "data/SqlDialect.h"
#include "map/MapModel.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <unistd.h>

namespace {

constexpr int kClerks = 20;
constexpr int kPlacements = 100;
constexpr int kRenames = 50;
const QString kServerTarget = QStringLiteral("server:");

QString stateValue(const QString &state, const char *name)
{
    QFile f(QDir(state).filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// The throw-away server of tests/server, for as long as the benchmark runs.
class BenchServer
{
public:
    explicit BenchServer(const QString &state) : m_state(state)
    {
        QProcess start;
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.start(QStringLiteral("bash"), {QStringLiteral(CITYINFO_SOURCE_DIR "/tests/server/start.sh"), state});
        m_started = start.waitForFinished(120000) && start.exitCode() == 0;
        host = stateValue(state, "host");
        user = stateValue(state, "user");
        password = stateValue(state, "password");
        m_bin = stateValue(state, "bin");
        m_data = stateValue(state, "data");
        // The programs' own way to a password: the password file.
        const QString pass = QDir(state).filePath(QStringLiteral("pgpass"));
        QFile f(pass);
        if (f.open(QIODevice::WriteOnly))
            f.write("*:*:*:*:" + password.toUtf8() + '\n');
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", QFile::encodeName(pass));
    }
    ~BenchServer()
    {
        QProcess::execute(QStringLiteral("bash"), {QStringLiteral(CITYINFO_SOURCE_DIR "/tests/server/stop.sh"), m_state});
    }
    bool started() const { return m_started && !host.isEmpty(); }

    QString newCity(const QString &name)
    {
        QString error;
        if (!db::createServerCityDatabase({host, -1, name}, user, &error))
            std::fprintf(stderr, "bench: cannot make %s: %s\n", qPrintable(name), qPrintable(error));
        return kServerTarget + host + QLatin1Char('/') + name;
    }

    // pg_ctl stop -m immediate, a pause of `downMs`, and the start again;
    // the moment the server took connections again (epoch ms), -1 when it
    // did not.
    qint64 crashAndStart(int downMs)
    {
        if (!pgCtl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")}))
            return -1;
        QThread::msleep(quint64(downMs));
        if (!pgCtl({QStringLiteral("-l"), QDir(m_data).filePath(QStringLiteral("../server.log")), QStringLiteral("-w"),
                    QStringLiteral("start")}))
            return -1;
        return QDateTime::currentMSecsSinceEpoch();
    }

    QString host, user, password;

private:
    bool pgCtl(const QStringList &arguments)
    {
        QStringList command{m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data};
        command += arguments;
        // The server's programs run as its user when the benchmark runs as root.
        if (geteuid() == 0)
            command = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--")} +
                      command;
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(command.first(), command.mid(1));
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

    QString m_state;
    QString m_bin;
    QString m_data;
    bool m_started = false;
};

// A connection of its own to the file (a path) or to the server
// ("server:HOST/DATABASE").
QSqlDatabase openCity(const QString &target, const QString &name)
{
    QSqlDatabase db;
    QString why;
    bool ok = false;
    if (target.startsWith(kServerTarget)) {
        QSqlError error;
        const auto address = data::parseServerAddress(target.mid(kServerTarget.size()));
        ok = address && db::openServerConnection(*address, qEnvironmentVariable("CITYINFO_BENCH_USER"), {}, name, &db,
                                                   &error);
        why = error.text();
    } else {
        ok = db::openCityDatabase(target, name, &db, &why);
    }
    if (!ok)
        std::fprintf(stderr, "bench: cannot open %s: %s\n", qPrintable(target), qPrintable(why));
    return db;
}

// The database of a clerk's program (its own thread and connection) on
// the file or the server; waits for the opening.
std::unique_ptr<db::Database> openDatabase(const QString &target)
{
    auto database = std::make_unique<db::Database>();
    db::Target t;
    if (target.startsWith(kServerTarget)) {
        t.server = data::parseServerAddress(target.mid(kServerTarget.size()));
        t.user = qEnvironmentVariable("CITYINFO_BENCH_USER");
    } else {
        t.path = target;
    }
    bool opened = false;
    QObject answers;
    database->open(t, &answers, [&opened, target](const db::Opened &o) {
        opened = o.ok();
        if (!o.ok())
            std::fprintf(stderr, "bench: cannot open %s: %s\n", qPrintable(target), qPrintable(o.why));
    });
    database->finishAll();
    return opened ? std::move(database) : nullptr;
}

bool run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "bench: %s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

// Waits until `done` holds, letting the event loop run; false after the time.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Waits for the answer of a write; false (with the reason told) when it
// was refused or did not come.
bool answered(const db::ReplyPtr &reply, const char *what)
{
    if (!waitFor([&] { return reply->isFinished(); })) {
        std::fprintf(stderr, "%s: no answer\n", what);
        return false;
    }
    if (!reply->ok())
        std::fprintf(stderr, "%s refused: %s\n", what, qPrintable(reply->error()));
    return reply->ok();
}

// Loads the model's rows and waits for them.
bool loaded(map::MapModel &model)
{
    model.LoadMapItems();
    return waitFor([&] { return model.isLoaded(); });
}

const map::ItemKey kMoved{5, 500}; // usrBank500

// 10,000 banks on the server, usrBank1 .. usrBank10000.
bool fillServer(QSqlDatabase &db)
{
    return run(db, QStringLiteral("INSERT INTO tblMap SELECT 'usrBank' || i, '银行网点' || (i + 1), 15 * (i % 600), "
                                  "15 * (i % 900), 540, 1095 FROM generate_series(1, 10000) i")) &&
           run(db, QStringLiteral("INSERT INTO 银行网点 (名称) SELECT '银行网点' || (i + 1) FROM generate_series(1, 10000) i"));
}

bool saveOverServer(BenchServer &server)
{
    const QString target = server.newCity(QStringLiteral("save"));
    QSqlDatabase db = openCity(target, QStringLiteral("save"));
    if (!db.isOpen() || !fillServer(db))
        return false;
    const auto database = openDatabase(target);
    if (!database)
        return false;
    map::MapModel model(database.get());
    loaded(model);
    QSqlQuery upsert(db);
    upsert.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095) ON CONFLICT (CtlName) DO UPDATE "
                                  "SET ItemName = excluded.ItemName, \"top\" = excluded.\"top\", "
                                  "\"left\" = excluded.\"left\", Height = excluded.Height, Width = excluded.Width"));
    int n = 0;
    double floorMs = 0, ms = 0;
    for (int round = 0; round < 5; ++round) { // interleaved, so both see the same server
        floorMs += bench::medianMs(200, [&] {
            upsert.addBindValue(QStringLiteral("usrBank501"));
            upsert.addBindValue(QStringLiteral("银行网点502"));
            upsert.addBindValue(double(15 * (++n % 500)));
            upsert.addBindValue(1500.0);
            if (!upsert.exec())
                std::fprintf(stderr, "upsert failed: %s\n", qPrintable(upsert.lastError().text()));
        });
        // From the release to its answer, through the database's thread.
        ms += bench::medianMs(200, [&] {
            model.moveItem(kMoved, QPointF(1500, double(15 * (++n % 500))));
            answered(model.SaveMapItem(kMoved), "save");
        });
    }
    upsert = QSqlQuery();
    return bench::report("save on release over the server (10000 rows)", ms / 5, floorMs / 5, 2.0);
}

// A's move of usrBank500 until B's model holds it, `runs` times.
std::vector<double> liveLatencies(map::MapModel &a, map::MapModel &b, int runs, const std::function<void()> &look = {})
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const QPointF at(1500, double(15 * (i % 500 + 1)));
        a.moveItem(kMoved, at);
        answered(a.SaveMapItem(kMoved), "save");
        QElapsedTimer t;
        t.start();
        const auto holds = [&] { return b.item(kMoved) && b.item(kMoved)->rect.topLeft() == at; };
        if (look)
            look();
        if (!waitFor(holds))
            std::fprintf(stderr, "the change did not arrive\n");
        if (!holds())
            std::fprintf(stderr, "the change is not held\n");
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

using bench::median;

bool liveOverServer(BenchServer &server)
{
    const QString target = server.newCity(QStringLiteral("live"));
    QSqlDatabase da = openCity(target, QStringLiteral("liveA"));
    QSqlDatabase db = openCity(target, QStringLiteral("liveB"));
    if (!da.isOpen() || !db.isOpen() || !fillServer(da))
        return false;
    const auto databaseA = openDatabase(target);
    const auto databaseB = openDatabase(target);
    if (!databaseA || !databaseB)
        return false;
    map::MapModel a(databaseA.get()), b(databaseB.get());
    loaded(a);
    b.watchChanges();
    loaded(b);

    // The floor: a bare NOTIFY from A's connection, its notification on
    // B's, and B reading one row.
    QSqlQuery notify(da);
    notify.prepare(QStringLiteral("SELECT pg_notify('bench', 'usrBank500')"));
    // Read whole, as the model reads on the server.
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT CtlName, ItemName, \"top\", \"left\" FROM tblMap WHERE CtlName = ?"));

    bool heard = false;
    db.driver()->subscribeToNotification(QStringLiteral("bench"));
    // The row is read after the notification's handler, as the model does:
    // the driver hears no further notification of a handler that queries.
    QObject::connect(db.driver(), &QSqlDriver::notification, [&](const QString &name) {
        heard = heard || name == QLatin1String("bench");
    });
    double floorMs = 0, ms = 0;
    for (int round = 0; round < 5; ++round) {
        floorMs += bench::medianMs(60, [&] {
            heard = false;
            if (!notify.exec())
                std::fprintf(stderr, "notify: %s\n", qPrintable(notify.lastError().text()));
            notify.finish();
            if (!waitFor([&] { return heard; }))
                std::fprintf(stderr, "no notification\n");

            read.addBindValue(QStringLiteral("usrBank500"));
            if (!read.exec() || !read.next())
                std::fprintf(stderr, "read failed\n");
            read.finish();
        });
        ms += median(liveLatencies(a, b, 60));
    }
    notify = QSqlQuery();
    read = QSqlQuery();
    return bench::report("live change over the server: A's commit to B's model holding it", ms / 5, floorMs / 5, 2.0);
}

bool liveOnFile(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("live.mdb"));
    if (!bench::fillDatabase(path, [](QSqlDatabase &db) {
            QString why;
            bool ok = db::ensureMapExtras(db, &why);
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"));
            for (int i = 1; ok && i <= 10000; ++i) {
                q.addBindValue(data::ctlName(QStringLiteral("usrBank"), i));
                q.addBindValue(QStringLiteral("银行网点%1").arg(i + 1));
                q.addBindValue(15.0 * (i % 600));
                q.addBindValue(15.0 * (i % 900));
                ok = q.exec();
            }
            return ok;
        }))
        return false;
    QSqlDatabase db = openCity(path, QStringLiteral("fileB"));
    const auto databaseA = openDatabase(path);
    const auto databaseB = openDatabase(path);
    if (!databaseA || !databaseB)
        return false;
    map::MapModel a(databaseA.get()), b(databaseB.get());
    loaded(a);
    loaded(b);
    b.lookForChanges(); // the first look
    waitFor([&] { return databaseB->pending() == 0; });
    // The floor: B reading the one row A changed, right after A's commit
    // (B's connection reads the file afresh then, as it must to see it).
    QSqlQuery read(db);
    read.setForwardOnly(true);
    read.prepare(QStringLiteral("SELECT CtlName, ItemName, Top, Left FROM tblMap WHERE CtlName = ?"));
    QSqlDatabase dc = openCity(path, QStringLiteral("fileC"));
    QSqlQuery change(dc);
    change.prepare(QStringLiteral("UPDATE tblMap SET Top = ? WHERE CtlName = 'usrBank501'"));
    auto readAfterChange = [&](int runs) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            change.addBindValue(double(15 * (i % 500)));
            change.exec();
            QElapsedTimer t;
            t.start();
            read.addBindValue(QStringLiteral("usrBank501"));
            if (!read.exec() || !read.next())
                std::fprintf(stderr, "read failed\n");
            read.finish();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        return median(ms);
    };
    double floorMs = 0, ms = 0;
    for (int round = 0; round < 5; ++round) {
        floorMs += readAfterChange(60);
        // The poll that finds A's change, as the feed runs it on its tick,
        // until its answer is applied.
        ms += median(liveLatencies(a, b, 60, [&] { b.lookForChanges(); }));
    }
    ms /= 5;
    floorMs /= 5;
    const bool ok = bench::report("live change on the file: the poll that finds A's commit, to B's model holding it",
                                  ms, floorMs, 2.0);
    std::printf("live change on the file, worst case: poll interval %d ms + %.3f ms (target <= %d ms + %.3f ms)\n",
                map::MapModel::kPollInterval, ms, map::MapModel::kPollInterval, 2 * floorMs);

    // The same with the feed's own timer, from the commit: the wait for the
    // next tick is on top.
    b.watchChanges();
    const std::vector<double> waited = liveLatencies(a, b, 20);
    std::printf("live change on the file with the feed's timer: median %.1f ms, worst %.1f ms of 20\n", median(waited),
                *std::max_element(waited.begin(), waited.end()));
    std::fflush(stdout);
    return ok;
}

// One clerk of the load: placements and renames on its own connection, then
// what it holds, one line an item: CtlName, name, left, top ("gone CTLNAME"
// for one it was told stored and no longer holds). Told "go UNTIL" with a
// time (epoch ms), the clerk goes on until then (the chaos round), and
// tells when each write was answered as stored ("ok MS") and when its
// connection came back ("back MS"); a write the server could not take is
// refused, and the clerk goes on. At the end it reads every row again, as
// after a reconnect.
int clerkMain(const QString &target, int clerk)
{
    const auto database = openDatabase(target);
    if (!database)
        return 1;
    QObject::connect(database.get(), &db::Database::connectionChanged, [](bool connected) {
        if (connected)
            std::printf("back %lld\n", QDateTime::currentMSecsSinceEpoch());
    });
    map::MapModel model(database.get());
    if (!loaded(model)) {
        std::fprintf(stderr, "clerk %d: the map was not read\n", clerk);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // "go UNTIL": UNTIL 0 for the load's counts, else when to stop.
    char go[64];
    if (!std::fgets(go, sizeof go, stdin))
        return 1;
    const qint64 untilMs = QByteArray(go).mid(3).trimmed().toLongLong();
    const bool chaos = untilMs > 0;
    std::vector<map::ItemKey> mine;
    int refused = 0;
    int renames = 0;
    const auto stored = [chaos](const map::ItemReplyPtr &reply, const char *what) {
        if (!chaos)
            return answered(reply, what);
        waitFor([&] { return reply->isFinished(); }, 60000);
        if (reply->ok())
            std::printf("ok %lld\n", QDateTime::currentMSecsSinceEpoch());
        return reply->ok();
    };
    for (int j = 0; chaos ? QDateTime::currentMSecsSinceEpoch() < untilMs : j < kPlacements; ++j) {
        const int category = (clerk + j) % data::kCategoryCount;
        const auto placed = model.placeFromPalette(category);
        if (!placed)
            continue;
        model.moveItem(*placed, QPointF(15.0 * (100 + clerk * 40 + j % 40), 15.0 * (10 + j)));
        const map::ItemReplyPtr saved = model.SaveMapItem(*placed);
        if (stored(saved, "placement"))
            mine.push_back(saved->storedAs);
        else
            ++refused;
        if (j % 2 == 1 && (chaos || renames < kRenames) && !mine.empty()) {
            // As a record window renames: the item, its row and one record of its name.
            const map::ItemKey key = mine[size_t(renames) % mine.size()];
            const QString old = model.item(key)->name;
            const QString name = QStringLiteral("c%1-r%2").arg(clerk).arg(renames);
            const data::Category &c = data::categories()[size_t(key.category)];
            const map::ItemReplyPtr renamed = model.renameItem(key, name, [&c, name, old](db::Session &s, QString *reason) {
                const data::SqlDialect &d = s.dialect();
                QSqlQuery q(s.connection());
                q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = (SELECT min(%3) FROM %1 WHERE %2 = ?)")
                              .arg(d.quoted(c.caption), d.quoted(c.nameColumn), d.quoted(QStringLiteral("编号"))));
                q.addBindValue(name);
                q.addBindValue(old);
                if (!q.exec())
                    return s.failed(q, reason);
                // The record of the name as the clerk has it, or nothing.
                if (q.numRowsAffected() == 1)
                    return true;
                *reason = QStringLiteral("no record of the name");
                return false;
            });
            ++renames;
            if (!stored(renamed, "rename"))
                ++refused;
        }
    }
    if (chaos) {
        // What the server kept of the writes whose answers were lost.
        waitFor([&] { return database->isConnected() && database->pending() == 0; }, 60000);
        model.pullChanges(map::MapModel::Pull::Everything);
        waitFor([&] { return database->pending() == 0; }, 60000);
    }
    for (const map::ItemKey &key : mine) {
        if (const map::MapItem *i = model.item(key))
            std::printf("%s|%s|%g|%g\n", qPrintable(key.ctlName()), qPrintable(i->name), i->rect.left(), i->rect.top());
        else
            std::printf("gone %s\n", qPrintable(key.ctlName()));
    }
    std::printf("refused %d\n", refused);
    std::fflush(stdout);
    return 0;
}

// The clerks of the load, each a process of its own, started and ready.
std::vector<std::unique_ptr<QProcess>> startClerks(const QString &target, const QString &user)
{
    std::vector<std::unique_ptr<QProcess>> clerks;
    for (int c = 0; c < kClerks; ++c) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CITYINFO_BENCH_USER"), user);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--clerk"), target, QString::number(c)});
        clerks.push_back(std::move(p));
    }
    for (auto &p : clerks)
        while (!p->canReadLine() && p->waitForReadyRead(30000)) {
        }
    for (auto &p : clerks)
        p->readLine(); // ready
    return clerks;
}

// What the clerks told: the items each holds as stored, when it stored
// (chaos) and when its connection came back.
struct Told
{
    QHash<QString, QString> expected; // CtlName -> name|left|top
    int claimedTwice = 0, refused = 0, gone = 0;
    std::vector<std::vector<qint64>> storedAt, backAt; // per clerk, epoch ms
    double seconds = 0;
};

Told readClerks(std::vector<std::unique_ptr<QProcess>> &clerks, const QElapsedTimer &wall)
{
    Told t;
    for (auto &p : clerks) {
        p->waitForFinished(600000);
        t.seconds = std::max(t.seconds, double(wall.elapsed()) / 1000);
        std::vector<qint64> stored, back;
        for (const QByteArray &line : p->readAllStandardOutput().split('\n')) {
            const QString l = QString::fromUtf8(line).trimmed();
            if (l.startsWith(QLatin1String("refused "))) {
                t.refused += l.mid(8).toInt();
            } else if (l.startsWith(QLatin1String("ok "))) {
                stored.push_back(l.mid(3).toLongLong());
            } else if (l.startsWith(QLatin1String("back "))) {
                back.push_back(l.mid(5).toLongLong());
            } else if (l.startsWith(QLatin1String("gone "))) {
                ++t.gone;
            } else if (l.contains(QLatin1Char('|'))) {
                const QString ctl = l.section(QLatin1Char('|'), 0, 0);
                if (t.expected.contains(ctl))
                    ++t.claimedTwice;
                t.expected.insert(ctl, l.section(QLatin1Char('|'), 1));
            }
        }
        t.storedAt.push_back(std::move(stored));
        t.backAt.push_back(std::move(back));
    }
    return t;
}

// The rows the clerks were told stored, against the database.
struct Compared
{
    int lost = 0, overwritten = 0, recordsWithoutRow = 0;
};

Compared compareStored(const QString &label, const QString &target, const Told &told)
{
    Compared r;
    r.lost = told.gone;
    QSqlDatabase db = openCity(target, QStringLiteral("check-") + label);
    QHash<QString, QString> stored;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT CtlName, ItemName, %1, %2 FROM tblMap")
               .arg(db::dialectOf(db).keywordColumn(QStringLiteral("Left")),
                    db::dialectOf(db).keywordColumn(QStringLiteral("Top"))));
    QHash<int, QSet<QString>> namesOf; // per category, the names its rows carry
    while (q.next()) {
        const QString ctl = q.value(0).toString();
        stored.insert(ctl, QStringLiteral("%1|%2|%3").arg(q.value(1).toString()).arg(q.value(2).toDouble()).arg(q.value(3).toDouble()));
        if (const auto key = map::ItemKey::fromCtlName(ctl))
            namesOf[key->category].insert(q.value(1).toString());
    }
    for (auto it = told.expected.cbegin(); it != told.expected.cend(); ++it) {
        if (!stored.contains(it.key()))
            ++r.lost;
        else if (stored.value(it.key()) != it.value())
            ++r.overwritten;
    }
    for (int c = 0; c < data::kCategoryCount; ++c) {
        const data::Category &cat = data::categories()[size_t(c)];
        QSqlQuery records(db);
        records.exec(QStringLiteral("SELECT %1 FROM %2").arg(db::dialectOf(db).quoted(cat.nameColumn),
                                                             db::dialectOf(db).quoted(cat.caption)));
        while (records.next())
            r.recordsWithoutRow += !namesOf.value(c).contains(records.value(0).toString());
    }
    q = QSqlQuery();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check-") + label);
    return r;
}

bool load(const QString &label, const QString &target, const QString &user)
{
    auto clerks = startClerks(target, user);
    QElapsedTimer wall;
    wall.start();
    for (auto &p : clerks)
        p->write("go 0\n");
    const Told told = readClerks(clerks, wall);
    const Compared r = compareStored(label, target, told);
    const int ops = kClerks * (kPlacements + kRenames);
    const bool ok = r.lost == 0 && r.overwritten == 0 && told.claimedTwice == 0 && r.recordsWithoutRow == 0;
    std::printf("load on the %s: %d clerks x %d placements + %d renames: %d items stored, %d refused (told to the "
                "clerk), rows lost %d, rows written over %d, CtlNames claimed twice %d, records without their row %d "
                "(targets 0); %.1f s, %.0f operations/s %s\n",
                qPrintable(label), kClerks, kPlacements, kRenames, int(told.expected.size()), told.refused, r.lost,
                r.overwritten, told.claimedTwice, r.recordsWithoutRow, told.seconds, ops / told.seconds,
                ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}

// The clerks writing for kChaosSeconds while the server is stopped at once
// and started again, twice.
constexpr int kChaosSeconds = 14;
constexpr int kChaosRestarts = 2;
constexpr int kChaosDownMs = 1000;
constexpr qint64 kBackWritingTargetMs = 5000;

bool chaos(BenchServer &server)
{
    const QString target = server.newCity(QStringLiteral("chaos"));
    auto clerks = startClerks(target, server.user);
    QElapsedTimer wall;
    wall.start();
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + kChaosSeconds * 1000;
    // Written out now: the pipes are not served while the server restarts.
    for (auto &p : clerks) {
        p->write(QStringLiteral("go %1\n").arg(until).toLatin1());
        p->waitForBytesWritten(10000);
    }
    std::vector<qint64> backs;
    for (int r = 0; r < kChaosRestarts; ++r) {
        QThread::msleep(3000);
        const qint64 back = server.crashAndStart(kChaosDownMs);
        if (back < 0)
            std::fprintf(stderr, "bench: the server did not start again\n");
        backs.push_back(back);
    }
    const Told told = readClerks(clerks, wall);
    const Compared r = compareStored(QStringLiteral("chaos"), target, told);

    // Per restart, the longest any clerk took from the server being back
    // to its next stored write; every clerk connected again each time.
    std::vector<qint64> worstOf(backs.size(), 0);
    int reconnected = 0;
    for (size_t c = 0; c < told.storedAt.size(); ++c) {
        int times = 0;
        for (size_t i = 0; i < backs.size(); ++i) {
            const qint64 back = backs[i];
            const auto next = std::find_if(told.storedAt[c].begin(), told.storedAt[c].end(), [back](qint64 t) { return t > back; });
            const qint64 took = next == told.storedAt[c].end() || back < 0 ? std::numeric_limits<qint64>::max() / 2 : *next - back;
            worstOf[i] = std::max(worstOf[i], took);
            times += std::any_of(told.backAt[c].begin(), told.backAt[c].end(), [back](qint64 t) { return t >= back; }) ? 1 : 0;
        }
        reconnected += times == int(backs.size());
    }
    const qint64 worst = worstOf.empty() ? 0 : *std::max_element(worstOf.begin(), worstOf.end());
    QStringList each;
    for (const qint64 ms : worstOf)
        each << QString::number(ms);
    const bool ok = r.lost == 0 && r.overwritten == 0 && told.claimedTwice == 0 && r.recordsWithoutRow == 0 &&
                    reconnected == kClerks && worst <= kBackWritingTargetMs;
    std::printf("chaos on the server: %d clerks for %d s, the server stopped at once and started again %d times: %d "
                "items stored, %d writes refused (told to the clerk), rows lost %d, rows written over %d, CtlNames "
                "claimed twice %d, records without their row %d (targets 0); clerks connected again after every "
                "restart %d of %d; from the server back to every clerk writing again %s ms (target <= %lld ms) %s\n",
                kClerks, kChaosSeconds, kChaosRestarts, int(told.expected.size()), told.refused, r.lost, r.overwritten,
                told.claimedTwice, r.recordsWithoutRow, reconnected, kClerks, qPrintable(each.join(QStringLiteral(", "))),
                kBackWritingTargetMs, ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = bench::makeApplication(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--clerk")
        return clerkMain(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    QTemporaryDir dir;
    bool ok = true;
    {
        BenchServer server(dir.filePath(QStringLiteral("server")));
        if (!server.started()) {
            std::fprintf(stderr, "bench: the database server did not start\n");
            return 1;
        }
        qputenv("CITYINFO_BENCH_USER", server.user.toUtf8());
        // Parts by name (save, live, load, chaos); all of them by default.
        const QStringList parts = app->arguments().mid(1);
        const auto wanted = [&](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
        if (wanted("save"))
            ok &= saveOverServer(server);
        if (wanted("live")) {
            ok &= liveOverServer(server);
            ok &= liveOnFile(dir.path());
        }
        if (wanted("chaos"))
            ok &= chaos(server);
        if (wanted("load")) {
            const QString file = dir.filePath(QStringLiteral("load.mdb"));
            bench::fillDatabase(file, [](QSqlDatabase &db) {
                QString why;
                return db::ensureMapExtras(db, &why);
            });
            ok &= load(QStringLiteral("file"), file, server.user);
            ok &= load(QStringLiteral("server"), server.newCity(QStringLiteral("load")), server.user);
        }
        for (const QString &name : QSqlDatabase::connectionNames())
            QSqlDatabase::removeDatabase(name);
    }
    return ok ? 0 : 1;
}
