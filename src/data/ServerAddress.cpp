#include "ServerAddress.h"

namespace data {

QString ServerAddress::text() const
{
    QString t = host;
    if (port >= 0)
        t += QLatin1Char(':') + QString::number(port);
    return t + QLatin1Char('/') + database;
}

void ServerAddress::applyTo(QSqlDatabase &db) const
{
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
}

std::optional<ServerAddress> parseServerAddress(const QString &text)
{
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == text.size() - 1)
        return std::nullopt;
    ServerAddress a;
    a.database = text.mid(slash + 1);
    a.host = text.left(slash);
    const qsizetype colon = a.host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString digits = a.host.mid(colon + 1);
        bool ok = !digits.isEmpty();
        for (const QChar ch : digits)
            ok = ok && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        const int port = ok && digits.size() <= 5 ? digits.toInt() : 0;
        if (port < 1 || port > 65535)
            return std::nullopt;
        a.port = port;
        a.host.truncate(colon);
    }
    if (a.host.isEmpty() || a.host == QStringLiteral("/"))
        return std::nullopt;
    return a;
}

bool openServerConnection(const ServerAddress &address, const QString &user, const QString &password,
                          const QString &connectionName, QSqlDatabase *db, QSqlError *error)
{
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    address.applyTo(c);
    c.setUserName(user);
    c.setPassword(password);
    // A server that does not answer is given up after a while, not after
    // the network's own timeout of minutes.
    c.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=cityinfo"));
    if (c.open()) {
        *db = c;
        return true;
    }
    *error = c.lastError();
    c = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    return false;
}

} // namespace data
