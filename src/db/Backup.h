#pragma once
// Copies of the city database, kept before what cannot be undone (a reset,
// an import, a restore, the conversion of an Access file), their list, and
// putting one back. Everything here runs on the database's thread, in a
// job (db::Session).
//
// On the file a copy is a city database of its own, made with SQLite's
// online backup API from the job's connection into the folder beside the
// file (Data.mdb.backups/Data-20240503-093012.mdb, the local time), under a
// hidden name until it is whole. One table more, tblBackup, says when, by
// whom and before what it was made, and how many rows each table held.
// On the server a copy is a schema named after the server's time in UTC
// (cityinfo_backup_20240503_013012) holding the eleven tables as they were
// and backup_info, made in one transaction: all of it, or none.
//
// At most kBackupsKept copies stay: a new one removes the oldest. An empty
// database is not copied (nothing would be lost).
//
// Putting a copy back replaces every row of the eleven tables with the
// copy's, in one transaction. The triggers of tblMap see it as a write like
// any other, so every clerk's map follows through its feed.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace db {

class Session;
struct Target;

inline constexpr int kBackupsKept = 5;

struct BackupCopy
{
    QString id;     // the copy's file, or its schema on the server
    QDateTime made; // UTC
    QString clerk;  // the login that made it
    QString reason; // before what it was made, as the clerk reads it
    // The rows of each table of data::requiredTables(), in that order.
    QList<qint64> rows;

    bool isSet() const { return !id.isEmpty(); }
    qint64 items() const;   // tblMap
    qint64 records() const; // the ten category tables
};

// Where the copies of the database go, in the clerk's words (the folder,
// or the server's schemas). Reads nothing.
QString backupPlace(const Target &target);
// The folder beside a database file that holds its copies.
QString backupFolderOf(const QString &databasePath);

// Keeps a copy of the database as it is now and removes the oldest past
// kBackupsKept. Outside any transaction of the caller. `made` stays unset
// when the database is empty. `forPath`: on the file, the database whose
// copies these are, when the connection's file is to take its name (a
// converted file) rather than be it.
bool keepBackup(Session &s, const QString &reason, BackupCopy *made, QString *error, const QString &forPath = {});

// Keeps a copy, then runs `writes` in one write transaction that starts
// from exactly what the copy holds: nothing another clerk stores can fall
// between the two. When the copy cannot be made nothing is written, and
// the error starts with 不能备份库内数据.
bool writeAfterBackup(Session &s, const QString &reason, const std::function<bool(QString *why)> &writes,
                      BackupCopy *made, QString *error);

// Every copy of the database, newest first. What is in the folder (or a
// schema) but is no copy, or cannot be read, is passed over.
bool listBackups(Session &s, QList<BackupCopy> *copies, QString *error);

// Puts the copy `id` (one listBackups gave) back in place of every row of
// the eleven tables, in one transaction, after keeping a copy of what is
// there now (`before`, with `beforeReason`; unset when it was empty).
bool restoreBackup(Session &s, const QString &id, const QString &beforeReason, BackupCopy *restored,
                   BackupCopy *before, QString *error);

} // namespace db
