#pragma once
// The start-up question for a database file in the old Access format: the
// program's connection cannot open it, so the user is asked whether to
// convert it. Yes runs the conversion (AccessConversion) under a progress
// dialog with 取消; when it succeeds the old file is kept beside itself as
// "<name>.access" and the converted database takes its name. Whatever else
// happens (No, a refusal, a crash or hang of the reader, a limit, 取消) the
// old file stays byte for byte as it was and nothing is left beside it.

#include "access/AccessReader.h"
#include "access/ChildProcess.h"
#include "platform/FileIdentity.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>

class QLabel;
namespace db {
class Database;
}
class QProgressBar;
class QPushButton;

namespace app {

// One conversion of an Access file into the program's database, run by
// cityinfo-import in a process of its own (which runs the reader in one of
// its own), driven by the child's signals: nothing here waits.
class AccessConversion : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Converted, Refused, Cancelled };
    Q_ENUM(Outcome)

    explicit AccessConversion(QObject *parent = nullptr);
    ~AccessConversion() override; // a conversion still running is stopped and its output removed

    // No progress for this long stops the reader (default 30 s).
    void setTimeLimit(int seconds) { m_timeLimit = seconds; }
    // The reader's memory limit (default 1024 MB; 0: none).
    void setMemoryLimit(qint64 megabytes) { m_memoryLimit = megabytes; }
    // The converter to run (default: cityinfo-import beside the program).
    void setProgram(const QString &program) { m_program = program; }

    // Converts the Access file at `path`; finished() follows, always after
    // start() has returned.
    void start(const QString &path);
    // Stops the conversion; finished(Cancelled) follows.
    void cancel();
    bool isRunning() const { return m_running; }
    // Stops a conversion at once, without waiting for the event loop; for
    // when nothing may run any longer (the program is ending).
    void abandon();

    QString keptAs() const { return m_keptAs; }
    QString reportPath() const { return m_reportPath; }
    qint64 rejected() const { return m_rejected; }
    // "table.column" of the program that the old file lacks, left empty.
    QStringList emptyColumns() const { return m_emptyColumns; }
    accessdb::Failure failure() const { return m_failure; }
    // What the converter printed on its standard error, bounded.
    QByteArray log() const { return m_log.text(); }

Q_SIGNALS:
    void progress(qint64 done, qint64 total);
    // `reason`: for Refused and Cancelled, the message for the user, in
    // Chinese, the library's or the system's own text on a line of its own.
    void finished(app::AccessConversion::Outcome outcome, const QString &reason);

private:
    void readOutput();
    void childEnded(int code, QProcess::ExitStatus status);
    void childFailed(QProcess::ProcessError error);
    void finish(Outcome outcome, accessdb::Failure failure, const QString &detail);
    bool oldFileChanged();
    void keepConvertedCopy();
    void copyEnded(bool ok, const QString &why);
    void placeConverted(bool copied, const QString &why);
    void removeOutput();

    QString m_path;
    QString m_converting;
    QString m_keptAs;
    QString m_reportPath;
    QString m_program;
    int m_timeLimit = 30;
    qint64 m_memoryLimit = 1024;
    QProcess m_process;
    QTimer m_idle;
    QByteArray m_pending; // a line of the child's output not ended yet
    accessdb::BoundedLog m_log;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_done = false;
    accessdb::Failure m_failure = accessdb::Failure::None;
    QString m_childReason;
    qint64 m_rejected = 0;
    QStringList m_emptyColumns;
    // The file converted, as it was at the start: it must still be that
    // file, unchanged, when the converted one takes its name.
    platform::FileIdentity m_identity;
    qint64 m_size = -1;
    QDateTime m_modified;
    db::Database *m_copying = nullptr; // while the converted data is copied
};

// The dialog the clerk sees while the conversion runs: what is converted,
// how far it is, and 取消. Escape and the close box cancel too; the dialog
// closes when the conversion has ended, whatever ended it.
class ConversionProgress : public QDialog
{
    Q_OBJECT
public:
    ConversionProgress(AccessConversion *conversion, const QString &path, QWidget *parent = nullptr);
    bool isFinished() const { return m_finished; }
    QPushButton *cancelButton() const { return m_cancel; }

public Q_SLOTS:
    void reject() override;

private:
    QPointer<AccessConversion> m_conversion;
    QLabel *m_text = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_finished = false;
};

// The message for a conversion that did not happen: Chinese first, the
// converter's own text (`detail`) on a line of its own.
QString conversionFailureText(accessdb::Failure failure, const QString &detail, int timeLimit, qint64 memoryLimit);

// Does nothing unless the file at `path` is an Access-format database.
// Returns true when `path` now holds the converted database.
bool offerAccessConversion(const QString &path);

} // namespace app
