/*
 * Converts a server address between its text and its parts, parsing from the right so that a
 * socket folder may contain slashes: /run/pg:5433/city gives host /run/pg, port 5433 and database
 * city.
 */
#include "ServerAddress.h"

namespace data {

QString ServerAddress::text() const
{
    QString t = host;
    if (port >= 0)
        t += QLatin1Char(':') + QString::number(port);
    return t + QLatin1Char('/') + database;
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
        // Unusable digits become 0, which the range test refuses; the length limit keeps toInt
        // from overflowing.
        const int port = ok && digits.size() <= 5 ? digits.toInt() : 0;
        if (port < 1 || port > 65535)
            return std::nullopt;
        a.port = port;
        a.host.truncate(colon);
    }
    // Refuses :5432/city, whose host is empty, and //city, whose host is a bare slash.
    if (a.host.isEmpty() || a.host == QStringLiteral("/"))
        return std::nullopt;
    return a;
}

} // namespace data
