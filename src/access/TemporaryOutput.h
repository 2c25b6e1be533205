#pragma once
// A conversion's output is written aside, as "<target>.converting" in the
// target's folder, and takes the target's name by one rename only when it
// is complete; the target's name is never taken from a file that has it.
// A run that was killed leaves its ".converting" file (and SQLite's journal
// of it) behind: the next run to the same target removes them, but only
// when they are a conversion's (an SQLite file, its journal, the report
// the converter writes, or an empty file just claimed) and no conversion is
// writing them now. Anything else under such a name is left alone and the
// run refuses.

#include "access/AccessReader.h"

#include <QString>

namespace accessdb {

QString temporaryNameFor(const QString &target);
// The report of rows not stored, while the conversion runs.
QString temporaryReportFor(const QString &target);

// Removes what an unfinished conversion to `target` left. False with
// `failure` (Busy, Exists) and `error` when the names are in use or hold
// something that is not a conversion's.
bool removeLeftovers(const QString &target, Failure *failure, QString *error);

// Marks the temporary file as being written, for as long as it lives, so
// that another run's removeLeftovers leaves it alone.
class WritingMark
{
public:
    WritingMark() = default;
    ~WritingMark();
    WritingMark(const WritingMark &) = delete;
    WritingMark &operator=(const WritingMark &) = delete;
    bool take(const QString &path);
    void release();

private:
    int m_fd = -1;
};

// Writes `bytes` to `path` (a new file), flushed and synced to the disk.
bool writeNewFile(const QString &path, const QByteArray &bytes, QString *error);

// Renames `from` to `to` when nothing has the name `to`; never replaces.
// Syncs the folder afterwards, so the rename survives a power cut.
bool renameNew(const QString &from, const QString &to, QString *error);

// Gives `target` the file `replacement` while keeping what `target` was
// as `keptAs`: `target` names one of the two files at every moment.
bool replaceKeeping(const QString &target, const QString &replacement, const QString &keptAs, QString *error);

// Why writing into `folder` failed, from the system's error number (0 when
// unknown) and the folder itself: DiskFull, ReadOnly or Write.
Failure writeFailure(const QString &folder, int systemError);

} // namespace accessdb
