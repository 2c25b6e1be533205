#include "TestServer.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "data/ServerAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtTest>

namespace {
QString stateValue(const QString &name)
{
    QFile f(QDir(qEnvironmentVariable("CITYINFO_TEST_SERVER")).filePath(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

template <typename Fn>
auto onConnection(const TestServer &server, const QString &database, Fn fn)
{
    const QString name = QUuid::createUuid().toString();
    auto result = [&] {
        QSqlDatabase db;
        QSqlError error;
        const data::ServerAddress address{server.host(), -1, database};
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
        for (const QVariant &p : params)
            q.addBindValue(p);
        *ok = *ok && q.exec();
    }
    if (!*ok)
        qWarning() << "statement failed:" << sql << q.lastError().text();
    return q;
}
} // namespace

TestServer::TestServer()
    : m_host(stateValue(QStringLiteral("host"))), m_user(stateValue(QStringLiteral("user"))),
      m_password(stateValue(QStringLiteral("password"))), m_bin(stateValue(QStringLiteral("bin")))
{
}

QString TestServer::freshName(const QString &what)
{
    return QStringLiteral("%1_%2_%3").arg(what).arg(QCoreApplication::applicationPid()).arg(++m_made);
}

QString TestServer::newCityDatabase()
{
    const QString name = freshName(QStringLiteral("city"));
    const PasswordFile login(m_password);
    QString error;
    if (!db::createServerCityDatabase({m_host, -1, name}, m_user, &error))
        qWarning() << "cannot make a city database on the test server:" << error;
    return name;
}

QString TestServer::newEmptyDatabase()
{
    const QString name = freshName(QStringLiteral("empty"));
    exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    return name;
}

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
