#pragma once
// What a job sees on the database's own thread: the open connection, how
// long the job may wait for another user's lock, statements prepared once
// and run again, and the objects a job keeps with the connection between
// jobs (the map's store). Nothing here may be touched from another thread.

#include "data/SqlDialect.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace db {

class Session
{
public:
    // `waitingSince` (when given) is where noteWaiting() tells another
    // thread since when the running job waits for a lock.
    explicit Session(QSqlDatabase connection, std::atomic<qint64> *waitingSince = nullptr);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    QSqlDatabase &connection() { return m_connection; }
    // The session of the job running on the calling thread; nullptr on
    // any other thread than a database's, and between jobs.
    static Session *current();
    // Makes this the current session while it lives (the database's thread).
    class Running
    {
    public:
        explicit Running(Session &s);
        ~Running();

    private:
        Session *m_before;
    };
    const data::SqlDialect &dialect() const { return *m_dialect; }
    bool isServer() const { return m_dialect->isServer(); }

    // The moment the running job gives up waiting for another user's lock.
    const QDeadlineTimer &deadline() const { return m_deadline; }
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }
    // Milliseconds left before the deadline, at least 0.
    int remainingMs() const;

    // A statement prepared once on this connection and run again. One the
    // driver refuses to prepare is prepared again when it runs, and fails
    // there with the reason.
    QSqlQuery &prepared(const QString &sql);

    // One object of the type, made with this session on first use and kept
    // as long as the connection.
    template <typename T> T &keep()
    {
        auto &slot = m_kept[std::type_index(typeid(T))];
        if (!slot)
            slot = std::shared_ptr<void>(new T(*this), [](void *p) { delete static_cast<T *>(p); });
        return *static_cast<T *>(slot.get());
    }

    // Runs `writes` in one write transaction (the dialect's write begin):
    // all of it is stored, or none. On the file a wait for another user's
    // lock happens in SQLite's busy handler, until the deadline; on the
    // server a statement that another user's lock refused at once (see
    // lockRefused) is tried again from the start, until the deadline.
    bool write(const std::function<bool(QString *why)> &writes, QString *error);
    // The same tries for statements outside a transaction.
    bool retry(const std::function<bool(QString *why)> &attempt, QString *error);

    // A refusal, as the user is told it (describeFailure), remembering
    // whether it was another user's lock on the server, so that write()
    // tries again.
    bool failed(const QSqlQuery &q, QString *why) { return failedWith(q.lastError(), why); }
    bool failedWith(const QSqlError &error, QString *why);
    // What every statement of a session without a connection is refused
    // with (the file was replaced, or the database is not open).
    void setRefusal(const QString &why) { m_refusal = why; }

    // The running job waits for another user's lock (from now, unless it
    // has been waiting already).
    void noteWaiting();
    // The steady clock in ms, as noteWaiting() writes it.
    static qint64 steadyMs();

private:
    QSqlDatabase m_connection;
    const data::SqlDialect *m_dialect;
    QDeadlineTimer m_deadline;
    QHash<QString, QSqlQuery> m_statements;
    QSqlQuery m_unprepared;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_kept;
    bool m_lockRefused = false;
    QString m_refusal;
    std::atomic<qint64> *m_waitingSince; // -1 while not waiting
};

// A transaction over its scope: begun with the dialect's write begin,
// rolled back when the scope is left without commit().
class Transaction
{
public:
    explicit Transaction(Session &session);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool begun() const { return m_begun; }
    QSqlError error() const { return m_error; }
    bool commit();

private:
    Session &m_session;
    bool m_begun = false;
    bool m_open = false;
    QSqlError m_error;
};

} // namespace db
