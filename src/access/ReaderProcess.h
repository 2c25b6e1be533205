#pragma once
// The Access reader in a process of its own (cityinfo-access-reader): a
// damaged file may crash mdbtools, loop in it or make it eat memory, and
// none of that may reach the caller. The child runs under a memory limit
// and a processor-time limit, with a bounded log of what it prints; a
// request that brings no answer within the time limit ends it. Whatever
// ends the child, the caller gets a refusal with the reason.
//
// The calls block: this is for cityinfo-import and the tests, not for a
// window.

#include "access/AccessFormat.h"
#include "access/AccessReader.h"
#include "access/ChildProcess.h"

#include <QProcess>
#include <QTemporaryFile>
#include <memory>

namespace accessdb {

struct ReaderLimits
{
    int idleSeconds = 30;          // longest wait for the next answer
    qint64 memoryBytes = qint64(1) << 30;
    int cpuSeconds = 600;          // a backstop for a reader whose caller went away
};

// The reader program: beside the running program, else where an installed
// program keeps it.
QString readerProgram();

class ReaderProcess final : public Reader
{
public:
    ~ReaderProcess() override;

    // Starts the reader on `path`; nullptr with `failure` and `error` set
    // when the file cannot be read (or the reader cannot be started).
    static std::unique_ptr<ReaderProcess> open(const QString &path, const OpenOptions &options,
                                               const ReaderLimits &limits, Failure *failure, QString *error,
                                               const QString &program = readerProgram());

    Format format() const { return m_format; }
    bool passwordSet() const { return m_passwordSet; }
    // Why the last call failed, when it did.
    Failure failure() const { return m_failure; }
    // What the reader printed on its standard error, bounded.
    QByteArray log();

    QList<Table> tables() const override { return m_tables; }
    bool readRows(const QString &table, const RowFn &row, QString *error) override;

private:
    ReaderProcess() = default;
    bool start(const QString &program, const QStringList &args, QString *error);
    bool request(const QByteArray &payload, QString *error);
    bool nextFrame(QByteArray *payload, QString *error);
    bool fail(Failure f, const QString &why, QString *error);
    bool ended(QString *error);

    QProcess m_process;
    ReaderLimits m_limits;
    QByteArray m_buffer;
    QTemporaryFile m_log;
    Format m_format = Format::NotAccess;
    bool m_passwordSet = false;
    QList<Table> m_tables;
    Failure m_failure = Failure::None;
    bool m_broken = false;
};

} // namespace accessdb
