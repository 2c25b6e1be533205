#include "Database.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/ServerLink.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QSqlDriver>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#if !defined(Q_OS_WIN)
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#endif

namespace db {

namespace {

QString newConnectionName()
{
    static std::atomic<int> made{0};
    return QStringLiteral("city-database-%1").arg(++made);
}

// A wait shorter than this is no wait worth showing, ms.
constexpr qint64 kShownWaitMs = 300;
// How often an idle connection to the server is looked at (has the
// server closed it?), and how often a running statement is, ms.
constexpr int kAliveCheckMs = 1000;
constexpr int kWatchStepMs = 250;

int g_pendingEverywhere = 0;

qint64 steadyMs()
{
    return Session::steadyMs();
}

void say(const QString &what)
{
    std::fprintf(stderr, "cityinfo: %s\n", qPrintable(what));
}

} // namespace

// Lives on the database's thread: the session and its connection, and on
// the server the state of the connection while it is made again.
class Database::Runner : public QObject
{
public:
    explicit Runner(Database *database) : owner(database), retryTimer(new QTimer(this)), aliveTimer(new QTimer(this))
    {
        retryTimer->setSingleShot(true);
        QObject::connect(retryTimer, &QTimer::timeout, this, [this] { reconnect(); });
        aliveTimer->setInterval(kAliveCheckMs);
        QObject::connect(aliveTimer, &QTimer::timeout, this, [this] { lookAtConnection(); });
    }
    ~Runner() override { close(); }

    std::unique_ptr<Session> session;
    QString connectionName = newConnectionName();
    bool onFile = false;
    bool replaced = false;
    std::atomic<qint64> waitingSince{-1};
    Database *owner;

    // The server's connection, on the database's thread.
    Target target;
    bool lost = false;           // being made again
    bool passwordWanted = false; // the last try was refused for the password
    int retryMs = 0;
    qint64 nextTryMs = 0;
    QString lastLoss; // why it was lost, or why the last try failed
    QStringList channels;
    qint64 lastActivityMs = 0;
    QTimer *retryTimer;
    QTimer *aliveTimer;
    QSocketNotifier *watcher = nullptr;

    // Given from other threads.
    QMutex passwordLock;
    QString givenPassword;
    std::atomic<bool> passwordGiven{false};
    std::atomic<bool> stopping{false};

    // What the watchdog watches: the socket of a statement under way.
    QMutex watchLock;
    int watchedSocket = -1;
    quint64 watchedInode = 0;
    qint64 lastProgressMs = 0;
    qint64 lastCpuNs = -1;
    bool cut = false;
    int shownSilence = 0;
#if !defined(Q_OS_WIN)
    clockid_t cpuClock{};
    bool hasCpuClock = false;
#endif

    // The first thing the thread does.
    void startOnThread()
    {
        useUntranslatedMessages();
#if !defined(Q_OS_WIN)
        hasCpuClock = pthread_getcpuclockid(pthread_self(), &cpuClock) == 0;
#endif
    }

    void close()
    {
        aliveTimer->stop();
        delete std::exchange(watcher, nullptr);
        if (session && session->isServer()) {
            if (QSqlDriver *driver = session->connection().driver())
                driver->disconnect(this);
        }
        session.reset();
        closeConnection(connectionName);
    }

    // The server's connection and its session, as the program has it.
    Opened connectServer(bool checkTables)
    {
        QSqlDatabase c;
        Opened opened = openServer(target, connectionName, &c);
        if (!opened.ok())
            return opened;
        QStringList missing;
        QString why;
        bool writable = false;
        QSqlError error;
        if (checkTables && !(findMissingTables(c, &missing, &why) && missing.isEmpty())) {
            opened.outcome = Opened::Outcome::NotACityDatabase;
            opened.why = why.isEmpty() ? QStringLiteral("tables missing: ") + missing.join(QStringLiteral(", ")) : why;
        } else if (!prepareSession(c, kWaitLimitMs, &writable, &error)) {
            opened.outcome = Opened::Outcome::Refused;
            opened.cause = Refusal::NoAnswer;
            opened.why = error.text();
        }
        if (!opened.ok()) {
            c = QSqlDatabase();
            closeConnection(connectionName);
            return opened;
        }
        opened.readOnly = !writable;
        session = std::make_unique<Session>(c, &waitingSince);
        watchSocket();
        for (const QString &channel : std::as_const(channels))
            subscribe(channel);
        lost = false;
        passwordWanted = false;
        retryMs = 0;
        lastActivityMs = steadyMs();
        aliveTimer->start();
        return opened;
    }

    Opened open(const Target &t, QDeadlineTimer deadline)
    {
        close();
        retryTimer->stop();
        target = t;
        replaced = false;
        lost = false;
        onFile = !t.server;
        if (t.server)
            return connectServer(true);
        // The session exists before the connection is read, so that its
        // busy handler knows the deadline of the opening.
        auto made = std::make_unique<Session>(QSqlDatabase(), &waitingSince);
        made->setDeadline(deadline);
        QSqlDatabase c;
        Session *waiting = made.get();
        const Opened opened =
            openCityFile(t.path, connectionName, &c, [waiting](QSqlDatabase &db) { waitUntilDeadline(db, *waiting); });
        if (!opened.ok())
            return opened;
        session = std::make_unique<Session>(c, &waitingSince);
        waitUntilDeadline(session->connection(), *session);
        return opened;
    }

    template <typename Call> void tellOwner(Call call)
    {
        QMetaObject::invokeMethod(owner, [o = owner, call] { call(o); }, Qt::QueuedConnection);
    }

    void subscribe(const QString &channel)
    {
        QSqlDriver *driver = session ? session->connection().driver() : nullptr;
        if (!session || !session->isServer() || !driver)
            return;
        if (!driver->subscribeToNotification(channel)) {
            say(QStringLiteral("the server does not announce changes: %1").arg(driver->lastError().text()));
            return;
        }
        if (driver->subscribedToNotifications().size() > 1)
            return; // told already
        // The driver tells on the database's thread; the signal crosses over.
        QObject::connect(driver, &QSqlDriver::notification, this,
                         [o = owner](const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload) {
                             if (source == QSqlDriver::OtherSource)
                                 Q_EMIT o->announced(name, payload.toString());
                         });
    }

    void listen(const QString &channel)
    {
        if (!channels.contains(channel))
            channels << channel;
        subscribe(channel);
    }

    // The server's connection is gone: closed, and made again from the
    // first pause on.
    void lose(const QString &why)
    {
        if (!session)
            return;
        say(QStringLiteral("the connection to the database server was lost: %1").arg(why.simplified()));
        close();
        lost = true;
        lastLoss = why.trimmed();
        retryMs = kFirstRetryMs;
        scheduleTry();
    }

    void scheduleTry()
    {
        nextTryMs = steadyMs() + retryMs;
        retryTimer->start(retryMs);
        const QDateTime at = QDateTime::currentDateTime().addMSecs(retryMs);
        tellOwner([at](Database *o) { o->connectionChangedHere(false, at); });
    }

    void reconnect()
    {
        retryTimer->stop();
        if (!lost || session)
            return;
        if (passwordGiven.exchange(false)) {
            const QMutexLocker lock(&passwordLock);
            target.password = givenPassword;
            passwordWanted = false;
        }
        if (passwordWanted)
            return;
        tellOwner([](Database *o) { o->connectionChangedHere(false, QDateTime()); });
        const Opened opened = connectServer(false);
        if (opened.ok()) {
            say(QStringLiteral("connected to the database server again"));
            tellOwner([](Database *o) { o->connectionChangedHere(true, QDateTime()); });
            return;
        }
        if (opened.why != lastLoss)
            say(QStringLiteral("the database server cannot be reached yet: %1").arg(opened.why.simplified()));
        lastLoss = opened.why.trimmed();
        if (opened.outcome == Opened::Outcome::WrongPassword) {
            // Another try with the same password is refused the same way.
            passwordWanted = true;
            tellOwner([cause = opened.cause, why = opened.why](Database *o) { Q_EMIT o->passwordRefused(cause, why); });
            return;
        }
        retryMs = qMin(retryMs * 2, int(kLastRetryMs));
        scheduleTry();
    }

    void passwordArrived()
    {
        if (lost && !session)
            reconnect();
    }

    // A job asked for while the connection is lost waits for it, trying
    // when a try is due, until its deadline.
    void waitForConnection(const QDeadlineTimer &deadline)
    {
        while (lost && !session && !stopping) {
            if (passwordGiven || (!passwordWanted && steadyMs() >= nextTryMs)) {
                reconnect();
                continue;
            }
            if (deadline.hasExpired())
                return;
            qint64 pause = qMin<qint64>(100, deadline.remainingTime());
            if (!passwordWanted)
                pause = qMin(pause, nextTryMs - steadyMs());
            QThread::msleep(quint64(qMax<qint64>(1, pause)));
        }
    }

    // Between jobs: what the server sent meanwhile, whether it closed the
    // connection, and now and then whether it still answers at all.
    void lookAtConnection()
    {
        if (!session || !session->isServer())
            return;
        if (!passOnAnnouncements(session->connection())) {
            lose(connectionMessage(session->connection()));
            return;
        }
        if (steadyMs() - lastActivityMs < kHeartbeatMs)
            return;
        beginWatch();
        QString why;
        const bool answered = [&] {
            QSqlQuery q(session->connection());
            const bool ok = q.exec(QStringLiteral("SELECT 1"));
            why = q.lastError().text();
            return ok;
        }();
        endWatch();
        lastActivityMs = steadyMs();
        if (!answered && !session->connection().isOpen())
            lose(why);
    }

    // Qt's driver reads the announcements when its socket has data; a
    // socket the server closed has "data" too, and the client library
    // closes it then, under the driver's notifier (which then complains of
    // an invalid socket). A notifier of the runner's own, made before the
    // driver's and so asked first, reads what comes and gives up a closed
    // connection before the driver's looks at its socket again.
    void watchSocket()
    {
        const int socket = serverSocket(session->connection());
        if (socket < 0)
            return;
        watcher = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        QObject::connect(watcher, &QSocketNotifier::activated, this, [this] {
            if (session && !passOnAnnouncements(session->connection()))
                lose(connectionMessage(session->connection()));
        });
    }

    void beginWatch()
    {
        const int socket = serverSocket(session->connection());
        const QMutexLocker lock(&watchLock);
        watchedSocket = socket;
        watchedInode = inodeOf(socket);
        lastProgressMs = steadyMs();
        lastCpuNs = cpuNs();
        cut = false;
    }

    void endWatch()
    {
        const QMutexLocker lock(&watchLock);
        watchedSocket = -1;
    }

    static quint64 inodeOf(int socket)
    {
#if !defined(Q_OS_WIN)
        struct stat st;
        if (socket >= 0 && fstat(socket, &st) == 0)
            return quint64(st.st_ino);
#else
        Q_UNUSED(socket);
#endif
        return 0;
    }

    qint64 cpuNs() const
    {
#if !defined(Q_OS_WIN)
        timespec t{};
        if (hasCpuClock && clock_gettime(cpuClock, &t) == 0)
            return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
#endif
        return -1;
    }

    // On the watchdog's thread, every kWatchStepMs. A statement waiting for
    // the server's answer takes no processor time on the database's thread:
    // while it takes none, the server is silent. The clock of that thread
    // tells it apart from a long job that keeps working (an import).
    void watch()
    {
        const QMutexLocker lock(&watchLock);
        int silence = 0;
        if (watchedSocket >= 0) {
            const qint64 now = steadyMs();
            const qint64 cpu = cpuNs();
            if (cpu < 0)
                return; // no thread clock here: no watch
            if (cpu != lastCpuNs) {
                lastCpuNs = cpu;
                lastProgressMs = now;
            }
            const qint64 silent = now - lastProgressMs;
            silence = int(silent / 1000);
            // At the end of the program a statement under way is let finish,
            // unless the server is silent.
            if (!cut && (silent >= kSilenceLimitMs || (stopping && silent >= 1000)) &&
                inodeOf(watchedSocket) == watchedInode) {
#if !defined(Q_OS_WIN)
                ::shutdown(watchedSocket, SHUT_RDWR);
#endif
                cut = true;
                say(QStringLiteral("the database server has not answered for %1 s: the connection is cut").arg(silent / 1000));
            }
        }
        if (silence != shownSilence) {
            shownSilence = silence;
            tellOwner([silence](Database *o) { Q_EMIT o->serverSilent(silence); });
        }
    }

    QString lostText() const
    {
        const QString summary = QStringLiteral("与数据库服务器的连接已断开, 正在重新连接");
        return lastLoss.isEmpty() ? summary : summary + QLatin1Char('\n') + lastLoss;
    }

    void runJob(const std::function<void(Session &)> &job, QDeadlineTimer deadline)
    {
        waitingSince = -1;
        if (session && onFile && !replaced && db::fileReplaced(connectionName)) {
            // Not one more statement on the old file: the new one may be
            // another clerk's database by now.
            replaced = true;
            close();
            tellOwner([](Database *o) { Q_EMIT o->fileReplaced(); });
        }
        const bool server = !onFile && target.server;
        if (server && session && !passOnAnnouncements(session->connection()))
            lose(connectionMessage(session->connection()));
        if (server && lost)
            waitForConnection(deadline);
        if (!session) {
            Session closed{QSqlDatabase()};
            closed.setRefusal(replaced ? QStringLiteral("数据库文件已不存在或已被替换: %1").arg(target.path)
                              : lost   ? lostText()
                                       : QStringLiteral("没有数据库连接"));
            const Session::Running running(closed);
            job(closed);
        } else {
            session->setDeadline(deadline);
            if (server)
                beginWatch();
            {
                const Session::Running running(*session);
                job(*session);
            }
            if (server) {
                endWatch();
                lastActivityMs = steadyMs();
                // Announcements that came with the answers, handed on; a
                // connection that broke under the job is made again.
                if (session && !passOnAnnouncements(session->connection()))
                    lose(connectionMessage(session->connection()));
            }
        }
        waitingSince = -1;
    }
};

// Looks at the statement under way on a thread of its own: the database's
// thread may be the one that waits.
class Database::Watchdog
{
public:
    explicit Watchdog(Runner *runner) : m_thread([this, runner] { loop(runner); }) {}
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void loop(Runner *runner)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_stop) {
            m_wake.wait_for(lock, std::chrono::milliseconds(kWatchStepMs));
            if (!m_stop)
                runner->watch();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

Database::Database(QObject *parent) : QObject(parent), m_runner(new Runner(this))
{
    m_runner->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("database"));
    m_thread.start();
    QMetaObject::invokeMethod(m_runner, [r = m_runner] { r->startOnThread(); }, Qt::QueuedConnection);
    m_waitClock.setInterval(250);
    connect(&m_waitClock, &QTimer::timeout, this, &Database::lookAtWait);
}

Database::~Database()
{
    m_waitClock.stop();
    // Their answers will not come.
    g_pendingEverywhere -= m_pending;
    m_runner->stopping = true;
    // Whatever runs ends first; then the connection closes on its own thread.
    QMetaObject::invokeMethod(
        m_runner,
        [r = m_runner] {
            r->retryTimer->stop();
            r->close();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_watchdog.reset();
    delete m_runner;
}

int Database::pendingEverywhere()
{
    return g_pendingEverywhere;
}

const data::SqlDialect &Database::dialect() const
{
    return m_server ? data::SqlDialect::server() : data::SqlDialect::file();
}

void Database::open(const Target &target, QObject *context, std::function<void(const Opened &)> done, int waitMs)
{
    m_target = target;
    m_server = target.server.has_value();
    if (m_server && !m_watchdog)
        m_watchdog = std::make_unique<Watchdog>(m_runner);
    auto opened = std::make_shared<Opened>();
    const QDeadlineTimer deadline(waitMs);
    ++m_pending;
    ++g_pendingEverywhere;
    Q_EMIT pendingChanged(m_pending);
    m_waitClock.start();
    QPointer<QObject> answerTo(context ? context : this);
    QMetaObject::invokeMethod(
        m_runner,
        [this, r = m_runner, target, deadline, opened, answerTo, done = std::move(done)] {
            *opened = r->open(target, deadline);
            r->waitingSince = -1;
            QMetaObject::invokeMethod(
                this,
                [this, opened, answerTo, done] {
                    m_open = opened->ok();
                    m_readOnly = opened->readOnly;
                    m_connected = true;
                    answered();
                    if (answerTo && done)
                        done(*opened);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Database::setPassword(const QString &password)
{
    m_target.password = password;
    {
        const QMutexLocker lock(&m_runner->passwordLock);
        m_runner->givenPassword = password;
    }
    m_runner->passwordGiven = true;
    QMetaObject::invokeMethod(m_runner, [r = m_runner] { r->passwordArrived(); }, Qt::QueuedConnection);
}

void Database::connectionChangedHere(bool connected, const QDateTime &nextTry)
{
    m_connected = connected;
    Q_EMIT connectionChanged(connected, nextTry);
}

void Database::post(QObject *context, std::function<void(Session &)> job, std::function<void()> done, int waitMs)
{
    const QDeadlineTimer deadline = waitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(waitMs);
    ++m_pending;
    ++g_pendingEverywhere;
    Q_EMIT pendingChanged(m_pending);
    if (!m_waitClock.isActive())
        m_waitClock.start();
    // Without a context the answer lives as long as the database does.
    QPointer<QObject> answerTo(context ? context : this);
    QMetaObject::invokeMethod(
        m_runner,
        [this, r = m_runner, deadline, answerTo, job = std::move(job), done = std::move(done)] {
            r->runJob(job, deadline);
            QMetaObject::invokeMethod(
                this,
                [this, answerTo, done] {
                    answered();
                    if (answerTo && done)
                        done();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Database::answered()
{
    --m_pending;
    --g_pendingEverywhere;
    Q_EMIT pendingChanged(m_pending);
    lookAtWait();
    if (m_pending == 0)
        m_waitClock.stop();
}

void Database::lookAtWait()
{
    const qint64 since = m_runner->waitingSince;
    const qint64 waited = since < 0 ? -1 : Session::steadyMs() - since;
    const int seconds = waited < kShownWaitMs ? 0 : int((waited + 999) / 1000);
    if (seconds == m_waitingSeconds)
        return;
    m_waitingSeconds = seconds;
    Q_EMIT waitingChanged(seconds);
}

void Database::listen(const QString &channel)
{
    run(this, [r = m_runner, channel](Session &) { r->listen(channel); });
}

void Database::finishAll()
{
    QSemaphore ran;
    QMetaObject::invokeMethod(m_runner, [&ran] { ran.release(); }, Qt::QueuedConnection);
    ran.acquire();
    // Their answers, which were posted to this thread meanwhile.
    QCoreApplication::sendPostedEvents(this);
}

} // namespace db
