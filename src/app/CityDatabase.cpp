/*
 * Builds the two kinds of connection text and reads single values back out of them. The builders
 * double each apostrophe of a value, and connStringValue() undoes that, so a path or name comes
 * back as it went in. namesServer() tells the two kinds apart by how the text begins, and
 * dialectOf() rests on that answer.
 */
#include "CityDatabase.h"


namespace app {
namespace {
const QString kPrefix = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source='");
const QString kSuffix = QStringLiteral("';Persist Security Info=False;Mode=Share Deny None;");
const QString kServerProvider = QStringLiteral("Provider=PostgreSQL;");

// O'Brien becomes 'O''Brien'; connStringValue() turns it back into O'Brien.
QString quotedValue(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// The value of `key='...'` in a connection text, apostrophes undoubled;
// empty when the text has none.
QString connStringValue(const QString &connString, const QString &key)
{
    const QString opening = key + QStringLiteral("='");
    const qsizetype start = connString.indexOf(opening, 0, Qt::CaseInsensitive);
    if (start < 0)
        return {};
    QString value;
    for (qsizetype i = start + opening.size(); i < connString.size(); ++i) {
        const QChar ch = connString.at(i);
        if (ch == QLatin1Char('\'')) {
            // Two apostrophes in a row stand for one in the value, and the second is skipped; a
            // single one closes the value.
            if (i + 1 < connString.size() && connString.at(i + 1) == QLatin1Char('\'')) {
                value += ch;
                ++i;
                continue;
            }
            return value;
        }
        value += ch;
    }
    // The text ran out before a closing apostrophe, so the value counts as absent.
    return {};
}
} // namespace

QString buildConnString(const QString &databasePath)
{
    QString path = databasePath;
    path.replace(QLatin1Char('\''), QStringLiteral("''"));
    // The prefix ends with the opening apostrophe and the suffix begins with the closing one, so
    // the path is only doubled here, not quoted again.
    return kPrefix + path + kSuffix;
}

QString dataSourceOf(const QString &connString)
{
    return connStringValue(connString, QStringLiteral("Data Source"));
}

QString buildServerConnString(const QString &server, const QString &user)
{
    return kServerProvider + QStringLiteral("Server=") + quotedValue(server) + QStringLiteral(";User ID=") +
           quotedValue(user) + QLatin1Char(';');
}

bool namesServer(const QString &connString)
{
    return connString.startsWith(kServerProvider, Qt::CaseInsensitive);
}

const data::SqlDialect &dialectOf(const QString &connString)
{
    // Whatever does not begin with the server's provider, an empty text included, gets the file's
    // dialect.
    return namesServer(connString) ? data::SqlDialect::server() : data::SqlDialect::file();
}

QString serverOf(const QString &connString)
{
    return connStringValue(connString, QStringLiteral("Server"));
}

QString userOf(const QString &connString)
{
    return connStringValue(connString, QStringLiteral("User ID"));
}

} // namespace app
