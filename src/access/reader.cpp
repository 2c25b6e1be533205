// cityinfo-access-reader [--code-page CP] FILE: reads an Access-format file
// for its caller (ReaderProcess), which runs it in a process of its own with
// limits. Answers on standard output, takes requests on standard input
// (ReaderProtocol.h); what the library prints goes to standard error. Not a
// command for users: it is installed beside the programs that run it.

#include "access/AccessFile.h"
#include "access/ReaderProtocol.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using namespace accessdb;

// The answers' own channel: the library prints to standard output too, so
// that goes to the log and the answers go where standard output was.
FILE *g_answers = nullptr;

bool send(const QByteArray &payload)
{
    const QByteArray bytes = protocol::frame(payload);
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), g_answers) == size_t(bytes.size()) &&
           std::fflush(g_answers) == 0;
}

// A stream for a payload, in the protocol's version.
struct Writer : QDataStream
{
    explicit Writer(QByteArray *payload) : QDataStream(payload, QIODevice::WriteOnly) { setVersion(protocol::kStreamVersion); }
};

bool receive(QByteArray *payload)
{
    unsigned char head[4];
    if (std::fread(head, 1, 4, stdin) != 4)
        return false;
    const quint32 size = quint32(head[0]) | quint32(head[1]) << 8 | quint32(head[2]) << 16 | quint32(head[3]) << 24;
    if (size > 1024)
        return false;
    payload->resize(size);
    return std::fread(payload->data(), 1, size, stdin) == size;
}

bool refuse(Failure failure, const QString &why)
{
    QByteArray payload;
    Writer out(&payload);
    out << quint8(protocol::Reply::OpenFailed) << failureName(failure) << why;
    return send(payload);
}

// Rows go in batches: a few hundred rows, or what a quarter second brought.
class Batch
{
public:
    Batch() { m_clock.start(); }
    bool add(const Row &row, const QString &damage)
    {
        m_out << damage;
        for (const Value &v : row)
            protocol::writeValue(m_out, v);
        ++m_rows;
        if (m_rows >= 500 || m_payload.size() >= (1 << 20) || m_clock.elapsed() > 250)
            return flush();
        return true;
    }
    bool flush()
    {
        if (m_rows > 0) {
            QByteArray framed;
            Writer head(&framed);
            head << quint8(protocol::Reply::Rows) << quint32(m_rows);
            if (!send(framed + m_payload))
                return false;
        }
        m_payload.clear();
        m_out.device()->seek(0);
        m_rows = 0;
        m_clock.start();
        return true;
    }

private:
    QByteArray m_payload;
    Writer m_out{&m_payload};
    quint32 m_rows = 0;
    QElapsedTimer m_clock;
};

} // namespace

int main(int argc, char **argv)
{
    const int answers = ::dup(STDOUT_FILENO);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || !(g_answers = ::fdopen(answers, "wb")))
        return 1;
    QString codePage = QString::fromLatin1(kDefaultCodePage);
    QString path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--code-page") == 0 && i + 1 < argc)
            codePage = QString::fromLocal8Bit(argv[++i]);
        else
            path = QString::fromLocal8Bit(argv[i]);
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: cityinfo-access-reader [--code-page CP] FILE\n");
        return 2;
    }

    const Header header = readHeader(path);
    if (const QString why = refusalOf(header); !why.isEmpty())
        return refuse(header.format == Format::NotAccess ? Failure::NotAccess : Failure::Encrypted, why) ? 0 : 1;
    if (codecForCodePage(codePage).isEmpty())
        return refuse(Failure::CodePage, QStringLiteral("unknown code page \"%1\"").arg(codePage)) ? 0 : 1;
    OpenOptions options;
    options.codePage = codePage;
    QString error;
    const std::unique_ptr<AccessFile> file = AccessFile::open(path, options, &error);
    if (!file)
        return refuse(Failure::Damaged, error) ? 0 : 1;

    {
        QByteArray payload;
        Writer out(&payload);
        const QList<Table> tables = file->tables();
        out << quint8(protocol::Reply::Opened) << quint8(file->format()) << file->passwordSet() << quint32(tables.size());
        for (const Table &t : tables)
            protocol::writeTable(out, t);
        if (!send(payload))
            return 1;
    }
    QByteArray request;
    while (receive(&request)) {
        QDataStream in(request);
        in.setVersion(protocol::kStreamVersion);
        quint8 what = 0;
        qint32 table = -1;
        in >> what >> table;
        if (what != quint8(protocol::Request::ReadTable))
            break;
        Batch batch;
        bool sent = true;
        const bool ok = file->readRows(qsizetype(table), [&](const Row &row, const QString &damage) {
            sent = batch.add(row, damage);
            return sent;
        }, &error);
        if (!sent || !batch.flush())
            return 1;
        QByteArray payload;
        Writer out(&payload);
        out << quint8(protocol::Reply::TableEnd) << ok << (ok ? QString() : error);
        if (!send(payload))
            return 1;
    }
    return 0;
}
