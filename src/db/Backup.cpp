#include "Backup.h"

#include "data/Catalogue.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "platform/AtomicFile.h"
#include "platform/LoginName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sqlite3.h>

namespace db {
namespace {

const QString kServerInfo = QStringLiteral("backup_info");   // in a copy's schema on the server
const QString kSchemaPrefix = QStringLiteral("cityinfo_backup_");
const QString kAttached = QStringLiteral("cityinfo_copy");
// The copies' names, as this file makes them; nothing else is taken for one.
const QRegularExpression kSchemaName(QStringLiteral("^cityinfo_backup_[0-9]{8}_[0-9]{6}(_[0-9]+)?$"));
// A copy another clerk's commit made stale before the write could begin is
// made again, this often.
constexpr int kFreshCopyTries = 3;
// Between two tries of a copy another program's lock held up, ms.
constexpr int kRetryPauseMs = 20;

QString rowsText(const QList<qint64> &rows)
{
    QJsonObject o;
    const QStringList tables = data::requiredTables();
    for (int i = 0; i < tables.size() && i < rows.size(); ++i)
        o.insert(tables.at(i), rows.at(i));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QList<qint64> rowsOf(const QString &text)
{
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    QList<qint64> rows;
    for (const QString &t : data::requiredTables())
        rows << qint64(o.value(t).toDouble(-1));
    return rows;
}

// -- The file: SQLite's own API on the job's connection --

sqlite3 *handleOf(QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// A refusal of SQLite's on the copy at `path`, in the clerk's words: a
// file's fault by its cause (磁盘已满 ...), another by SQLite's text.
QString copyFailure(sqlite3 *db, const QString &path, int rc)
{
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return QStringLiteral("数据库文件正被其他用户锁定");
    int code = db ? sqlite3_system_errno(db) : 0;
    if (primary == SQLITE_FULL && code == 0)
        code = ENOSPC;
    if (code != 0 && (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                      primary == SQLITE_READONLY || primary == SQLITE_PERM))
        return platform::fileErrorOf(path, code).text();
    return QStringLiteral("%1：%2").arg(QDir::toNativeSeparators(path),
                                       db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
}

// Runs one statement with bound texts on a connection of SQLite's API.
int execOn(sqlite3 *db, const char *sql, const QList<QByteArray> &texts = {})
{
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (int i = 0; rc == SQLITE_OK && i < texts.size(); ++i)
        rc = sqlite3_bind_text(st, i + 1, texts.at(i).constData(), int(texts.at(i).size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return rc;
}

qint64 countOn(sqlite3 *db, const QString &table, int *rc)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = QStringLiteral("SELECT count(*) FROM %1").arg(data::SqlDialect::exactName(table)).toUtf8();
    qint64 n = -1;
    *rc = sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    if (*rc == SQLITE_OK && (*rc = sqlite3_step(st)) == SQLITE_ROW) {
        n = sqlite3_column_int64(st, 0);
        *rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return n;
}

QString columnText(sqlite3_stmt *st, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(st, column)) : QString();
}

// A copy being made: its connection closed and its file removed unless it
// was put in place.
class CopyInTheMaking
{
public:
    explicit CopyInTheMaking(const QString &target) : m_target(target), m_aside(platform::asidePathFor(target)) {}
    ~CopyInTheMaking()
    {
        close();
        if (!m_placed)
            QFile::remove(m_aside);
    }
    int open() { return sqlite3_open_v2(QFile::encodeName(m_aside).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr); }
    sqlite3 *db() const { return m_db; }
    const QString &target() const { return m_target; }
    int close()
    {
        const int rc = m_db ? sqlite3_close(m_db) : SQLITE_OK;
        m_db = nullptr;
        return rc;
    }
    bool place(QString *error)
    {
        platform::FileError e;
        m_placed = platform::renameIntoPlace(m_aside, m_target, &e);
        if (!m_placed)
            *error = e.text();
        return m_placed;
    }

private:
    QString m_target;
    QString m_aside;
    sqlite3 *m_db = nullptr;
    bool m_placed = false;
};

QString databasePathOf(Session &s)
{
    sqlite3 *db = handleOf(s.connection());
    const char *name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

QString freeCopyName(const QString &folder, const QString &databasePath)
{
    const QString base = QFileInfo(databasePath).completeBaseName() + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base + QStringLiteral(".mdb");
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(name)); ++n)
        name = base + QStringLiteral("-%1.mdb").arg(n);
    return QDir(folder).filePath(name);
}

bool copyFile(Session &s, const QString &reason, const QString &forPath, BackupCopy *made, QString *error)
{
    sqlite3 *source = handleOf(s.connection());
    const QString databasePath = forPath.isEmpty() ? databasePathOf(s) : forPath;
    if (!source || databasePath.isEmpty()) {
        *error = QStringLiteral("没有数据库连接");
        return false;
    }
    const QString folder = backupFolderOf(databasePath);
    const bool hadFolder = QFileInfo(folder).isDir();
    errno = 0;
    if (!hadFolder && !QDir().mkpath(folder)) {
        *error = QFileInfo::exists(folder)
                     ? QStringLiteral("%1：已有同名的文件, 不能建立备份文件夹").arg(QDir::toNativeSeparators(folder))
                     : platform::fileErrorOf(folder, errno ? errno : EACCES).text();
        return false;
    }
    // A first copy that fails leaves no empty folder behind.
    const auto leaveFolder = qScopeGuard([&] {
        if (!hadFolder)
            QDir().rmdir(folder);
    });
    CopyInTheMaking copy(freeCopyName(folder, databasePath));
    int rc = copy.open();
    if (rc != SQLITE_OK) {
        *error = copyFailure(copy.db(), copy.target(), rc);
        return false;
    }
    // The copy is removed when anything fails: it needs no journal of its
    // own on the disk, only to be whole on the disk once it is done.
    execOn(copy.db(), "PRAGMA journal_mode = MEMORY");
    execOn(copy.db(), "PRAGMA synchronous = FULL");
    sqlite3_backup *backup = sqlite3_backup_init(copy.db(), "main", source, "main");
    if (!backup) {
        *error = copyFailure(copy.db(), copy.target(), sqlite3_errcode(copy.db()));
        return false;
    }
    // One step: the source is read under one read lock, so the copy is of
    // one moment. Another program's lock is waited for until the job's
    // deadline (the connection's busy handler, and here).
    for (;;) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || s.remainingMs() <= 0)
            break;
        s.noteWaiting();
        QThread::msleep(quint64(qMin(kRetryPauseMs, s.remainingMs())));
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE || finished != SQLITE_OK) {
        *error = copyFailure(copy.db(), copy.target(), rc != SQLITE_DONE ? rc : finished);
        return false;
    }

    BackupCopy c;
    c.id = copy.target();
    c.made = QDateTime::currentDateTimeUtc();
    c.clerk = platform::loginName();
    c.reason = reason;
    for (const QString &t : data::requiredTables()) {
        c.rows << countOn(copy.db(), t, &rc);
        if (rc != SQLITE_OK) {
            *error = copyFailure(copy.db(), copy.target(), rc);
            return false;
        }
    }
    rc = execOn(copy.db(), "CREATE TABLE tblBackup (Made TEXT NOT NULL, Clerk TEXT, Reason TEXT, Rows TEXT)");
    if (rc == SQLITE_OK)
        rc = execOn(copy.db(), "INSERT INTO tblBackup VALUES (?, ?, ?, ?)",
                    {c.made.toString(Qt::ISODateWithMs).toUtf8(), c.clerk.toUtf8(), c.reason.toUtf8(),
                     rowsText(c.rows).toUtf8()});
    if (rc != SQLITE_OK) {
        *error = copyFailure(copy.db(), copy.target(), rc);
        return false;
    }
    rc = copy.close();
    if (rc != SQLITE_OK) {
        *error = copyFailure(nullptr, copy.target(), rc);
        return false;
    }
    if (!copy.place(error))
        return false;
    *made = c;
    return true;
}

// The copy at `path` as its tblBackup tells; unset when it is no copy.
BackupCopy readFileCopy(const QString &path)
{
    BackupCopy c;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT Made, Clerk, Reason, Rows FROM tblBackup", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            c.made = QDateTime::fromString(columnText(st, 0), Qt::ISODateWithMs);
            c.clerk = columnText(st, 1);
            c.reason = columnText(st, 2);
            c.rows = rowsOf(columnText(st, 3));
            if (c.made.isValid())
                c.id = QFileInfo(path).absoluteFilePath();
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return c;
}

bool newestFirst(const BackupCopy &a, const BackupCopy &b)
{
    return a.made != b.made ? a.made > b.made : a.id > b.id;
}

QList<BackupCopy> fileCopies(const QString &folder)
{
    QList<BackupCopy> copies;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
    for (const QFileInfo &f : files) {
        BackupCopy c = readFileCopy(f.absoluteFilePath());
        if (c.isSet())
            copies << c;
    }
    std::sort(copies.begin(), copies.end(), newestFirst);
    return copies;
}

// The oldest past kBackupsKept go. A copy that cannot be removed stays
// (another clerk's program may have it open): the next copy tries again.
void pruneFiles(const QString &folder)
{
    const QList<BackupCopy> copies = fileCopies(folder);
    for (qsizetype i = kBackupsKept; i < copies.size(); ++i) {
        if (!QFile::remove(copies.at(i).id))
            std::fprintf(stderr, "cityinfo: an old copy of the database could not be removed: %s\n",
                         qPrintable(copies.at(i).id));
    }
}

qint64 dataVersion(Session &s)
{
    QSqlQuery q(s.connection());
    return q.exec(QStringLiteral("PRAGMA data_version")) && q.next() ? q.value(0).toLongLong() : -1;
}

// -- The server: a schema per copy --

QString inSchema(const QString &schema, const data::SqlDialect &d, const QString &table)
{
    return data::SqlDialect::exactName(schema) + QLatin1Char('.') + d.quoted(table);
}

// The eleven tables are kept from every other writer until the
// transaction ends; readers (the other clerks' maps) go on reading.
bool lockTables(Session &s, QString *why)
{
    QStringList tables;
    for (const QString &t : data::requiredTables())
        tables << s.dialect().quoted(t);
    QSqlQuery q(s.connection());
    return q.exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(tables.join(QStringLiteral(", ")))) ||
           s.failed(q, why);
}

bool copyOnServer(Session &s, const QString &reason, BackupCopy *made, QString *why)
{
    QSqlDatabase &c = s.connection();
    const data::SqlDialect &d = s.dialect();
    QSqlQuery q(c);
    if (!q.exec(QStringLiteral("SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYYMMDD_HH24MISS'), "
                               "extract(epoch FROM now()), current_user")) ||
        !q.next())
        return s.failed(q, why);
    BackupCopy copy;
    const QString base = kSchemaPrefix + q.value(0).toString();
    copy.made = QDateTime::fromMSecsSinceEpoch(qint64(q.value(1).toDouble() * 1000), Qt::UTC);
    copy.clerk = q.value(2).toString();
    copy.reason = reason;
    copy.id = base;
    // A copy of the same second takes a number after every other's, even
    // one removed since, so that the names keep the order they were made in.
    QSqlQuery taken(c);
    taken.prepare(QStringLiteral("SELECT nspname FROM pg_catalog.pg_namespace WHERE nspname = ? OR nspname LIKE ?"));
    taken.addBindValue(base);
    taken.addBindValue(base + QStringLiteral("\\_%"));
    if (!taken.exec())
        return s.failed(taken, why);
    int last = 0; // 1: the plain name; n: the name with _n
    while (taken.next()) {
        const QString name = taken.value(0).toString();
        last = qMax(last, name == base ? 1 : name.mid(base.size() + 1).toInt());
    }
    copy.id = last == 0 ? base : base + QStringLiteral("_%1").arg(last + 1);
    const QString schema = data::SqlDialect::exactName(copy.id);
    QStringList statements{QStringLiteral("CREATE SCHEMA ") + schema};
    for (const QString &t : data::requiredTables())
        statements << QStringLiteral("CREATE TABLE %1 AS TABLE %2").arg(inSchema(copy.id, d, t), d.quoted(t));
    statements << QStringLiteral("CREATE TABLE %1.%2 (made TIMESTAMPTZ NOT NULL, clerk TEXT, reason TEXT, rows TEXT)")
                 .arg(schema, kServerInfo);
    for (const QString &sql : statements) {
        if (!q.exec(sql))
            return s.failed(q, why);
    }
    for (const QString &t : data::requiredTables()) {
        if (!q.exec(QStringLiteral("SELECT count(*) FROM ") + inSchema(copy.id, d, t)) || !q.next())
            return s.failed(q, why);
        copy.rows << q.value(0).toLongLong();
    }
    q.prepare(QStringLiteral("INSERT INTO %1.%2 VALUES (to_timestamp(?), ?, ?, ?)").arg(schema, kServerInfo));
    q.addBindValue(double(copy.made.toMSecsSinceEpoch()) / 1000);
    q.addBindValue(copy.clerk);
    q.addBindValue(copy.reason);
    q.addBindValue(rowsText(copy.rows));
    if (!q.exec())
        return s.failed(q, why);

    // The copy belongs to whoever owns the city tables when this login may
    // act for that role, so that every clerk of it can read, restore and
    // remove the copy; else to this login alone.
    if (!q.exec(QStringLiteral("SELECT tableowner FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                               "AND tablename = 'tblmap' AND tableowner <> current_user "
                               "AND pg_has_role(current_user, tableowner, 'MEMBER')")))
        return s.failed(q, why);
    if (q.next()) {
        const QString owner = data::SqlDialect::exactName(q.value(0).toString());
        QStringList handOver{QStringLiteral("ALTER SCHEMA %1 OWNER TO %2").arg(schema, owner)};
        QStringList tables = data::requiredTables();
        for (const QString &t : tables)
            handOver << QStringLiteral("ALTER TABLE %1 OWNER TO %2").arg(inSchema(copy.id, d, t), owner);
        handOver << QStringLiteral("ALTER TABLE %1.%2 OWNER TO %3").arg(schema, kServerInfo, owner);
        for (const QString &sql : handOver) {
            if (!q.exec(sql))
                return s.failed(q, why);
        }
    }
    *made = copy;
    return true;
}

// The copies' schemas, newest first, with whether this login may remove each.
bool serverSchemas(Session &s, QList<std::pair<QString, bool>> *schemas, QString *why)
{
    QSqlQuery q(s.connection());
    if (!q.exec(QStringLiteral("SELECT nspname, pg_has_role(nspowner, 'USAGE') FROM pg_catalog.pg_namespace "
                               "WHERE nspname LIKE 'cityinfo\\_backup\\_%' ORDER BY nspname DESC")))
        return s.failed(q, why);
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (kSchemaName.match(name).hasMatch())
            *schemas << std::pair{name, q.value(1).toBool()};
    }
    // By time, then by the number of a same-second copy (_2 after the first).
    const auto order = [](const QString &name) {
        const qsizetype cut = kSchemaPrefix.size() + 15;
        return std::pair{name.left(cut), name.mid(cut + 1).toInt()};
    };
    std::stable_sort(schemas->begin(), schemas->end(),
                     [&](const auto &a, const auto &b) { return order(a.first) > order(b.first); });
    return true;
}

// In the copy's transaction: the oldest past kBackupsKept go with it. One
// this login may not remove (another login's, not shared) stays.
bool pruneServer(Session &s, QString *why)
{
    QList<std::pair<QString, bool>> schemas;
    if (!serverSchemas(s, &schemas, why))
        return false;
    QSqlQuery q(s.connection());
    // Not a notice for every table that goes with its schema.
    if (schemas.size() > kBackupsKept && !q.exec(QStringLiteral("SET LOCAL client_min_messages = warning")))
        return s.failed(q, why);
    for (qsizetype i = kBackupsKept; i < schemas.size(); ++i) {
        if (!schemas.at(i).second) {
            std::fprintf(stderr, "cityinfo: the copy %s belongs to another login and stays\n",
                         qPrintable(schemas.at(i).first));
            continue;
        }
        if (!q.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(data::SqlDialect::exactName(schemas.at(i).first))))
            return s.failed(q, why);
    }
    return true;
}

BackupCopy readServerCopy(Session &s, const QString &schema)
{
    BackupCopy c;
    QSqlQuery q(s.connection());
    if (q.exec(QStringLiteral("SELECT extract(epoch FROM made), clerk, reason, rows FROM %1.%2")
                   .arg(data::SqlDialect::exactName(schema), kServerInfo)) &&
        q.next()) {
        c.id = schema;
        c.made = QDateTime::fromMSecsSinceEpoch(qint64(q.value(0).toDouble() * 1000), Qt::UTC);
        c.clerk = q.value(1).toString();
        c.reason = q.value(2).toString();
        c.rows = rowsOf(q.value(3).toString());
    }
    return c;
}

// -- Both --

bool isEmptyDatabase(Session &s, bool *empty, QString *why)
{
    QStringList any;
    for (const QString &t : data::requiredTables())
        any << QStringLiteral("EXISTS (SELECT 1 FROM %1)").arg(s.dialect().quoted(t));
    QSqlQuery q(s.connection());
    if (!q.exec(QStringLiteral("SELECT ") + any.join(QStringLiteral(" OR "))) || !q.next())
        return s.failed(q, why);
    *empty = !q.value(0).toBool();
    return true;
}

// The columns of `table` in both the database and the copy (`source` is
// the attached copy or the copy's schema), as statements write them. A
// geometry the server works out from the position is left to it.
bool commonColumns(Session &s, const QString &source, const QString &table, QStringList *columns, QString *why)
{
    QSqlQuery q(s.connection());
    const bool server = s.isServer();
    q.prepare(server ? QStringLiteral("SELECT a.column_name FROM information_schema.columns a "
                                      "JOIN information_schema.columns b ON b.column_name = a.column_name "
                                      "AND b.table_schema = ? AND b.table_name = a.table_name "
                                      "WHERE a.table_schema = current_schema() AND a.table_name = ? "
                                      "AND a.column_name <> 'geom' ORDER BY a.ordinal_position")
                     : QStringLiteral("SELECT a.name FROM pragma_table_info(?, 'main') a "
                                      "JOIN pragma_table_info(?, ?) b ON b.name = a.name ORDER BY a.cid"));
    if (server) {
        q.addBindValue(source);
        q.addBindValue(table.toLower());
    } else {
        q.addBindValue(table);
        q.addBindValue(table);
        q.addBindValue(source);
    }
    if (!q.exec())
        return s.failed(q, why);
    columns->clear();
    while (q.next())
        *columns << data::SqlDialect::exactName(q.value(0).toString());
    if (columns->isEmpty()) {
        *why = QStringLiteral("备份中没有数据表 %1").arg(table);
        return false;
    }
    return true;
}

// Every row of the eleven tables replaced by the copy's; the rows put back
// in `rows`. In the caller's transaction.
bool replaceRows(Session &s, const QString &source, QList<qint64> *rows, QString *why)
{
    QSqlDatabase &c = s.connection();
    const data::SqlDialect &d = s.dialect();
    // The map's triggers, so that the other clerks' maps hear of it.
    if (!ensureMapExtras(c, why))
        return false;
    rows->clear();
    QSqlQuery q(c);
    for (const QString &t : data::requiredTables()) {
        QStringList columns;
        if (!commonColumns(s, source, t, &columns, why))
            return false;
        const QString from = s.isServer() ? inSchema(source, d, t)
                                          : data::SqlDialect::exactName(source) + QLatin1Char('.') + d.quoted(t);
        const QString list = columns.join(QLatin1Char(','));
        if (!q.exec(QStringLiteral("DELETE FROM ") + d.quoted(t)))
            return s.failed(q, why);
        if (!q.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(d.quoted(t), list, from)))
            return s.failed(q, why);
        *rows << q.numRowsAffected();
        // The server numbers the records that come after past the ones put back.
        if (s.isServer() && t != QLatin1String(data::kMapTable) &&
            !q.exec(QStringLiteral("SELECT setval(s, greatest((SELECT coalesce(max(\"编号\"), 0) FROM %1), nextval(s))) "
                                   "FROM (SELECT pg_get_serial_sequence('%2', '编号') AS s) n WHERE s IS NOT NULL")
                        .arg(d.quoted(t), QString(d.quoted(t)).replace(QLatin1Char('\''), QStringLiteral("''")))))
            return s.failed(q, why);
    }
    return true;
}

bool couldNotCopy(QString *why)
{
    *why = QStringLiteral("不能备份库内数据: ") + *why;
    return false;
}

// `forPath`: the file whose copies these are, when not the connection's.
bool writeAfter(Session &s, const QString &reason, const std::function<bool(QString *why)> &writes, BackupCopy *made,
                QString *error, bool prune, const QString &forPath = {})
{
    *made = {};
    if (s.isServer()) {
        const bool ok = s.write(
            [&](QString *why) {
                *made = {};
                bool empty = false;
                if (!lockTables(s, why) || !isEmptyDatabase(s, &empty, why))
                    return false;
                if (!empty && !copyOnServer(s, reason, made, why))
                    return couldNotCopy(why);
                return writes(why) && (!prune || pruneServer(s, why));
            },
            error);
        if (!ok)
            *made = {}; // rolled back with the rest
        return ok;
    }
    const int budget = s.remainingMs();
    for (int attempt = 1;; ++attempt) {
        const qint64 version = dataVersion(s);
        bool empty = false;
        if (!isEmptyDatabase(s, &empty, error))
            return false;
        BackupCopy copy;
        if (!empty && !copyFile(s, reason, forPath, &copy, error))
            return couldNotCopy(error);
        // The write may wait for another user's lock as long as the job
        // could when it began, however long the copy took.
        if (!s.deadline().isForever())
            s.setDeadline(QDeadlineTimer(budget));
        bool stale = false;
        const bool ok = s.write(
            [&](QString *why) {
                // The write lock is taken: nobody else stores anything now,
                // and whatever another clerk stored since the copy shows.
                if (dataVersion(s) != version) {
                    stale = true;
                    *why = QStringLiteral("其他用户一直在修改数据库, 没有能在备份之后立即写入");
                    return false;
                }
                return writes(why);
            },
            error);
        if (ok) {
            *made = copy;
            if (prune && copy.isSet())
                pruneFiles(QFileInfo(copy.id).absolutePath());
            return true;
        }
        // Nothing was written: the copy goes, and the copies are as before.
        if (copy.isSet()) {
            QFile::remove(copy.id);
            QDir().rmdir(QFileInfo(copy.id).absolutePath()); // when it was the first
        }
        if (!stale || attempt >= kFreshCopyTries)
            return false;
    }
}

} // namespace

qint64 BackupCopy::items() const
{
    return rows.isEmpty() ? -1 : rows.first();
}

qint64 BackupCopy::records() const
{
    qint64 n = 0;
    for (qsizetype i = 1; i < rows.size(); ++i)
        n += qMax<qint64>(0, rows.at(i));
    return n;
}

QString backupFolderOf(const QString &databasePath)
{
    const QFileInfo f(databasePath);
    return QDir(f.absolutePath()).filePath(f.fileName() + QStringLiteral(".backups"));
}

QString backupPlace(const Target &target)
{
    if (target.server)
        return QStringLiteral("数据库服务器上的模式 %1<日期_时间>").arg(kSchemaPrefix);
    return QDir::toNativeSeparators(backupFolderOf(target.path));
}

bool keepBackup(Session &s, const QString &reason, BackupCopy *made, QString *error, const QString &forPath)
{
    return writeAfter(s, reason, [](QString *) { return true; }, made, error, true, forPath);
}

bool writeAfterBackup(Session &s, const QString &reason, const std::function<bool(QString *why)> &writes,
                      BackupCopy *made, QString *error)
{
    return writeAfter(s, reason, writes, made, error, true);
}

bool listBackups(Session &s, QList<BackupCopy> *copies, QString *error)
{
    copies->clear();
    if (!s.isServer()) {
        const QString path = databasePathOf(s);
        if (path.isEmpty()) {
            *error = QStringLiteral("没有数据库连接");
            return false;
        }
        *copies = fileCopies(backupFolderOf(path));
        return true;
    }
    QList<std::pair<QString, bool>> schemas;
    if (!serverSchemas(s, &schemas, error))
        return false;
    for (const auto &[name, mine] : schemas) {
        BackupCopy c = readServerCopy(s, name);
        if (c.isSet())
            *copies << c;
    }
    std::stable_sort(copies->begin(), copies->end(), newestFirst);
    return true;
}

bool restoreBackup(Session &s, const QString &id, const QString &beforeReason, BackupCopy *restored,
                   BackupCopy *before, QString *error)
{
    *before = {};
    const QString unknown = QStringLiteral("找不到这份备份: %1").arg(QDir::toNativeSeparators(id));
    if (s.isServer()) {
        // The name goes into statements: only a copy's own.
        *restored = kSchemaName.match(id).hasMatch() ? readServerCopy(s, id) : BackupCopy();
        if (!restored->isSet()) {
            *error = unknown;
            return false;
        }
        return writeAfter(
            s, beforeReason, [&](QString *why) { return replaceRows(s, id, &restored->rows, why); }, before, error, true);
    }

    const QString path = databasePathOf(s);
    const QFileInfo copyFile(id);
    *restored = !path.isEmpty() && copyFile.absolutePath() == QFileInfo(backupFolderOf(path)).absoluteFilePath()
                    ? readFileCopy(id)
                    : BackupCopy();
    if (!restored->isSet()) {
        *error = unknown;
        return false;
    }
    QSqlQuery q(s.connection());
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS ") + kAttached);
    q.addBindValue(copyFile.absoluteFilePath());
    if (!q.exec())
        return s.failed(q, error);
    const bool ok = writeAfter(
        s, beforeReason, [&](QString *why) { return replaceRows(s, kAttached, &restored->rows, why); }, before, error,
        false);
    QSqlQuery(s.connection()).exec(QStringLiteral("DETACH DATABASE ") + kAttached);
    // The copy put back may be the oldest: it goes once it is detached.
    if (ok && before->isSet())
        pruneFiles(QFileInfo(before->id).absolutePath());
    return ok;
}

} // namespace db
