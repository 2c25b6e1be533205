#include "Database.h"

#include "db/Connection.h"
#include "db/Schema.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSqlDriver>
#include <cstdio>

namespace db {

namespace {

QString newConnectionName()
{
    static std::atomic<int> made{0};
    return QStringLiteral("city-database-%1").arg(++made);
}

// A wait shorter than this is no wait worth showing, ms.
constexpr qint64 kShownWaitMs = 300;

int g_pendingEverywhere = 0;

} // namespace

// Lives on the database's thread: the session and its connection.
class Database::Runner : public QObject
{
public:
    std::unique_ptr<Session> session;
    QString connectionName = newConnectionName();
    bool onFile = false;
    bool replaced = false;
    std::atomic<qint64> waitingSince{-1};
    Database *owner = nullptr;

    ~Runner() override { close(); }

    void close()
    {
        if (session && session->isServer()) {
            if (QSqlDriver *driver = session->connection().driver())
                driver->disconnect(this);
        }
        session.reset();
        closeConnection(connectionName);
    }

    Opened open(const Target &target, QDeadlineTimer deadline)
    {
        close();
        replaced = false;
        QSqlDatabase c;
        // The session exists before the connection is read, so that its
        // busy handler knows the deadline of the opening.
        auto made = std::make_unique<Session>(QSqlDatabase(), &waitingSince);
        made->setDeadline(deadline);
        Opened opened;
        if (target.server) {
            QSqlError error;
            if (!openServerConnection(*target.server, target.user, target.password, connectionName, &c, &error)) {
                opened.why = error.text();
                // The client library tells what the driver's words cannot.
                opened.outcome = target.password.isEmpty() && serverWantsPassword(*target.server, target.user)
                                     ? Opened::Outcome::WrongPassword
                                     : Opened::Outcome::Refused;
                if (opened.outcome == Opened::Outcome::Refused)
                    opened.answer = pingServer(*target.server, target.user);
            } else {
                QStringList missing;
                QString why;
                if (findMissingTables(c, &missing, &why) && missing.isEmpty()) {
                    opened.outcome = Opened::Outcome::Open;
                } else {
                    opened.outcome = Opened::Outcome::NotACityDatabase;
                    opened.why = why.isEmpty() ? QStringLiteral("tables missing: ") + missing.join(QStringLiteral(", ")) : why;
                    c = QSqlDatabase();
                    closeConnection(connectionName);
                }
            }
        } else {
            Session *waiting = made.get();
            opened = openCityFile(target.path, connectionName, &c,
                                  [waiting](QSqlDatabase &db) { waitUntilDeadline(db, *waiting); });
        }
        if (!opened.ok())
            return opened;
        onFile = !target.server;
        session = std::make_unique<Session>(c, &waitingSince);
        if (onFile)
            waitUntilDeadline(session->connection(), *session);
        return opened;
    }

    void runJob(const std::function<void(Session &)> &job, QDeadlineTimer deadline)
    {
        const Target &target = owner->m_target;
        waitingSince = -1;
        if (session && onFile && !replaced && db::fileReplaced(connectionName)) {
            // Not one more statement on the old file: the new one may be
            // another clerk's database by now.
            replaced = true;
            close();
            QMetaObject::invokeMethod(owner, [o = owner] { Q_EMIT o->fileReplaced(); }, Qt::QueuedConnection);
        }
        if (!session) {
            Session closed{QSqlDatabase()};
            closed.setRefusal(replaced ? QStringLiteral("数据库文件已不存在或已被替换: %1").arg(target.path)
                                       : QStringLiteral("没有数据库连接"));
            const Session::Running running(closed);
            job(closed);
        } else {
            session->setDeadline(deadline);
            {
                const Session::Running running(*session);
                job(*session);
            }
            // Announcements that came with the answers, handed on.
            if (session && session->isServer())
                passOnAnnouncements(session->connection());
        }
        waitingSince = -1;
    }
};

Database::Database(QObject *parent) : QObject(parent), m_runner(new Runner)
{
    m_runner->owner = this;
    m_runner->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("database"));
    m_thread.start();
    m_waitClock.setInterval(250);
    connect(&m_waitClock, &QTimer::timeout, this, &Database::lookAtWait);
}

Database::~Database()
{
    m_waitClock.stop();
    // Their answers will not come.
    g_pendingEverywhere -= m_pending;
    // Whatever runs ends first; then the connection closes on its own thread.
    QMetaObject::invokeMethod(m_runner, [r = m_runner] { r->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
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
                    answered();
                    if (answerTo && done)
                        done(*opened);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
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
    run(this, [this, r = m_runner, channel](Session &s) {
        QSqlDriver *driver = s.connection().driver();
        if (!s.isServer() || !driver)
            return;
        if (!driver->subscribeToNotification(channel)) {
            std::fprintf(stderr, "cityinfo: the server does not announce changes: %s\n",
                         qPrintable(driver->lastError().text()));
            return;
        }
        // The driver tells on the database's thread; the signal crosses over.
        QObject::connect(driver, &QSqlDriver::notification, r,
                         [this](const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload) {
                             if (source == QSqlDriver::OtherSource)
                                 Q_EMIT announced(name, payload.toString());
                         });
    });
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
