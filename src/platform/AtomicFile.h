#pragma once
// A file written whole or not at all. The bytes go to a file aside, in the
// same folder as the target (so one rename puts it in place); every write,
// the flush, the sync to the disk and the close are checked, and only when
// all of them succeeded is the aside file renamed over the target. On any
// failure the previous file stays as it was and the aside file is removed.
//
// QSaveFile is not used: with Qt 6.4 its commit() renames the file in place
// when the last buffered write failed (a disk that fills up during the final
// flush), so a file cut short replaces a whole one and commit() says true.
//
// A failure names its cause in Chinese before the system's own text
// (磁盘已满, 文件夹是只读的, 文件名无效 ...), for the clerk's message.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

namespace platform {

// Why a file could not be written.
struct FileError
{
    QString path;   // the file the program meant to write
    int code = 0;   // the system's error number (errno); 0: none
    QString cause;  // in Chinese: 磁盘已满, 文件夹是只读的 ...
    QString system; // the system's own text

    bool isSet() const { return code != 0 || !cause.isEmpty(); }
    // "磁盘已满（No space left on device）"
    QString reason() const;
    // "/home/clerk/城市.csv：磁盘已满（No space left on device）"
    QString text() const;
};

// The cause of a failed write, creation or rename in Chinese, for an errno
// value.
QString fileErrorCause(int code);

// The error for `code` at `path`, with its cause and the system's text.
FileError fileErrorOf(const QString &path, int code);

class AtomicFile final : public QIODevice
{
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile() override; // an uncommitted file is discarded

    // The file that commit() replaces (a symbolic link is followed: the
    // file it names is replaced and the link stays).
    QString path() const { return m_target; }
    // Where the bytes go until commit(); empty before open().
    QString asidePath() const { return m_aside; }

    // Makes the aside file. Only WriteOnly is taken. Fails at once, without
    // making anything, when the target is a folder or its folder is missing.
    bool open(OpenMode mode = WriteOnly) override;
    // Written from start to end: the position is the size so far, and only
    // it can be sought (writers such as the PDF engine ask for it).
    qint64 size() const override { return m_written; }
    bool seek(qint64 pos) override { return pos == m_written && QIODevice::seek(pos); }
    // Discards what was written: the previous file stays.
    void close() override { discard(); }

    // Writes out what is buffered, syncs the file to the disk and closes
    // it: after that every byte is on the disk, or false with error() set.
    // commit() calls it; several files that belong together call it on each
    // before committing any, so a full disk leaves all of them as they were.
    bool finish();
    // finish(), then the rename into place. False leaves the previous file
    // untouched and nothing beside it.
    bool commit();
    // Removes the aside file; the previous file stays.
    void discard();

    // The first failure, or an unset error.
    const FileError &fileError() const { return m_error; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool flushBuffer();
    bool fail(int code);
    void removeAside(); // the open file closed and gone, the buffer empty

    QString m_target;
    QString m_aside;
    int m_fd = -1;
    bool m_finished = false;
    qint64 m_written = 0;
    QByteArray m_buffer;
    FileError m_error;
};

// Writes `bytes` as the whole of the file at `path`, as AtomicFile does;
// false with `error` set when it could not.
bool writeFileWhole(const QString &path, QByteArrayView bytes, FileError *error);

// For a file that another writer makes whole (a database engine, which
// syncs what it writes): a hidden name beside `target` to make it under,
// as AtomicFile names its own, and the one rename that then puts it in
// place, its folder synced after. False with `error` set; the aside file
// stays for the caller to remove.
QString asidePathFor(const QString &target);
bool renameIntoPlace(const QString &aside, const QString &target, FileError *error);

} // namespace platform
