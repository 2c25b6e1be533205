#pragma once
// Converting an Access-format city database into the program's database:
// the eleven city tables, matched by name without regard to letter case and
// their columns by name, copied in one transaction into a new file made with
// the program's schema. Rows the new schema refuses, rows the file shows to
// be damaged and values it has changed where that shows (a CtlName that
// names no map item, text that is no text) are written to a report file
// beside the new one and counted; nothing is dropped silently. The new file
// and the report are written aside and take their names only when whole
// (TemporaryOutput.h); when anything fails, nothing is left. The old file
// is only read, by the reader in a process of its own.

#include "access/AccessFormat.h"
#include "access/AccessReader.h"
#include "access/ReaderProcess.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace accessdb {

struct ImportOptions
{
    // Where rows that cannot be stored are listed; empty: beside the new
    // file, as freeName(NEW + ".rejected.txt").
    QString reportPath;
    // Tables larger than this print a progress line every so many rows.
    qint64 progressEvery = 20000;
    // Told as rows are copied: rows so far, rows in all (as the file records them).
    std::function<void(qint64 done, qint64 total)> progress;
    OpenOptions open;
    ReaderLimits limits;
    QString readerProgram = accessdb::readerProgram();
};

struct TableCount
{
    QString table; // the program's name of the table
    qint64 read = 0;
    qint64 written = 0;
    qint64 rejected = 0;
};

struct ImportResult
{
    bool ok = false;
    Failure failure = Failure::None;
    QString error;             // why it failed, when it did
    QByteArray readerLog;      // what the reader printed, when it failed
    QList<TableCount> tables;  // the eleven city tables, in the program's order
    QStringList otherTables;   // tables of the old file that are not copied
    QStringList otherColumns;  // "table.column" of the old file that are not copied
    QStringList emptyColumns;  // "table.column" of the program that the old file lacks: left empty
    qint64 rejected = 0;       // rows listed in the report
    QString reportPath;        // the report, when rows were rejected
};

// Every line the converter prints goes here.
using Output = std::function<void(const QString &line)>;

ImportResult importCity(Reader &reader, const QString &newPath, const ImportOptions &options, const Output &out);

// Opens `oldPath` with the Access reader and converts it; refuses a file
// protected by a database password.
ImportResult convertAccessFile(const QString &oldPath, const QString &newPath, const ImportOptions &options,
                               const Output &out);

// `path` when no file or folder has that name, else the first free one of
// "<path>.2", "<path>.3" ... (the number goes before a ".txt" ending).
QString freeName(const QString &path);

} // namespace accessdb
