#include "CityDatabase.h"

#include "data/Schema.h"

#include <QFileInfo>
#include <QSqlError>
#include <QUrl>

namespace app {
namespace {
const QString kPrefix = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source='");
const QString kSuffix = QStringLiteral("';Persist Security Info=False;Mode=Share Deny None;");
constexpr int kBusyTimeoutMs = 5000; // another program may be writing the shared file
} // namespace

QString buildConnString(const QString &databasePath)
{
    QString path = databasePath;
    path.replace(QLatin1Char('\''), QStringLiteral("''"));
    return kPrefix + path + kSuffix;
}

QString dataSourceOf(const QString &connString)
{
    static const QString key = QStringLiteral("Data Source='");
    const qsizetype start = connString.indexOf(key, 0, Qt::CaseInsensitive);
    if (start < 0)
        return {};
    QString path;
    for (qsizetype i = start + key.size(); i < connString.size(); ++i) {
        const QChar ch = connString.at(i);
        if (ch == QLatin1Char('\'')) {
            if (i + 1 < connString.size() && connString.at(i + 1) == QLatin1Char('\'')) {
                path += ch;
                ++i;
                continue;
            }
            return path;
        }
        path += ch;
    }
    return {};
}

bool openCityDatabase(const QString &path, const QString &connectionName, QSqlDatabase *db, QString *error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("%1: no such file").arg(path);
        return false;
    }
    // mode=rw opens the file read-write and never creates it.
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded()) +
                        QStringLiteral("?mode=rw");
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    c.setDatabaseName(uri);
    c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    QStringList missing;
    QString why;
    if (!c.open()) {
        why = c.lastError().text();
    } else if (!data::findMissingTables(c, &missing, &why)) {
        why = QStringLiteral("not a city database (%1)").arg(why);
    } else if (!missing.isEmpty()) {
        why = QStringLiteral("not a city database, tables missing: %1").arg(missing.join(QStringLiteral(", ")));
    }
    if (!why.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        return false;
    }
    *db = c;
    return true;
}

void closeCityDatabase(const QString &connectionName)
{
    {
        QSqlDatabase c = QSqlDatabase::database(connectionName, false);
        if (c.isValid())
            c.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace app
