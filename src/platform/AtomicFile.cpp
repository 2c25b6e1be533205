#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {
namespace {

// Bytes gathered before they go to the file: few system calls for a file
// written a line at a time.
constexpr qsizetype kBufferSize = 64 * 1024;
// The longest file name most file systems take, in bytes.
constexpr qsizetype kNameMax = 255;

#ifdef Q_OS_WIN
int errnoOfWindows(DWORD e)
{
    switch (e) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return ENOENT;
    case ERROR_INVALID_NAME:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

std::wstring nativeName(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

int sysCreate(const QString &path)
{
    return _wopen(nativeName(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
qint64 sysWrite(int fd, const char *data, qint64 size)
{
    return _write(fd, data, unsigned(qMin<qint64>(size, 1 << 30)));
}
int sysSync(int fd) { return _commit(fd); }
int sysClose(int fd) { return _close(fd); }
void sysUnlink(const QString &path) { _wunlink(nativeName(path).c_str()); }
int sysRename(const QString &from, const QString &to)
{
    if (MoveFileExW(nativeName(from).c_str(), nativeName(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = errnoOfWindows(GetLastError());
    return -1;
}
void sysSyncFolder(const QString &) {} // MOVEFILE_WRITE_THROUGH did it
void keepMode(int, const QString &) {}
void survivesFileSizeLimit() {}
#else
int sysCreate(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
qint64 sysWrite(int fd, const char *data, qint64 size)
{
    return ::write(fd, data, size_t(size));
}
int sysSync(int fd)
{
    // A file system that cannot sync (some network and virtual ones) says
    // so with EINVAL; the bytes were still written.
    const int r = ::fsync(fd);
    return r != 0 && errno == EINVAL ? 0 : r;
}
int sysClose(int fd)
{
    // After an interrupted close the descriptor is gone on Linux: closing
    // it again could close another file's.
    const int r = ::close(fd);
    return r != 0 && errno == EINTR ? 0 : r;
}
void sysUnlink(const QString &path) { ::unlink(QFile::encodeName(path).constData()); }
int sysRename(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
}
// The rename itself reaches the disk only with its folder. The file is in
// place by then, so a failure here is not the write's.
void sysSyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
// The new file keeps the permissions of the one it replaces.
void keepMode(int fd, const QString &target)
{
    struct stat st;
    if (::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);
}
// Under a file-size limit the system ends a process whose write passes it,
// unless the signal is ignored: then the write fails with EFBIG, which is
// reported like a full disk.
void survivesFileSizeLimit()
{
    static const bool once = [] {
        struct sigaction now{};
        if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
            std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    Q_UNUSED(once);
}
#endif

QString randomTag()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return tag;
}

// A hidden name beside the target, "." + name + ".XXXXXX.part", or a short
// one when that would be longer than a file name may be.
QString asideName(const QString &folder, const QString &name)
{
    const QString tag = randomTag();
    QString aside = QLatin1Char('.') + name + QLatin1Char('.') + tag + QStringLiteral(".part");
    if (QFile::encodeName(aside).size() > kNameMax)
        aside = QStringLiteral(".cityinfo.") + tag + QStringLiteral(".part");
    return QDir(folder).filePath(aside);
}

} // namespace

QString fileErrorCause(int code)
{
    switch (code) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("磁盘已满");
    case EROFS:
        return QStringLiteral("文件夹是只读的");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EISDIR:
        return QStringLiteral("这个名称已是一个文件夹");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case EINVAL:
    case EILSEQ:
#ifdef ELOOP
    case ELOOP:
#endif
        return QStringLiteral("文件名无效");
    case EFBIG:
        return QStringLiteral("文件超过了允许的大小");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多");
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("文件正被其他程序使用");
    default:
        return QStringLiteral("写入失败");
    }
}

FileError fileErrorOf(const QString &path, int code)
{
    return FileError{path, code, fileErrorCause(code), qt_error_string(code)};
}

QString FileError::reason() const
{
    return system.isEmpty() ? cause : QStringLiteral("%1（%2）").arg(cause, system);
}

QString FileError::text() const
{
    return QStringLiteral("%1：%2").arg(QDir::toNativeSeparators(path), reason());
}

AtomicFile::AtomicFile(const QString &path) : m_target(QFileInfo(path).absoluteFilePath())
{
    const QFileInfo info(m_target);
    if (info.isSymLink() && !info.symLinkTarget().isEmpty())
        m_target = info.symLinkTarget();
}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ~(WriteOnly | Truncate | Unbuffered)) || !(mode & WriteOnly))
        return false;
    m_error = {};
    m_finished = false;
    m_written = 0;
    const QFileInfo info(m_target);
    if (info.fileName().isEmpty())
        return fail(EINVAL);
    if (info.isDir())
        return fail(EISDIR);
    survivesFileSizeLimit();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString aside = asideName(info.absolutePath(), info.fileName());
        m_fd = sysCreate(aside);
        if (m_fd >= 0) {
            m_aside = aside;
            break;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    if (m_fd < 0)
        return fail(EEXIST);
    keepMode(m_fd, m_target);
    m_buffer.reserve(kBufferSize);
    return QIODevice::open(WriteOnly | Unbuffered);
}

qint64 AtomicFile::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || m_finished)
        return -1;
    m_written += size;
    if (m_buffer.size() + size > kBufferSize) {
        if (!flushBuffer())
            return -1;
    }
    if (size >= kBufferSize) {
        for (qint64 done = 0; done < size;) {
            const qint64 n = sysWrite(m_fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fail(n < 0 ? errno : ENOSPC);
                return -1;
            }
            done += n;
        }
        return size;
    }
    m_buffer.append(data, size);
    return size;
}

bool AtomicFile::flushBuffer()
{
    for (qsizetype done = 0; done < m_buffer.size();) {
        const qint64 n = sysWrite(m_fd, m_buffer.constData() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error is a full disk too.
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    m_buffer.clear();
    return true;
}

bool AtomicFile::finish()
{
    if (m_finished)
        return true;
    if (m_fd < 0)
        return false;
    if (!flushBuffer())
        return false;
    if (sysSync(m_fd) != 0)
        return fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (sysClose(fd) != 0)
        return fail(errno);
    m_finished = true;
    return true;
}

bool AtomicFile::commit()
{
    if (!finish())
        return false;
    if (sysRename(m_aside, m_target) != 0)
        return fail(errno);
    m_aside.clear();
    m_finished = false;
    sysSyncFolder(QFileInfo(m_target).absolutePath());
    QIODevice::close();
    return true;
}

void AtomicFile::discard()
{
    removeAside();
    if (isOpen())
        QIODevice::close();
}

void AtomicFile::removeAside()
{
    if (m_fd >= 0) {
        sysClose(m_fd);
        m_fd = -1;
    }
    if (!m_aside.isEmpty()) {
        sysUnlink(m_aside);
        m_aside.clear();
    }
    m_buffer.clear();
    m_finished = false;
}

// The first failure is the one reported; the aside file goes at once, so a
// full disk gets its space back while the caller still writes.
bool AtomicFile::fail(int code)
{
    if (!m_error.isSet())
        m_error = fileErrorOf(m_target, code);
    setErrorString(m_error.text());
    removeAside();
    return false;
}

bool writeFileWhole(const QString &path, QByteArrayView bytes, FileError *error)
{
    AtomicFile file(path);
    if (file.open() && file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.fileError();
    return false;
}

QString asidePathFor(const QString &target)
{
    const QFileInfo info(target);
    return asideName(info.absolutePath(), info.fileName());
}

bool renameIntoPlace(const QString &aside, const QString &target, FileError *error)
{
    if (sysRename(aside, target) != 0) {
        if (error)
            *error = fileErrorOf(target, errno);
        return false;
    }
    sysSyncFolder(QFileInfo(target).absolutePath());
    return true;
}

} // namespace platform
