/*
 * Gives a test a folder in which writes can be made to fail for lack of space or permission. Root
 * gets a tmpfs mounted on the temporary folder; any other process, or a failed mount, falls back
 * to a process-wide file-size limit and folder permissions. The flags m_mounted, m_limited and
 * m_readOnly record which fault is in force, so that a later call or the destructor can undo it.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testsupport {
namespace {

const QString kFiller = QStringLiteral(".smalldisk-filler");

qint64 freeBytes(const QString &path)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool setFileSizeLimit(rlim_t bytes)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    // Only the soft limit moves. The hard limit stays, so an unprivileged process can raise the
    // soft one again; RLIM_INFINITY means back up to the hard limit.
    limit.rlim_cur = bytes == RLIM_INFINITY ? limit.rlim_max : std::min(bytes, limit.rlim_max);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace

SmallDisk::SmallDisk(qint64 bytes) : m_options(QStringLiteral("size=%1,mode=0755").arg(bytes))
{
    if (!m_dir.isValid())
        return;
    if (::geteuid() == 0) {
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            m_options.toLatin1().constData()) == 0;
        if (!m_mounted)
            m_why = QStringLiteral("a tmpfs cannot be mounted here (%1)").arg(qt_error_string(errno));
    }
}

SmallDisk::~SmallDisk()
{
    // The folder must be writable and unmounted before m_dir, destroyed after this body, removes
    // it. MNT_DETACH lets the unmount succeed while a file in it is still open.
    restoreSpace();
    setReadOnly(false);
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallDisk::leaveFree(qint64 bytes)
{
    restoreSpace();
    if (!m_mounted) {
        // A write past the limit fails with EFBIG instead of ending the test.
        std::signal(SIGXFSZ, SIG_IGN);
        m_limited = setFileSizeLimit(rlim_t(bytes));
        if (!m_limited)
            m_why = QStringLiteral("no file-size limit can be set (%1)").arg(qt_error_string(errno));
        return m_limited;
    }
    // On an empty disk of 8388608 bytes, leaveFree(100000) takes 8288608: 126 blocks of 65536 and
    // a last one of 31072.
    const qint64 take = freeBytes(path()) - bytes;
    if (take <= 0)
        return true;
    QFile filler(file(kFiller));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1 << 16, '\0');
    for (qint64 left = take; left > 0;) {
        const qint64 n = filler.write(block.constData(), std::min<qint64>(left, block.size()));
        if (n <= 0)
            break;
        left -= n;
    }
    filler.close();
    // tmpfs counts whole pages: what is left is `bytes`, to a page.
    return freeBytes(path()) <= bytes + 4096;
}

void SmallDisk::restoreSpace()
{
    if (m_limited) {
        setFileSizeLimit(RLIM_INFINITY);
        m_limited = false;
    }
    // A read-only mount would refuse the removal.
    if (m_mounted && !m_readOnly)
        QFile::remove(file(kFiller));
}

bool SmallDisk::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return true;
    if (m_mounted) {
        // A remount sets the flags anew, so nosuid and nodev are repeated.
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        if (::mount(nullptr, QFile::encodeName(path()).constData(), nullptr, flags,
                    m_options.toLatin1().constData()) != 0) {
            m_why = QStringLiteral("the tmpfs cannot be remounted (%1)").arg(qt_error_string(errno));
            return false;
        }
    } else {
        if (readOnly && ::geteuid() == 0) {
            m_why = QStringLiteral("root writes into any folder, and no read-only file system can be mounted");
            return false;
        }
        const auto write = QFileDevice::WriteOwner | QFileDevice::WriteUser;
        const auto perms = QFile::permissions(path());
        QFile::setPermissions(path(), readOnly ? perms & ~write : perms | write);
    }
    // Reached only when no step above has returned false, so a failed remount keeps the old state.
    m_readOnly = readOnly;
    return true;
}

QStringList SmallDisk::entries() const
{
    QStringList names = QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    names.removeAll(kFiller);
    return names;
}

} // namespace testsupport
