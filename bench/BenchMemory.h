#pragma once
// What the benchmarks read of the process's own memory (Linux): the
// resident size and its peak, in kilobytes, and a fresh start of the peak.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace bench {

// A field of /proc/self/status ("VmRSS:", "VmHWM:"), kB; -1 when unknown.
inline long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Starts the peak resident size afresh from the present one, so that the
// peak measures what comes next and not what came before.
inline bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace bench
