#include "Connection.h"

#include "db/Schema.h"
#include "db/ServerLink.h"
#include "db/Session.h"

#include "platform/FileIdentity.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace db {
namespace {
constexpr int kBusyTimeoutMs = 5000; // another program may be writing the shared file

// SQLite's primary result codes.
enum SqliteCode { kBusy = 5, kLocked = 6, kReadOnly = 8, kIoError = 10, kFull = 13, kCantOpen = 14, kNotADatabase = 26 };

// The connections of every thread share the registries below.
QMutex &registryLock()
{
    static QMutex lock;
    return lock;
}

// The file each open connection was opened on, as it was then: a file
// replaced under an open connection is no longer the one it writes to.
QHash<QString, std::pair<QString, platform::FileIdentity>> &openedFiles()
{
    static QHash<QString, std::pair<QString, platform::FileIdentity>> files;
    return files;
}

sqlite3 *sqliteHandle(QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// A connection of no database's thread (the tools, the tests' own) waits
// for another user's lock as SQLite's busy timeout has it.
void installBusyWait(QSqlDatabase &db)
{
    if (sqlite3 *connection = sqliteHandle(db))
        sqlite3_busy_timeout(connection, kBusyTimeoutMs);
}

// A connection of a database's own thread waits as long as the job that
// runs on it may: until the job's deadline, sleeping between the tries.
int waitForDeadline(void *context, int)
{
    auto *session = static_cast<Session *>(context);
    const int left = session->remainingMs();
    if (left <= 0)
        return 0;
    session->noteWaiting();
    QThread::msleep(quint64(qMin(left, 5)));
    return 1;
}

// The tables of the schema, with the driver's error when they cannot be read.
bool readTables(const QSqlDatabase &db, QStringList *missing, QSqlError *error)
{
    QSqlQuery q(db);
    if (!q.exec(dialectOf(db).tablesStatement())) {
        *error = q.lastError();
        return false;
    }
    QStringList present;
    while (q.next())
        present << q.value(0).toString();
    missing->clear();
    for (const QString &t : data::requiredTables()) {
        if (!present.contains(t, Qt::CaseInsensitive))
            *missing << t;
    }
    return true;
}


QString sqliteCause(const QString &connectionName, int code)
{
    std::pair<QString, platform::FileIdentity> opened;
    {
        const QMutexLocker lock(&registryLock());
        opened = openedFiles().value(connectionName);
    }
    const QString &path = opened.first;
    const bool gone = !path.isEmpty() && !(platform::fileIdentity(path) == opened.second);
    switch (code) {
    case kBusy:
    case kLocked:
        return QStringLiteral("数据库文件正被其他用户锁定");
    case kFull:
        return QStringLiteral("磁盘已满");
    case kReadOnly:
    case kCantOpen:
    case kIoError:
        if (gone)
            return QStringLiteral("数据库文件已不存在或已被替换");
        if (code == kIoError)
            return {};
        return QStringLiteral("数据库文件或它所在的文件夹是只读的");
    case kNotADatabase:
        return QStringLiteral("数据库文件已不存在或已被替换");
    default:
        return {};
    }
}

// The server's causes, by the class or the whole of their SQLSTATE.
QString serverCause(const QString &sqlState)
{
    if (sqlState.startsWith(QLatin1String("08")) || sqlState.startsWith(QLatin1String("57P")))
        return QStringLiteral("与数据库服务器的连接已断开");
    if (sqlState == QLatin1String("42501"))
        return QStringLiteral("没有在数据库服务器上写这些数据的权限");
    if (sqlState == QLatin1String("53100"))
        return QStringLiteral("数据库服务器的磁盘已满");
    if (sqlState == QLatin1String("55P03") || sqlState == QLatin1String("40P01") || sqlState == QLatin1String("40001"))
        return QStringLiteral("数据正被其他用户锁定");
    if (sqlState == QLatin1String("57014"))
        return QStringLiteral("数据库服务器在时限内没有完成这个操作");
    return {};
}

const QString kServerDriver = QStringLiteral("QPSQL");

void applyAddress(const data::ServerAddress &address, QSqlDatabase &db)
{
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setDatabaseName(address.database);
}
} // namespace

const data::SqlDialect &dialectOf(const QSqlDatabase &db)
{
    return db.driverName() == kServerDriver ? data::SqlDialect::server() : data::SqlDialect::file();
}

QStringList rowKey(const QSqlDatabase &db, const QString &table)
{
    if (!dialectOf(db).isServer())
        return {QStringLiteral("rowid")};
    // to_regclass reads the name as the statement does: folded unless quoted.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const bool ok = q.prepare(QStringLiteral(
                        "SELECT a.attname FROM pg_catalog.pg_index i "
                        "JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                        "WHERE i.indisprimary AND i.indrelid = to_regclass(?) "
                        "ORDER BY array_position(i.indkey::int2[], a.attnum)")) &&
                    [&] {
                        q.addBindValue(table);
                        return q.exec();
                    }();
    QStringList key;
    while (ok && q.next())
        key << data::SqlDialect::exactName(q.value(0).toString());
    return key;
}

bool openServerConnection(const data::ServerAddress &address, const QString &user, const QString &password,
                          const QString &connectionName, QSqlDatabase *db, QSqlError *error)
{
    QSqlDatabase c = QSqlDatabase::addDatabase(kServerDriver, connectionName);
    applyAddress(address, c);
    c.setUserName(user);
    c.setPassword(password);
    // A server that does not answer is given up after a while, not after
    // the network's own timeout of minutes.
    QString options;
    QString why;
    serverConnectOptions(Target(), &options, &why);
    c.setConnectOptions(options);
    if (c.open()) {
        *db = c;
        return true;
    }
    *error = c.lastError();
    c = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    return false;
}

Opened openCityFile(const QString &path, const QString &connectionName, QSqlDatabase *db,
                    const std::function<void(QSqlDatabase &)> &waitHere)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {Opened::Outcome::Missing, QStringLiteral("%1: no such file").arg(path)};
    // mode=rw opens the file read-write and never creates it.
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded()) +
                        QStringLiteral("?mode=rw");
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    c.setDatabaseName(uri);
    c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    QStringList missing;
    QString why;
    Opened opened{Opened::Outcome::Open, {}};
    if (!c.open()) {
        opened.outcome = Opened::Outcome::Refused;
        why = c.lastError().text();
    } else {
        if (waitHere)
            waitHere(c);
        QSqlError cause;
        if (!readTables(c, &missing, &cause)) {
            // Another program holding the file is no reason to call it no
            // city database.
            const int code = cause.nativeErrorCode().toInt() & 0xff;
            const bool locked = code == kBusy || code == kLocked;
            opened.outcome = locked ? Opened::Outcome::Locked : Opened::Outcome::NotACityDatabase;
            why = locked ? QStringLiteral("%1 (%2)").arg(QStringLiteral("数据库文件正被其他用户锁定"), cause.text())
                         : QStringLiteral("not a city database (%1)").arg(cause.text());
        } else if (!missing.isEmpty()) {
            opened.outcome = Opened::Outcome::NotACityDatabase;
            why = QStringLiteral("not a city database, tables missing: %1").arg(missing.join(QStringLiteral(", ")));
        }
    }
    if (!opened.ok()) {
        opened.why = QStringLiteral("%1: %2").arg(path, why);
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        return opened;
    }
    {
        const QMutexLocker lock(&registryLock());
        openedFiles().insert(connectionName,
                             {info.absoluteFilePath(), platform::fileIdentity(info.absoluteFilePath())});
    }
    *db = c;
    return opened;
}

bool openCityDatabase(const QString &path, const QString &connectionName, QSqlDatabase *db, QString *error)
{
    const Opened opened = openCityFile(path, connectionName, db, installBusyWait);
    if (!opened.ok())
        *error = opened.why;
    return opened.ok();
}

void waitUntilDeadline(QSqlDatabase &db, Session &session)
{
    if (sqlite3 *connection = sqliteHandle(db))
        sqlite3_busy_handler(connection, waitForDeadline, &session);
}

bool fileReplaced(const QString &connectionName)
{
    std::pair<QString, platform::FileIdentity> opened;
    {
        const QMutexLocker lock(&registryLock());
        const auto it = openedFiles().constFind(connectionName);
        if (it == openedFiles().cend())
            return false;
        opened = it.value();
    }
    return !(platform::fileIdentity(opened.first) == opened.second);
}

void closeConnection(const QString &connectionName)
{
    {
        QSqlDatabase c = QSqlDatabase::database(connectionName, false);
        if (c.isValid())
            c.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    const QMutexLocker lock(&registryLock());
    openedFiles().remove(connectionName);
}

bool isLockRefusal(const QSqlDatabase &db, const QSqlError &error)
{
    return dialectOf(db).isServer() && error.nativeErrorCode() == QLatin1String("55P03");
}

QString describeFailure(const QSqlDatabase &db, const QSqlError &error)
{
    if (dialectOf(db).isServer()) {
        QString cause = serverCause(error.nativeErrorCode());
        // A connection the server closed, or that was cut, has no code.
        if (cause.isEmpty() && !db.isOpen())
            cause = QStringLiteral("与数据库服务器的连接已断开");
        if (cause.isEmpty())
            cause = QStringLiteral("数据库服务器拒绝了这个操作");
        const QString text = error.text().trimmed();
        return text.isEmpty() ? cause : cause + QLatin1Char('\n') + text;
    }
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    QString cause;
    if (isNumber && db.driverName() == QLatin1String("QSQLITE"))
        cause = sqliteCause(db.connectionName(), code & 0xff); // the low byte of an extended code is its primary one
    return cause.isEmpty() ? error.text() : cause + QStringLiteral(": ") + error.text();
}

} // namespace db
