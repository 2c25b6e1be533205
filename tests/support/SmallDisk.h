#pragma once
// A disk of the test's own for the faults a write must survive: a small
// file system (a tmpfs mounted at a temporary folder) that can be filled to
// the byte and made read-only. Mounting needs root; without it the faults
// are made as a user can: a file-size limit on this process (RLIMIT_FSIZE)
// and a folder without write permission. A fault that neither way can make
// says why, for QSKIP.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes = 8 << 20);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // A real small file system; false: the user's ways stand in.
    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Leaves `bytes` free for what comes next: a filler file takes the rest
    // of the small file system, or a file-size limit of `bytes` holds for
    // this process until restoreSpace(). False with why() set when neither
    // can be made.
    bool leaveFree(qint64 bytes);
    void restoreSpace();
    // A read-only file system (remounted), or a folder without write
    // permission where that stops the process (not root).
    bool setReadOnly(bool readOnly);

    // The names in the folder, hidden ones too, but the filler.
    QStringList entries() const;
    QString why() const { return m_why; }

private:
    QTemporaryDir m_dir;
    QString m_options;
    bool m_mounted = false;
    bool m_limited = false;
    bool m_readOnly = false;
    QString m_why;
};

} // namespace testsupport
