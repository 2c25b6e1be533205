/*
 * Gives Qt tests access to a PostgreSQL server whose host, login, port and program folder are read
 * from small files in a state folder. Each statement opens a connection under a new name, runs,
 * and drops it again, so tests share no session. A test that needs a server to itself has a script
 * start one first, and only then is the state folder read. Server control goes through child
 * processes, while the password reaches the database creation code through the PGPASSFILE
 * environment variable, which is shared by the whole process.
 */
#include "TestServer.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "data/ServerAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtTest>
#include <unistd.h>

namespace {
// A file that is missing and one that is empty both give an empty string; isValid() relies on this
// for the host.
QString stateValue(const QString &state, const QString &name)
{
    QFile f(QDir(state).filePath(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

const QString kScripts = QStringLiteral(CITYINFO_TEST_SERVER_SCRIPTS);

// The server's own programs run as its user when the tests run as root.
QStringList asServer(const QStringList &command)
{
    // As root the command becomes `runuser -u postgres -- pg_ctl -D ...`; the `--` keeps runuser
    // from taking the command's options as its own. pg_ctl refuses to run as root.
    return geteuid() == 0 ? QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                                        QStringLiteral("--")} +
                                command
                          : command;
}

bool runs(const QStringList &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(command.first(), command.mid(1));
    // waitForFinished is also false when the program could not be started or is still running
    // after 120 seconds.
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        qWarning() << "failed:" << command;
    return ok;
}

// The inner lambda ends the life of the QSqlDatabase and its queries before removeDatabase, which
// needs the connection unused. So fn must return plain values, never a query. A failed open is
// only logged, and fn is called all the same.
template <typename Fn>
auto onConnection(const TestServer &server, const QString &database, Fn fn)
{
    const QString name = QUuid::createUuid().toString();
    auto result = [&] {
        QSqlDatabase db;
        QSqlError error;
        const data::ServerAddress address{server.host(), server.port(), database};
        if (!db::openServerConnection(address, server.user(), server.password(), name, &db, &error))
            qWarning() << "cannot reach the test server:" << error.text();
        return fn(db);
    }();
    QSqlDatabase::removeDatabase(name);
    return result;
}

QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &params, bool *ok)
{
    // The server prepares no CREATE DATABASE: a statement without values
    // runs as it is.
    QSqlQuery q(db);
    if (params.isEmpty()) {
        *ok = q.exec(sql);
    } else {
        *ok = q.prepare(sql);
        // Values bind by position, so params must follow the order of the `?` marks in sql.
        for (const QVariant &p : params)
            q.addBindValue(p);
        *ok = *ok && q.exec();
    }
    if (!*ok)
        qWarning() << "statement failed:" << sql << q.lastError().text();
    return q;
}
} // namespace

TestServer::TestServer() : TestServer(qEnvironmentVariable("CITYINFO_TEST_SERVER")) {}

TestServer::TestServer(const QString &state)
    : m_host(stateValue(state, QStringLiteral("host"))), m_user(stateValue(state, QStringLiteral("user"))),
      m_password(stateValue(state, QStringLiteral("password"))), m_bin(stateValue(state, QStringLiteral("bin")))
{
    // A missing or non-numeric port file gives -1, while "5433" gives 5433.
    bool isNumber = false;
    const int port = stateValue(state, QStringLiteral("port")).toInt(&isNumber);
    m_port = isNumber ? port : -1;
}

// In process 4321 the first call with "city" gives city_4321_1, and a following one with "empty"
// gives empty_4321_2: the prefixes share one counter per object.
QString TestServer::freshName(const QString &what)
{
    return QStringLiteral("%1_%2_%3").arg(what).arg(QCoreApplication::applicationPid()).arg(++m_made);
}

QString TestServer::newCityDatabase()
{
    const QString name = freshName(QStringLiteral("city"));
    // The creation call takes no password, so this must stay alive until it returns. The name is
    // returned even if creation fails.
    const PasswordFile login(m_password);
    QString error;
    if (!db::createServerCityDatabase({m_host, m_port, name}, m_user, &error))
        qWarning() << "cannot make a city database on the test server:" << error;
    return name;
}

QString TestServer::newEmptyDatabase()
{
    const QString name = freshName(QStringLiteral("empty"));
    // Runs in the postgres database, since the new one cannot be connected to yet.
    exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    return name;
}

// Rows are copied out as values because the connection is gone on return. An empty list means
// either no rows or a failed statement.
QList<QVariantList> TestServer::query(const QString &database, const QString &sql, const QVariantList &params) const
{
    return onConnection(*this, database, [&](QSqlDatabase &db) {
        QList<QVariantList> rows;
        bool ok = false;
        QSqlQuery q = run(db, sql, params, &ok);
        while (ok && q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
        }
        return rows;
    });
}

bool TestServer::exec(const QString &database, const QString &sql, const QVariantList &params) const
{
    return onConnection(*this, database, [&](QSqlDatabase &db) {
        bool ok = false;
        run(db, sql, params, &ok);
        return ok;
    });
}

StartedServer::StartedServer(const QStringList &options)
{
    runs(QStringList{QStringLiteral("bash"), kScripts + QStringLiteral("/start.sh"), m_state.filePath(QStringLiteral("s"))} +
         options);
}

// The body runs before m_state is destroyed, so the folder still exists for stop.sh.
StartedServer::~StartedServer()
{
    runs({QStringLiteral("bash"), kScripts + QStringLiteral("/stop.sh"), m_state.filePath(QStringLiteral("s"))});
}

// StartedServer is the first base, so start.sh has finished before TestServer reads the folder;
// swapping the bases would break this.
OwnServer::OwnServer(const QStringList &options)
    : StartedServer(options), TestServer(state() + QStringLiteral("/s")),
      m_data(stateValue(state() + QStringLiteral("/s"), QStringLiteral("data")))
{
}

QString OwnServer::tcpText(const QString &database, const QString &host) const
{
    return QStringLiteral("%1:%2/%3").arg(host).arg(port()).arg(database);
}

bool OwnServer::pgCtl(const QStringList &arguments)
{
    return runs(asServer(QStringList{bin() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data} + arguments));
}

bool OwnServer::stopImmediately()
{
    return pgCtl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

// pg_ctl gives up after 60 seconds, inside the 120 that runs() allows. The log lies beside the
// data folder.
bool OwnServer::start()
{
    return pgCtl({QStringLiteral("-l"), QDir(m_data).filePath(QStringLiteral("../server.log")), QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
}

// A paused backend keeps its connection open but answers nothing until resume().
bool OwnServer::pause(qint64 pid)
{
    return runs({QStringLiteral("kill"), QStringLiteral("-STOP"), QString::number(pid)});
}

bool OwnServer::resume(qint64 pid)
{
    return runs({QStringLiteral("kill"), QStringLiteral("-CONT"), QString::number(pid)});
}

// The server waits up to 5000 ms for the backend to end; a timeout or a failed query gives false.
bool OwnServer::terminate(const QString &database, qint64 pid)
{
    const QList<QVariantList> done = query(database, QStringLiteral("SELECT pg_terminate_backend(?, 5000)"), {pid});
    return !done.isEmpty() && done.first().value(0).toBool();
}

// Instances that overlap must be destroyed in reverse order, since each restores the value it
// found.
PasswordFile::PasswordFile(const QString &password)
    : m_saved(qgetenv("PGPASSFILE")), m_wasSet(qEnvironmentVariableIsSet("PGPASSFILE"))
{
    const QString path = m_dir.filePath(QStringLiteral("pgpass"));
    if (!password.isEmpty()) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("*:*:*:*:" + password.toUtf8() + '\n');
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    qputenv("PGPASSFILE", QFile::encodeName(path));
}

PasswordFile::~PasswordFile()
{
    if (m_wasSet)
        qputenv("PGPASSFILE", m_saved);
    else
        qunsetenv("PGPASSFILE");
}
