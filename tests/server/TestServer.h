#pragma once
// The tests' own database server, started by start.sh before the tests
// that need it: its place and login, a fresh database per test, and
// statements run on a connection of the test's own.

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

class TestServer
{
public:
    TestServer(); // reads the folder named by CITYINFO_TEST_SERVER
    // Reads the state folder start.sh wrote.
    explicit TestServer(const QString &stateFolder);
    bool isValid() const { return !m_host.isEmpty(); }

    QString host() const { return m_host; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The server's own programs (psql ...).
    QString bin() const { return m_bin; }
    // The port (a server started with --tcp listens on one of its own); -1: the default.
    int port() const { return m_port; }
    // HOST[:PORT]/DATABASE, as the settings and cityinfo-initdb take it.
    QString serverText(const QString &database) const
    {
        return m_host + (m_port >= 0 ? QStringLiteral(":%1").arg(m_port) : QString()) + QLatin1Char('/') + database;
    }

    // A name no database of the server has yet.
    QString freshName(const QString &what);
    // A new database with the eleven tables; its name.
    QString newCityDatabase();
    // A new database without any table; its name.
    QString newEmptyDatabase();

    QList<QVariantList> query(const QString &database, const QString &sql, const QVariantList &params = {}) const;
    bool exec(const QString &database, const QString &sql, const QVariantList &params = {}) const;

private:
    QString m_host;
    QString m_user;
    QString m_password;
    QString m_bin;
    int m_port = -1;
    int m_made = 0;
};

// The state folder of a server start.sh has started with the options, for
// as long as it lives; stop.sh stops the server after.
class StartedServer
{
public:
    explicit StartedServer(const QStringList &options);
    ~StartedServer();
    StartedServer(const StartedServer &) = delete;
    StartedServer &operator=(const StartedServer &) = delete;
    QString state() const { return m_state.path(); }

private:
    QTemporaryDir m_state;
};

// A server of the test's own, for the tests that stop it, pause a backend
// of it or cut its connections: the shared one serves the tests that run
// meanwhile. `options` go to start.sh (--tcp, --ssl CERT KEY).
class OwnServer : private StartedServer, public TestServer
{
public:
    explicit OwnServer(const QStringList &options = {});

    // 127.0.0.1:PORT/DATABASE, or NAME:PORT/DATABASE.
    QString tcpText(const QString &database, const QString &host = QStringLiteral("127.0.0.1")) const;

    // pg_ctl stop -m immediate: every backend is gone at once, as in a crash.
    bool stopImmediately();
    bool start();
    // A backend stopped and let go on again (kill -STOP, kill -CONT).
    bool pause(qint64 pid);
    bool resume(qint64 pid);
    // pg_terminate_backend, waiting for the backend to be gone.
    bool terminate(const QString &database, qint64 pid);

private:
    bool pgCtl(const QStringList &arguments);
    QString m_data;
};

// PGPASSFILE for one test: a password file with `password` for every
// database of the server, its mode 0600 as the client library demands;
// with no password, a password file that does not exist (so that the
// user's own ~/.pgpass plays no part). The old value comes back after.
class PasswordFile
{
public:
    explicit PasswordFile(const QString &password);
    ~PasswordFile();
    PasswordFile(const PasswordFile &) = delete;
    PasswordFile &operator=(const PasswordFile &) = delete;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_wasSet;
};
