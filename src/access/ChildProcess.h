#pragma once
// Limits for a helper process that works on a file from outside: memory,
// processor time and file size set in the child before it starts (setrlimit),
// no core file, the child ended when its parent dies, and its standard error
// kept to a bounded log. Used for the Access reader and for the start-up
// conversion's run of cityinfo-import.

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace accessdb {

struct ChildLimits
{
    qint64 memoryBytes = 0; // address space; 0: no limit (a sanitizer build needs that)
    int cpuSeconds = 0;     // processor time; 0: no limit
    qint64 fileBytes = -1;  // largest file the child may write; -1: no limit
    bool ownGroup = false;  // the child leads a process group, so its own children end with it
};

// Sets the limits on `process` for its next start.
void setChildLimits(QProcess &process, const ChildLimits &limits);

// Ends the child (and its group, when it leads one) at once.
void killChild(QProcess &process, bool group);

// Keeps the first `capacity` bytes written to it and counts the rest.
class BoundedLog
{
public:
    explicit BoundedLog(qsizetype capacity = 64 * 1024) : m_capacity(capacity) {}
    void append(const QByteArray &bytes);
    QByteArray text() const;
    qint64 dropped() const { return m_dropped; }
    bool contains(const char *needle) const { return m_kept.contains(needle); }

private:
    qsizetype m_capacity;
    QByteArray m_kept;
    qint64 m_dropped = 0;
};

// "signal 11 (Segmentation fault)" for a child that a signal ended.
QString signalText(int signal);

} // namespace accessdb
