/*
 * Runs the Access reader as a child and talks to it in frames over its standard input and output.
 * open() starts the child, takes the first frame and keeps the tables it lists; readRows() then
 * sends one table index and takes frames until the table's end. Bytes beyond the current frame
 * wait in m_buffer for the next nextFrame() call. Failures of the talk itself go through fail(),
 * which ends the child and sets m_broken, after which request() and nextFrame() refuse. A table
 * the reader reports as damaged leaves the child running, so another table can be asked for.
 */
#include "ReaderProcess.h"

#include "access/ReaderProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <csignal>

namespace accessdb {
namespace {

constexpr qint64 kLogFileLimit = 1 << 20; // what the reader may write to its log file
// Most that log() returns, 65536 bytes, before its note on what was cut.
constexpr qsizetype kLogShown = 64 * 1024;


} // namespace

// The fallback is resolved from the program's own folder and not checked here: when nothing can be
// run there, start() reports ReaderMissing.
QString readerProgram()
{
    const QString name = QStringLiteral("cityinfo-access-reader");
    const QDir here(QCoreApplication::applicationDirPath());
    if (QFileInfo(here.filePath(name)).isExecutable())
        return here.filePath(name);
    return QDir::cleanPath(here.filePath(QStringLiteral(CITYINFO_READER_FROM_BINDIR)));
}

ReaderProcess::~ReaderProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the reader ends at the end of its input
        if (!m_process.waitForFinished(2000))
            killChild(m_process, false);
        // Collects the killed child. It returns at once when the child has ended already, so the
        // two waits add up to 4 s at most.
        m_process.waitForFinished(2000);
    }
}

std::unique_ptr<ReaderProcess> ReaderProcess::open(const QString &path, const OpenOptions &options,
                                                   const ReaderLimits &limits, Failure *failure, QString *error,
                                                   const QString &program)
{
    // From here on each early return destroys r, whose destructor ends a child that still runs.
    std::unique_ptr<ReaderProcess> r(new ReaderProcess);
    r->m_limits = limits;
    *failure = Failure::None;
    QByteArray payload;
    if (!r->start(program, {QStringLiteral("--code-page"), options.codePage, path}, error) ||
        !r->nextFrame(&payload, error)) {
        *failure = r->m_failure;
        return nullptr;
    }
    QDataStream in(payload);
    in.setVersion(protocol::kStreamVersion);
    quint8 reply = 0;
    in >> reply;
    if (reply == quint8(protocol::Reply::OpenFailed)) {
        QString name;
        in >> name >> *error;
        *failure = in.status() == QDataStream::Ok ? failureFromName(name) : Failure::ReaderCrashed;
        return nullptr;
    }
    quint8 format = 0;
    quint32 count = 0;
    in >> format >> r->m_passwordSet >> count;
    // The format is checked before it is cast to Format below, and the count before it drives the
    // loop, which also stops at the first table that does not parse.
    bool ok = reply == quint8(protocol::Reply::Opened) && in.status() == QDataStream::Ok && count <= 65535 &&
              format <= quint8(Format::CompoundFile);
    for (quint32 i = 0; ok && i < count; ++i) {
        Table t;
        ok = protocol::readTable(in, &t);
        r->m_tables << t;
    }
    if (!ok) {
        r->fail(Failure::ReaderCrashed, QStringLiteral("the reader's answer cannot be understood"), error);
        *failure = r->m_failure;
        return nullptr;
    }
    r->m_format = Format(format);
    return r;
}

bool ReaderProcess::start(const QString &program, const QStringList &args, QString *error)
{
    // Opened first because a QTemporaryFile has no name until then, and the child's error output
    // goes to that name. Kept apart from standard output, printed text cannot mix with the frames.
    if (!m_log.open()) {
        return fail(Failure::ReaderMissing, QStringLiteral("no temporary file for the reader's log: %1").arg(m_log.errorString()),
                    error);
    }
    m_process.setStandardErrorFile(m_log.fileName());
    ChildLimits limits;
    limits.memoryBytes = m_limits.memoryBytes;
    limits.cpuSeconds = m_limits.cpuSeconds;
    limits.fileBytes = kLogFileLimit; // the log is the only file it writes
    setChildLimits(m_process, limits);
    m_process.start(program, args);
    if (!m_process.waitForStarted(30000))
        return fail(Failure::ReaderMissing, QStringLiteral("%1 cannot be started: %2").arg(program, m_process.errorString()), error);
    return true;
}

QByteArray ReaderProcess::log()
{
    // Read through a second handle, so m_log itself is not moved. A log of 100000 bytes gives its
    // first 65536 and a note that 34464 more were not kept.
    QFile file(m_log.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.read(kLogShown);
    if (!file.atEnd())
        text += "\n[" + QByteArray::number(file.size() - kLogShown) + " more bytes not kept]\n";
    return text;
}

// Returns false so that callers can return its result directly. The child is killed because, after
// a frame that made no sense or did not come, nobody knows where the next answer would begin.
bool ReaderProcess::fail(Failure f, const QString &why, QString *error)
{
    m_failure = f;
    m_broken = true;
    *error = why;
    if (m_process.state() != QProcess::NotRunning) {
        killChild(m_process, false);
        m_process.waitForFinished(5000);
    }
    return false;
}

// The reader ended without the answer: say what ended it.
bool ReaderProcess::ended(QString *error)
{
    // The exit status and the log are final only once the child has ended.
    m_process.waitForFinished(5000);
    const QByteArray printed = log();
    // The log is asked before the exit status: a failed allocation often ends in an abort, which
    // would otherwise be reported as a crash over a damaged file.
    if (printed.contains("failed to allocate") || printed.contains("bad_alloc") ||
        printed.contains("Cannot allocate memory") || printed.contains("out of memory")) {
        // The shift turns bytes into MB: the default of 1 << 30 is shown as 1024.
        return fail(Failure::ReaderMemory,
                    QStringLiteral("reading the file needed more than %1 MB of memory; it is damaged or not a "
                                   "database the reader can read")
                        .arg(m_limits.memoryBytes >> 20),
                    error);
    }
    if (m_process.exitStatus() == QProcess::CrashExit) {
        // After a crash exit on Unix, Qt gives the signal's number as the exit code.
        const int signal = m_process.exitCode();
#ifdef Q_OS_UNIX
        // The system sends SIGXCPU when the processor-time limit is reached; unlike a reader that
        // hits the idle limit, this one was busy.
        if (signal == SIGXCPU)
            return fail(Failure::ReaderTimedOut, QStringLiteral("reading the file used more than %1 s of processor time")
                                                     .arg(m_limits.cpuSeconds),
                        error);
#endif
        return fail(Failure::ReaderCrashed,
                    QStringLiteral("the reader stopped with %1 while reading the file; the file is damaged")
                        .arg(signalText(signal)),
                    error);
    }
    return fail(Failure::ReaderCrashed,
                QStringLiteral("the reader ended (status %1) without an answer").arg(m_process.exitCode()), error);
}

bool ReaderProcess::nextFrame(QByteArray *payload, QString *error)
{
    if (m_broken)
        return fail(m_failure, *error, error);
    for (;;) {
        bool complete = false;
        // Tried before any waiting, since an earlier read may have brought this frame along with
        // the last one.
        if (!protocol::takeFrame(&m_buffer, payload, &complete))
            return fail(Failure::ReaderCrashed, QStringLiteral("the reader's answer cannot be understood"), error);
        if (complete)
            return true;
        // Both conditions are needed: a child that has ended may have left output that is still
        // unread.
        if (m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0)
            return ended(error);
        // Each answer comes within the limit, or the reader is stuck.
        if (!m_process.waitForReadyRead(m_limits.idleSeconds * 1000)) {
            // A failed wait means that the time ran out or that the child ended; the state tells
            // which. The last output is then tried once more, and if it still makes no whole
            // frame, the next round finds nothing unread and goes to ended().
            if (m_process.state() == QProcess::NotRunning) {
                m_buffer += m_process.readAllStandardOutput();
                if (!m_buffer.isEmpty())
                    continue;
                return ended(error);
            }
            return fail(Failure::ReaderTimedOut,
                        QStringLiteral("reading the file made no progress for %1 s; the reader was stopped")
                            .arg(m_limits.idleSeconds),
                        error);
        }
        // Any new bytes start the wait afresh, so a large frame may take longer than idleSeconds
        // in all while it keeps arriving.
        m_buffer += m_process.readAllStandardOutput();
    }
}

bool ReaderProcess::request(const QByteArray &payload, QString *error)
{
    if (m_broken)
        return fail(m_failure, *error, error);
    const QByteArray bytes = protocol::frame(payload);
    // write() only queues the bytes; the wait hands them to the pipe. When that fails, ended()
    // looks for the reason in the child's log and exit.
    if (m_process.write(bytes) != bytes.size() || !m_process.waitForBytesWritten(m_limits.idleSeconds * 1000))
        return ended(error);
    return true;
}

bool ReaderProcess::readRows(const QString &table, const RowFn &row, QString *error)
{
    qsizetype index = -1;
    // The first table of that name wins. Its position in m_tables is what the request carries, so
    // the list must keep the order the reader sent.
    for (qsizetype i = 0; i < m_tables.size() && index < 0; ++i) {
        if (m_tables.at(i).name == table)
            index = i;
    }
    if (index < 0) {
        *error = QStringLiteral("no table %1").arg(table);
        return false;
    }
    QByteArray ask;
    {
        QDataStream out(&ask, QIODevice::WriteOnly);
        out.setVersion(protocol::kStreamVersion);
        // One byte for the request and four for the index; with the length prefix, 9 bytes are
        // sent.
        out << quint8(protocol::Request::ReadTable) << qint32(index);
    }
    if (!request(ask, error))
        return false;
    const qsizetype columns = m_tables.at(index).columns.size();
    bool wanted = true;
    Row values;
    QByteArray payload;
    for (;;) {
        if (!nextFrame(&payload, error))
            return false;
        QDataStream in(payload);
    in.setVersion(protocol::kStreamVersion);
        quint8 reply = 0;
        in >> reply;
        if (reply == quint8(protocol::Reply::TableEnd)) {
            bool ok = false;
            QString why;
            in >> ok >> why;
            if (in.status() != QDataStream::Ok)
                return fail(Failure::ReaderCrashed, QStringLiteral("the reader's answer cannot be understood"), error);
            if (!ok) {
                // Set without fail(), so m_broken stays false: the talk stands at a frame boundary
                // and the next request can follow.
                m_failure = Failure::Damaged;
                *error = why;
            }
            return ok;
        }
        quint32 count = 0;
        in >> count;
        if (reply != quint8(protocol::Reply::Rows) || in.status() != QDataStream::Ok)
            return fail(Failure::ReaderCrashed, QStringLiteral("the reader's answer cannot be understood"), error);
        for (quint32 r = 0; r < count; ++r) {
            QString damage;
            in >> damage;
            values.resize(columns);
            for (qsizetype c = 0; c < columns; ++c) {
                if (!protocol::readValue(in, &values[c]))
                    return fail(Failure::ReaderCrashed, QStringLiteral("the reader's answer cannot be understood"), error);
                // Null fits a column of any kind. Any other value must have the declared kind, so
                // the callback can rely on the column's: an Integer in a Text column ends the
                // talk.
                if (!values.at(c).isNull() && values.at(c).kind() != m_tables.at(index).columns.at(c).kind) {
                    return fail(Failure::ReaderCrashed,
                                QStringLiteral("the reader gave table %1, column %2 a value of another type")
                                    .arg(table, m_tables.at(index).columns.at(c).name),
                                error);
                }
            }
            // The rest of the table still comes; it is read and dropped.
            if (wanted)
                wanted = row(values, damage);
        }
    }
}

} // namespace accessdb
