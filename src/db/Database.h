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

#include "data/ServerAddress.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
#include "db/Session.h"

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

// What to open: the file at `path`, or the database `server` as `user`.
struct Target
{
    QString path;
    std::optional<data::ServerAddress> server;
    QString user;
    QString password;
};

class Database : public QObject
{
    Q_OBJECT
public:
    // How long a job waits for another user's lock before it is refused.
    static constexpr int kWaitLimitMs = 5000;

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

private:
    class Runner;
    void post(QObject *context, std::function<void(Session &)> job, std::function<void()> done, int waitMs);
    void lookAtWait();
    void answered();

    QThread m_thread;
    Runner *m_runner;
    Target m_target;
    bool m_open = false;
    bool m_server = false;
    int m_pending = 0;
    int m_waitingSeconds = 0;
    QTimer m_waitClock;
};

} // namespace db
