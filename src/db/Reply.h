#pragma once
// The answer to something asked of the database that takes its turn on the
// database's thread: finished() comes once, on the asker's thread, when it
// is known how it ended. A reply is shared by whoever wants to know; the
// one that asked keeps it until it has finished.

#include <QObject>
#include <QString>
#include <memory>

namespace db {

class Reply : public QObject
{
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    bool ok() const { return m_ok; }
    // Why it did not happen, as the user is told it.
    const QString &error() const { return m_error; }
    // What refused it, in the asker's own terms (0: nothing did).
    int refusal() const { return m_refusal; }

    // Ends the reply; only the first call counts.
    void finish(bool ok, const QString &error = {}, int refusal = 0)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_ok = ok;
        m_error = error;
        m_refusal = refusal;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
    bool m_ok = false;
    QString m_error;
    int m_refusal = 0;
};

using ReplyPtr = std::shared_ptr<Reply>;

} // namespace db
