#include "Session.h"

#include "db/Connection.h"

#include <QThread>
#include <chrono>

namespace db {

namespace {

// Between two tries of a write another user's lock refused, ms.
constexpr int kRetryPauseMs = 20;

thread_local Session *t_current = nullptr;

} // namespace

Session::Session(QSqlDatabase connection, std::atomic<qint64> *waitingSince)
    : m_connection(std::move(connection)), m_dialect(&dialectOf(m_connection)), m_waitingSince(waitingSince)
{
}

Session *Session::current()
{
    return t_current;
}

Session::Running::Running(Session &s) : m_before(t_current)
{
    t_current = &s;
}

Session::Running::~Running()
{
    t_current = m_before;
}

qint64 Session::steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Session::~Session()
{
    // The kept objects and statements hold queries on the connection.
    m_kept.clear();
    m_statements.clear();
    m_unprepared = QSqlQuery();
}

int Session::remainingMs() const
{
    if (m_deadline.isForever())
        return std::numeric_limits<int>::max();
    return int(qMax<qint64>(0, m_deadline.remainingTime()));
}

QSqlQuery &Session::prepared(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(m_connection);
        // On the server the answers are whole at once: the driver keeps a
        // connection busy while a forward-only answer is not read to its
        // end, and hears no announcement then.
        q.setForwardOnly(!isServer());
        if (!q.prepare(sql)) {
            m_unprepared = std::move(q);
            return m_unprepared;
        }
        it = m_statements.insert(sql, std::move(q));
    }
    return it.value();
}

bool Session::failedWith(const QSqlError &error, QString *why)
{
    m_lockRefused = isLockRefusal(m_connection, error);
    if (why)
        *why = !m_refusal.isEmpty() && !m_connection.isOpen() ? m_refusal : describeFailure(m_connection, error);
    return false;
}

bool Session::retry(const std::function<bool(QString *why)> &attempt, QString *error)
{
    for (;;) {
        m_lockRefused = false;
        QString why;
        if (attempt(&why))
            return true;
        if (!m_lockRefused || m_deadline.hasExpired()) {
            if (error)
                *error = why;
            return false;
        }
        noteWaiting();
        QThread::msleep(quint64(qMin(kRetryPauseMs, remainingMs())));
    }
}

bool Session::write(const std::function<bool(QString *why)> &writes, QString *error)
{
    return retry(
        [&](QString *why) {
            Transaction t(*this);
            if (!t.begun())
                return failedWith(t.error(), why);
            if (!writes(why))
                return false;
            return t.commit() || failedWith(t.error(), why);
        },
        error);
}

void Session::noteWaiting()
{
    if (!m_waitingSince)
        return;
    qint64 expected = -1;
    m_waitingSince->compare_exchange_strong(expected, steadyMs());
}

Transaction::Transaction(Session &session) : m_session(session)
{
    QSqlDatabase &c = session.connection();
    const QString begin = session.dialect().beginMapWriteStatement();
    QSqlQuery q(c);
    m_begun = q.exec(begin);
    if (!m_begun)
        m_error = q.lastError();
    m_open = m_begun;
}

Transaction::~Transaction()
{
    if (m_open)
        QSqlQuery(m_session.connection()).exec(QStringLiteral("ROLLBACK"));
}

bool Transaction::commit()
{
    if (!m_open)
        return false;
    m_open = false;
    // The statement's own error keeps the engine's code (the driver's
    // commit() gives only its words): a lock is told as a lock.
    QSqlQuery q(m_session.connection());
    if (q.exec(QStringLiteral("COMMIT")))
        return true;
    m_error = q.lastError();
    QSqlQuery(m_session.connection()).exec(QStringLiteral("ROLLBACK"));
    return false;
}

} // namespace db
