#pragma once
// The city database of the program (or of one clerk, in the tests and the
// benchmarks): a thread of its own that owns the connection and runs every
// statement, one job after another in the order they were asked for. The
// window's thread never waits for the database: it hands a job over and
// goes on, and the job's answer comes back to it as a call on its own
// event loop. A job waits for another user's lock on the database's
// thread, at most until its deadline (kWaitLimitMs after it was asked for,
// unless the caller says otherwise); while it waits the database says so
// (waitingChanged), so that the window can show it.
//
// The file under the connection is checked before every job: a file that
// was deleted or replaced by another one under the same name is not
// touched again (the old connection could roll the new file's journal into
// the old one and delete it); the connection is closed and every later job
// is refused until the program opens the database again (fileReplaced).
//
// The server's connection is watched: lost (the server closed it, TCP found
// it dead, or a statement went unanswered for kSilenceLimitMs and the
// connection was cut) it is made again on the database's thread, tried
// after 1, 2, 4 ... at most 30 s, with the same login and password, and
// the database says so (connectionChanged). A job asked for meanwhile waits
// for the connection until its deadline, as for a lock, and is refused
// after it; one whose connection broke under it is refused, and what it
// did is then whatever the server kept (a commit may or may not have been
// made): the askers read again what is stored once the connection is back.
// The announcements listened to are listened to again. A login the server
// refuses on such a try stops the tries until a password is given
// (passwordRefused, setPassword).

#include "data/ServerAddress.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
#include "db/Session.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace db {

class Database : public QObject
{
    Q_OBJECT
public:
    // How long a job waits for another user's lock before it is refused.
    // On the server also the longest a statement may run (statement_timeout)
    // and wait for a lock (lock_timeout).
    static constexpr int kWaitLimitMs = 5000;
    // A statement on the server that has had no answer this long (a healthy
    // server ends it at kWaitLimitMs) finds the server not answering: the
    // connection is cut and made again.
    static constexpr int kSilenceLimitMs = 8000;
    // An idle connection to the server is asked whether it still answers
    // this often.
    static constexpr int kHeartbeatMs = 4000;
    // The first and the longest pause between two tries to connect again.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLastRetryMs = 30000;

    explicit Database(QObject *parent = nullptr);
    // Lets the running job end, closes the connection and ends the thread.
    ~Database() override;

    // Opens the connection on the database's thread, waiting for another
    // user's lock at most `waitMs` (the file's schema cannot be read while
    // another program writes it); `done` runs in `context`'s thread.
    void open(const Target &target, QObject *context, std::function<void(const Opened &)> done,
              int waitMs = kWaitLimitMs);
    bool isOpen() const { return m_open; }
    const Target &target() const { return m_target; }
    // The login may read but not write (the server's rights, as opened).
    bool isReadOnly() const { return m_readOnly; }
    // False while the server's connection is lost and made again.
    bool isConnected() const { return m_connected; }
    // After passwordRefused: the password of the next try.
    void setPassword(const QString &password);
    const data::SqlDialect &dialect() const;

    // Runs `job` on the database's thread after every job asked for before
    // it; `done` then runs with its result in `context`'s thread (not when
    // the context is gone by then; no context: the database's). The job must not touch anything of the
    // window's thread: it gets what it needs by value.
    template <typename Result>
    void run(QObject *context, std::function<Result(Session &)> job, std::function<void(Result)> done,
             int waitMs = kWaitLimitMs)
    {
        auto result = std::make_shared<Result>();
        post(
            context, [job = std::move(job), result](Session &s) { *result = job(s); },
            [done = std::move(done), result] {
                if (done)
                    done(std::move(*result));
            },
            waitMs);
    }
    void run(QObject *context, std::function<void(Session &)> job, std::function<void()> done = {},
             int waitMs = kWaitLimitMs)
    {
        post(context, std::move(job), std::move(done), waitMs);
    }

    // Jobs asked for whose answer has not come back yet.
    int pending() const { return m_pending; }
    // The same, of every database of the program (the window's thread).
    static int pendingEverywhere();
    // Seconds the running job has been waiting for another user's lock;
    // 0 while none waits.
    int waitingSeconds() const { return m_waitingSeconds; }

    // From now on the server's announcements on the channel made by other
    // connections come as announced(). Nothing on the file.
    void listen(const QString &channel);

    // Blocks the calling thread until every job asked for so far has run
    // and answered. For the end of the program and for tests; never while
    // a window is to keep answering.
    void finishAll();

Q_SIGNALS:
    // Every second while a job waits for another user's lock (the seconds
    // waited so far), and 0 once it no longer waits.
    void waitingChanged(int seconds);
    // The file was deleted or replaced under the connection; it is closed.
    void fileReplaced();
    // The number of jobs not answered changed (to 0: the database is idle).
    void pendingChanged(int pending);
    // Another connection announced `payload` on `channel` (see listen).
    void announced(const QString &channel, const QString &payload);
    // The server's connection was lost (false) and is tried again at
    // `nextTry` (invalid: a try is under way), or it is back (true): what
    // was announced meanwhile was not heard.
    void connectionChanged(bool connected, const QDateTime &nextTry);
    // A try to connect again was refused for the password (`cause`
    // WrongPassword or NoPassword): no further try until setPassword().
    void passwordRefused(db::Refusal cause, const QString &why);
    // Every second while a statement on the server has waited for its
    // answer for more than a second (the seconds so far), and 0 after.
    void serverSilent(int seconds);

private:
    class Runner;
    class Watchdog;
    void post(QObject *context, std::function<void(Session &)> job, std::function<void()> done, int waitMs);
    void lookAtWait();
    void answered();
    void connectionChangedHere(bool connected, const QDateTime &nextTry);

    QThread m_thread;
    Runner *m_runner;
    Target m_target;
    bool m_open = false;
    bool m_server = false;
    bool m_readOnly = false;
    bool m_connected = true;
    std::unique_ptr<Watchdog> m_watchdog;
    int m_pending = 0;
    int m_waitingSeconds = 0;
    QTimer m_waitClock;
};

} // namespace db
