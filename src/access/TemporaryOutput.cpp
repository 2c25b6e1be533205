/*
 * Handles the files around a conversion's output: clearing what an earlier run left, marking the
 * temporary file as in use, and giving the finished file its name. Runs see each other through a
 * lock on the temporary file, which WritingMark holds and removeLeftovers() tests. The mark opens
 * an existing file, so the file has to be created before take() is called. The functions that can
 * fail with a message fill the caller's error text and return false, and writeFailure() sorts a
 * failed write into a kind.
 */
#include "TemporaryOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include <cstring>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace accessdb {
namespace {

// The length is given because the header's 16th byte is a zero, at which a plain C string would
// end.
const QByteArray kSqliteHeader("SQLite format 3\0", 16);
// Sixteen hex digits make 8 bytes, the same length that is tested for zeros in a journal.
const QByteArray kJournalMagic = QByteArray::fromHex("d9d505f920a163d7");
// The first line of the converter's report (CityImport.cpp).
const QByteArray kReportStart("Rows of the old database that ");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Empty, or starting with `magic`: the file a conversion writes there.
bool startsLike(const QString &path, const QByteArray &magic)
{
    // isFile() follows links, so links are refused on their own: the file behind one lies
    // elsewhere.
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(magic.size());
    return head.isEmpty() || head == magic;
}

// Needs all the bytes to be there: unlike in startsLike(), an empty or shorter file does not
// count.
bool startsZeroed(const QString &path, int bytes)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(bytes);
    return head.size() == bytes && head.count('\0') == bytes;
}

// exists() is false for a link whose target is gone, yet the name is taken.
bool present(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// True when a running conversion holds the mark on `path`.
bool beingWritten(const QString &path)
{
#ifdef Q_OS_UNIX
    // No file means no mark. The lock is only tried, without waiting; if it is obtained, nobody
    // held it, and closing the file gives it back.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#else
    Q_UNUSED(path);
    return false; // an open file cannot be removed there anyway
#endif
}

// Syncing a file does not cover its name, which is stored in the folder; this makes a rename last.
bool syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync a folder
    ::close(fd);
    return ok;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

} // namespace

QString temporaryNameFor(const QString &target)
{
    return target + QStringLiteral(".converting");
}

// For city.db this gives city.db.converting.rejected.txt.
QString temporaryReportFor(const QString &target)
{
    return temporaryNameFor(target) + QStringLiteral(".rejected.txt");
}

bool removeLeftovers(const QString &target, Failure *failure, QString *error)
{
    const QString temporary = temporaryNameFor(target);
    struct Leftover
    {
        QString path;
        const QByteArray &magic;
    };
    const Leftover leftovers[] = {
        {temporary, kSqliteHeader},
        {temporary + QStringLiteral("-journal"), kJournalMagic},
        {temporaryReportFor(target), kReportStart},
    };
    // A file SQLite was writing when the run was killed may begin with
    // zeros (pages other than the first written already); its journal says
    // whose it is.
    const bool journal = startsLike(leftovers[1].path, kJournalMagic) || startsZeroed(leftovers[1].path, 8);
    // The first pass only judges, and removal waits until all three names have passed, so a
    // refusal leaves everything in place.
    for (const Leftover &l : leftovers) {
        if (!present(l.path))
            continue;
        // The mark is on the temporary database, so that file is tested even when the one found is
        // the journal or the report.
        if (beingWritten(temporary)) {
            *failure = Failure::Busy;
            *error = QStringLiteral("another conversion is writing %1 now").arg(shown(target));
            return false;
        }
        // The journal's header is zeros until SQLite first syncs it.
        const bool ours = startsLike(l.path, l.magic) || (&l == &leftovers[1] && journal) ||
                          (&l == &leftovers[0] && journal && startsZeroed(l.path, 16));
        // A database that begins with 16 zero bytes passes beside a journal that is empty, zeroed
        // or has its magic; without such a journal it is refused as someone else's.
        if (!ours) {
            *failure = Failure::Exists;
            *error = QStringLiteral("%1 exists and is not what a conversion left; move it away and convert again")
                         .arg(shown(l.path));
            return false;
        }
    }
    // The database goes before its journal. Were the journal removed first and the run cut off
    // there, a database beginning with zeros could no longer be recognised.
    for (const Leftover &l : leftovers) {
        if (present(l.path) && !QFile::remove(l.path)) {
            *failure = writeFailure(QFileInfo(target).absolutePath(), 0);
            *error = QStringLiteral("%1, left by a conversion that did not finish, cannot be removed").arg(shown(l.path));
            return false;
        }
    }
    return true;
}

WritingMark::~WritingMark()
{
    release();
}

// Does not wait: false when the file is missing, is a link or is marked by another. O_CLOEXEC
// keeps a program started meanwhile from inheriting the file and holding the lock on.
bool WritingMark::take(const QString &path)
{
    release();
#ifdef Q_OS_UNIX
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0)
        return false;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        release();
        return false;
    }
#else
    Q_UNUSED(path);
#endif
    return true;
}

// Closing the file drops the lock. The system does the same when a process dies, so a killed run
// leaves no mark behind. Calling this twice does no harm, as m_fd is -1 after the first call.
void WritingMark::release()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

bool writeNewFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    // NewOnly fails when the name is taken. The file there is not ours, so this path must not
    // remove it, as the one below does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("%1: %2").arg(shown(path), file.errorString());
        return false;
    }
    // flush() has to come before fsync(), which knows nothing of the bytes still in Qt's buffer.
    bool ok = file.write(bytes) == bytes.size() && file.flush();
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(file.handle()) == 0;
#endif
    if (!ok) {
        *error = QStringLiteral("%1: %2").arg(shown(path), file.errorString());
        file.close();
        // A half-written file would block the name for the next try, which insists on a new file.
        QFile::remove(path);
        return false;
    }
    file.close();
    return true;
}

bool renameNew(const QString &from, const QString &to, QString *error)
{
#ifdef Q_OS_UNIX
    // A hard link fails when the name is taken, where a rename would replace.
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        syncFolder(QFileInfo(to).absolutePath());
        return true;
    }
    // Only a taken name is final here; any other error of link() goes on to the plain rename
    // below.
    if (errno == EEXIST) {
        *error = QStringLiteral("%1 exists already, not overwritten").arg(shown(to));
        return false;
    }
    // File systems without hard links: look first, then rename.
#endif
    if (present(to)) {
        *error = QStringLiteral("%1 exists already, not overwritten").arg(shown(to));
        return false;
    }
    if (!QFile::rename(from, to)) {
        *error = QStringLiteral("%1 cannot be renamed to %2").arg(shown(from), shown(to));
        return false;
    }
    syncFolder(QFileInfo(to).absolutePath());
    return true;
}

// With city.db as the target and city.old.db as the kept name, the link gives the old file both
// names, then the rename moves the new file over city.db, and city.old.db still names the old one.
bool replaceKeeping(const QString &target, const QString &replacement, const QString &keptAs, QString *error)
{
#ifdef Q_OS_UNIX
    const QByteArray t = QFile::encodeName(target);
    const QByteArray k = QFile::encodeName(keptAs);
    if (::link(t.constData(), k.constData()) == 0) {
        // The old file has both names now; the rename puts the new one in
        // its place at once.
        if (::rename(QFile::encodeName(replacement).constData(), t.constData()) == 0) {
            syncFolder(QFileInfo(target).absolutePath());
            return true;
        }
        // Saved at once, because unlink() may change errno. Removing the second name leaves the
        // target as it was before the call.
        const int why = errno;
        ::unlink(k.constData());
        *error = QStringLiteral("%1 cannot be renamed to %2: %3")
                     .arg(shown(replacement), shown(target), QString::fromLocal8Bit(std::strerror(why)));
        return false;
    }
    if (errno == EEXIST) {
        *error = QStringLiteral("%1 exists already, not overwritten").arg(shown(keptAs));
        return false;
    }
#endif
    if (present(keptAs)) {
        *error = QStringLiteral("%1 exists already, not overwritten").arg(shown(keptAs));
        return false;
    }
    if (!QFile::rename(target, keptAs)) {
        *error = QStringLiteral("%1 cannot be renamed to %2").arg(shown(target), shown(keptAs));
        return false;
    }
    // The target's name is free at this point; if the new file cannot take it, the old one is
    // renamed back.
    if (!QFile::rename(replacement, target)) {
        *error = QStringLiteral("%1 cannot be renamed to %2").arg(shown(replacement), shown(target));
        QFile::rename(keptAs, target);
        return false;
    }
    syncFolder(QFileInfo(target).absolutePath());
    return true;
}

// A telling error number decides alone. With 0 or any other number the folder is examined: a
// writable one with no file-size limit and plenty of space gives Write.
Failure writeFailure(const QString &folder, int systemError)
{
    switch (systemError) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return Failure::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return Failure::ReadOnly;
    default:
        break;
    }
#ifdef Q_OS_UNIX
    // Asks the system whether this process may write to the folder, which also notices a file
    // system mounted read-only.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0 && (errno == EROFS || errno == EACCES))
        return Failure::ReadOnly;
    // A file-size limit set on this process fails writes as a full disk does.
    rlimit size{};
    if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != RLIM_INFINITY)
        return Failure::DiskFull;
#endif
    const QStorageInfo storage(folder);
    // Less than 65536 bytes free counts as full, since a failed write need not have used up the
    // very last byte.
    if (storage.isValid() && storage.bytesAvailable() < 64 * 1024)
        return Failure::DiskFull;
    return Failure::Write;
}

} // namespace accessdb
