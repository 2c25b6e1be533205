/*
 * Runs the separate reader program under time, memory and output limits and turns its output into
 * JSON objects. The output is gathered while the process runs and is parsed only after a normal
 * exit with code 0, so a caller gets either the complete list with `ok` set or an error and no
 * lines.
 */
#include "GisRead.h"

#include "platform/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace geo {

namespace {
#ifdef Q_OS_UNIX
// A GIS file of the office is a few hundred megabytes at the most.
constexpr rlim_t kMemoryLimit = rlim_t(4) << 30;
// A reader that uses this up is ended by a signal, so runGisRead reports it as an abnormal end,
// not as a timeout.
constexpr rlim_t kCpuSeconds = 120;
#endif
// The cast comes before the shift because 2 << 30 does not fit a 32-bit int.
constexpr qint64 kOutputLimit = qint64(2) << 30;
} // namespace

QString gisReaderPath()
{
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString beside = bin.filePath(QStringLiteral("cityinfo-gisread"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    // The fallback is returned without a check that it exists; a missing reader shows up in
    // runGisRead as a failed start.
    return QDir::cleanPath(bin.filePath(QString::fromUtf8(platform::kLibexecFromBinary) +
                                        QStringLiteral("/cityinfo-gisread")));
}

GisReadResult runGisRead(const QStringList &arguments, int timeoutMs)
{
    GisReadResult r;
    QProcess p;
#ifdef Q_OS_UNIX
    // Runs in the child between fork and exec: the limits pass on to the reader and leave this
    // program's own untouched.
    p.setChildProcessModifier([] {
        const rlimit memory{kMemoryLimit, kMemoryLimit};
        const rlimit cpu{kCpuSeconds, kCpuSeconds};
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CPU, &cpu);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    });
#endif
    p.start(gisReaderPath(), arguments, QIODevice::ReadOnly);
    if (!p.waitForStarted()) {
        r.error = QStringLiteral("读取程序 %1 没有启动: %2").arg(gisReaderPath(), p.errorString());
        return r;
    }
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning) {
        if (!p.waitForReadyRead(100) && clock.elapsed() > timeoutMs)
            break;
        out += p.readAllStandardOutput();
        if (out.size() > kOutputLimit)
            break;
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        r.error = out.size() > kOutputLimit ? QStringLiteral("文件太大, 没有读完")
                                            : QStringLiteral("读取文件超过了 %1 秒, 已停止").arg(timeoutMs / 1000);
        return r;
    }
    // Takes what was still buffered when the process ended, or everything if it had finished
    // before the loop began.
    out += p.readAllStandardOutput();
    const QString said = QString::fromUtf8(p.readAllStandardError()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit) {
        r.error = QStringLiteral("文件损坏或不能识别: 读取时读取程序异常终止");
        return r;
    }
    if (p.exitCode() != 0) {
        r.error = QStringLiteral("文件不能识别或已损坏") + (said.isEmpty() ? QString() : QStringLiteral("\n") + said);
        return r;
    }
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &e);
        // One bad line discards the lines already parsed, so a half-read file is never taken for a
        // short one.
        if (!doc.isObject()) {
            r.error = QStringLiteral("读取程序的输出不完整");
            r.lines.clear();
            return r;
        }
        r.lines << doc.object();
    }
    r.ok = true;
    return r;
}

} // namespace geo
