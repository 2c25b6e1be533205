#include "ServerLink.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <cerrno>
#include <clocale>
#include <libpq-fe.h>
#include <utility>
#include <vector>

#if defined(Q_OS_WIN)
#include <winsock2.h>
#else
#include <locale.h>
#include <poll.h>
#endif

namespace db {
namespace {

const QString kServerDriver = QStringLiteral("QPSQL");

// A value as the client library reads it in a connection text: quoted,
// with its backslashes and apostrophes escaped.
QString quotedValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

bool verifies(const QString &sslMode)
{
    return sslMode.startsWith(QLatin1String("verify-"));
}

// The connection parameters besides the address and the login, as pairs.
using Params = std::vector<std::pair<QByteArray, QString>>;

Params optionParams(const Target &target)
{
    Params p{
        {"connect_timeout", QString::number(kConnectTimeoutSeconds)},
        {"application_name", QStringLiteral("cityinfo")},
        {"keepalives", QStringLiteral("1")},
        {"keepalives_idle", QStringLiteral("5")},
        {"keepalives_interval", QStringLiteral("2")},
        {"keepalives_count", QStringLiteral("3")},
    };
    // Client libraries before 12 do not know it, and refuse an unknown key.
    if (PQlibVersion() >= 120000)
        p.emplace_back("tcp_user_timeout", QString::number(10000));
    if (!target.sslMode.isEmpty())
        p.emplace_back("sslmode", target.sslMode);
    if (!target.sslRootCert.isEmpty())
        p.emplace_back("sslrootcert", target.sslRootCert);
    return p;
}

// What the client library said when it was asked to connect.
struct Probe
{
    bool ok = false;
    bool timedOut = false;
    bool needsPassword = false;
    QString sqlState; // of an error the server sent; empty for the client library's own
    QString text;     // as the user is shown it
};

// The server's code in a message of the verbose kind ("FATAL:  28P01: …"):
// five digits and capitals, at least one a digit.
const QRegularExpression &codeInMessage()
{
    static const QRegularExpression code(QStringLiteral(":  ((?=[0-9A-Z]{0,4}[0-9])[0-9A-Z]{5}): "));
    return code;
}

// The message as the default verbosity writes it: without the code and
// the server's source location.
QString plainMessage(QString text)
{
    text.replace(codeInMessage(), QStringLiteral(":  "));
    static const QRegularExpression location(QStringLiteral("^LOCATION:[^\n]*\n?"),
                                             QRegularExpression::MultilineOption);
    text.remove(location);
    return text.trimmed();
}

// Waits until the socket is ready as the connection asks; false when the
// time is up first.
bool waitForSocket(PGconn *c, bool forReading, const QDeadlineTimer &deadline)
{
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
#if defined(Q_OS_WIN)
        WSAPOLLFD p{SOCKET(PQsocket(c)), SHORT(forReading ? POLLRDNORM : POLLWRNORM), 0};
        const int r = WSAPoll(&p, 1, int(left));
#else
        pollfd p{PQsocket(c), short(forReading ? POLLIN : POLLOUT), 0};
        const int r = poll(&p, 1, int(left));
#endif
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return true; // the next step of the connection finds the fault
    }
}

// Asks the server for a connection with these parameters and lets it go
// again: the verbose messages carry the server's code.
Probe probe(const Params &params)
{
    std::vector<QByteArray> values;
    std::vector<const char *> keys;
    std::vector<const char *> valuePointers;
    for (const auto &[key, value] : params)
        values.push_back(value.toLocal8Bit()); // as Qt's driver passes its connection text
    for (size_t i = 0; i < params.size(); ++i) {
        keys.push_back(params[i].first.constData());
        valuePointers.push_back(values[i].constData());
    }
    keys.push_back(nullptr);
    valuePointers.push_back(nullptr);

    Probe p;
    PGconn *c = PQconnectStartParams(keys.data(), valuePointers.data(), 0);
    if (!c) {
        p.text = QStringLiteral("out of memory");
        return p;
    }
    PQsetErrorVerbosity(c, PQERRORS_VERBOSE);
    const QDeadlineTimer deadline(kConnectTimeoutSeconds * 1000);
    PostgresPollingStatusType state = PQstatus(c) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        if (!waitForSocket(c, state == PGRES_POLLING_READING, deadline)) {
            p.timedOut = true;
            p.text = QStringLiteral("no answer within %1 s").arg(kConnectTimeoutSeconds);
            PQfinish(c);
            return p;
        }
        state = PQconnectPoll(c);
    }
    p.ok = state == PGRES_POLLING_OK;
    if (!p.ok) {
        const QString verbose = QString::fromLocal8Bit(PQerrorMessage(c));
        const QRegularExpressionMatch code = codeInMessage().match(verbose);
        if (code.hasMatch())
            p.sqlState = code.captured(1);
        p.text = plainMessage(verbose);
        p.needsPassword = PQconnectionNeedsPassword(c) != 0;
    }
    PQfinish(c);
    return p;
}

Refusal causeOf(const Probe &p)
{
    if (p.timedOut)
        return Refusal::NoAnswer;
    if (p.needsPassword)
        return Refusal::NoPassword;
    if (p.sqlState == QLatin1String("28P01"))
        return Refusal::WrongPassword;
    if (p.sqlState == QLatin1String("3D000"))
        return Refusal::NoDatabase;
    if (p.sqlState == QLatin1String("57P03") || p.sqlState == QLatin1String("53300"))
        return Refusal::NotAccepting;
    if (!p.sqlState.isEmpty())
        return Refusal::Login;
    // The client library's own refusals have no code; its words are the
    // untranslated ones on the database's thread (useUntranslatedMessages).
    if (p.text.contains(QLatin1String("certificate verify failed")))
        return Refusal::Unverified;
    if (p.text.contains(QLatin1String("does not match host name")))
        return Refusal::WrongName;
    if (p.text.contains(QLatin1String("root certificate file")))
        return Refusal::NoAuthority;
    if (p.text.contains(QLatin1String("does not support SSL")))
        return Refusal::NoTls;
    return Refusal::NoAnswer;
}

Opened refused(Refusal cause, const QString &why)
{
    Opened o;
    o.outcome = cause == Refusal::NoPassword || cause == Refusal::WrongPassword ? Opened::Outcome::WrongPassword
                                                                               : Opened::Outcome::Refused;
    o.cause = cause;
    o.why = why;
    return o;
}

PGconn *pgConnection(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // The driver names the client library's type by its struct.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

} // namespace

const QStringList &sslModes()
{
    static const QStringList modes{QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require"),
                                   QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

bool serverConnectOptions(const Target &target, QString *options, QString *why)
{
    if (!target.sslMode.isEmpty() && !sslModes().contains(target.sslMode)) {
        *why = QStringLiteral("SqlSslMode=%1: not one of %2").arg(target.sslMode, sslModes().join(QStringLiteral(", ")));
        return false;
    }
    QStringList pairs;
    for (const auto &[key, value] : optionParams(target)) {
        if (value.contains(QLatin1Char(';'))) {
            *why = QStringLiteral("%1=%2: a \";\" cannot be passed to the client library").arg(QString::fromLatin1(key), value);
            return false;
        }
        pairs << QString::fromLatin1(key) + QLatin1Char('=') + quotedValue(value);
    }
    *options = pairs.join(QLatin1Char(';'));
    return true;
}

Opened openServer(const Target &target, const QString &connectionName, QSqlDatabase *db)
{
    QString options;
    QString why;
    if (!serverConnectOptions(target, &options, &why))
        return refused(Refusal::Setting, why);
    // The client library would say so too, in words: this way it is said
    // before anything is sent.
    if (verifies(target.sslMode) && !target.sslRootCert.isEmpty() && !QFileInfo(target.sslRootCert).isReadable())
        return refused(Refusal::NoAuthority, QStringLiteral("root certificate file \"%1\" cannot be read").arg(target.sslRootCert));

    const data::ServerAddress &a = *target.server;
    Params params{{"host", a.host}, {"dbname", a.database}};
    if (a.port >= 0)
        params.emplace_back("port", QString::number(a.port));
    if (!target.user.isEmpty())
        params.emplace_back("user", target.user);
    if (!target.password.isEmpty())
        params.emplace_back("password", target.password);
    const Params rest = optionParams(target);
    params.insert(params.end(), rest.begin(), rest.end());
    const Probe asked = probe(params);
    if (!asked.ok)
        return refused(causeOf(asked), asked.text);

    QSqlDatabase c = QSqlDatabase::addDatabase(kServerDriver, connectionName);
    c.setHostName(a.host);
    c.setPort(a.port);
    c.setDatabaseName(a.database);
    c.setUserName(target.user);
    c.setPassword(target.password);
    c.setConnectOptions(options);
    if (!c.open()) {
        // Gone between the two: as if it had not answered.
        const QString text = c.lastError().text();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        return refused(Refusal::NoAnswer, text);
    }
    *db = c;
    Opened o;
    o.outcome = Opened::Outcome::Open;
    return o;
}

bool prepareSession(QSqlDatabase &db, int limitMs, bool *writable, QSqlError *error)
{
    QSqlQuery q(db);
    const bool ok = q.exec(QStringLiteral("SET statement_timeout = %1").arg(limitMs)) &&
                    q.exec(QStringLiteral("SET lock_timeout = %1").arg(limitMs)) &&
                    q.exec(QStringLiteral("SELECT has_table_privilege('tblmap', 'INSERT') AND "
                                          "has_table_privilege('tblmap', 'UPDATE') AND "
                                          "has_table_privilege('tblmap', 'DELETE')")) &&
                    q.next();
    if (!ok) {
        *error = q.lastError();
        return false;
    }
    *writable = q.value(0).toBool();
    return true;
}

bool passOnAnnouncements(const QSqlDatabase &db)
{
    QSqlDriver *driver = db.driver();
    PGconn *connection = pgConnection(db);
    if (!connection)
        return false;
    // Reads what the socket holds, without waiting; a closed or dead
    // connection fails here and is marked so.
    if (PQconsumeInput(connection) == 0 || PQstatus(connection) != CONNECTION_OK)
        return false;
    const QStringList subscribed = driver->subscribedToNotifications();
    while (PGnotify *n = PQnotifies(connection)) {
        const QString name = QString::fromUtf8(n->relname);
        const auto source = n->be_pid == PQbackendPID(connection) ? QSqlDriver::SelfSource : QSqlDriver::OtherSource;
        const QString payload = QString::fromUtf8(n->extra);
        PQfreemem(n);
        if (subscribed.contains(name))
            Q_EMIT driver->notification(name, source, payload);
    }
    return true;
}

QString connectionMessage(const QSqlDatabase &db)
{
    PGconn *c = pgConnection(db);
    return c ? QString::fromLocal8Bit(PQerrorMessage(c)).trimmed() : QString();
}

int serverSocket(const QSqlDatabase &db)
{
    PGconn *c = pgConnection(db);
    return c ? PQsocket(c) : -1;
}

void useUntranslatedMessages()
{
#if !defined(Q_OS_WIN)
    // One locale for every database thread: the global one with untranslated messages.
    static const locale_t untranslated = newlocale(LC_MESSAGES_MASK, "C", duplocale(LC_GLOBAL_LOCALE));
    if (untranslated)
        uselocale(untranslated);
#endif
}

} // namespace db
