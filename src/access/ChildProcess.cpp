#include "ChildProcess.h"

#include <csignal>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace accessdb {
namespace {

#ifdef Q_OS_UNIX
void limit(int resource, rlim_t value)
{
    const rlimit l{value, value};
    setrlimit(resource, &l);
}
#endif

} // namespace

void setChildLimits(QProcess &process, const ChildLimits &limits)
{
#ifdef Q_OS_UNIX
    // Runs in the child between fork and exec: only calls that are safe there.
    process.setChildProcessModifier([limits] {
        limit(RLIMIT_CORE, 0);
        if (limits.memoryBytes > 0)
            limit(RLIMIT_AS, rlim_t(limits.memoryBytes));
        if (limits.cpuSeconds > 0) {
            // The soft limit signals, the hard one a second later kills.
            const rlimit l{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds + 1)};
            setrlimit(RLIMIT_CPU, &l);
        }
        if (limits.fileBytes >= 0) {
            // Writes past the limit fail instead of killing the child.
            std::signal(SIGXFSZ, SIG_IGN);
            limit(RLIMIT_FSIZE, rlim_t(limits.fileBytes));
        }
        if (limits.ownGroup)
            setpgid(0, 0);
#ifdef Q_OS_LINUX
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    });
#else
    Q_UNUSED(process);
    Q_UNUSED(limits);
#endif
}

void killChild(QProcess &process, bool group)
{
#ifdef Q_OS_UNIX
    const qint64 pid = process.processId();
    if (pid > 0 && group)
        ::kill(-pid_t(pid), SIGKILL);
#else
    Q_UNUSED(group);
#endif
    process.kill();
}

void BoundedLog::append(const QByteArray &bytes)
{
    const qsizetype room = qMax<qsizetype>(0, m_capacity - m_kept.size());
    m_kept += bytes.left(room);
    m_dropped += bytes.size() - qMin(room, bytes.size());
}

QByteArray BoundedLog::text() const
{
    if (m_dropped == 0)
        return m_kept;
    return m_kept + "\n[" + QByteArray::number(m_dropped) + " more bytes not kept]\n";
}

QString signalText(int signal)
{
#ifdef Q_OS_UNIX
    const char *name = strsignal(signal);
    return QStringLiteral("signal %1 (%2)").arg(signal).arg(QString::fromLocal8Bit(name ? name : "unknown"));
#else
    return QStringLiteral("status %1").arg(signal);
#endif
}

} // namespace accessdb
