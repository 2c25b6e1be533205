#include "ServerLogin.h"

#include "app/CityDatabase.h"
#include "app/LocateDatabase.h"
#include "app/StartOptions.h"
#include "app/modIni.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "data/ServerAddress.h"
#include "platform/Prompt.h"

#include <QHash>

namespace app {
namespace {

// The passwords typed in this run, by connection text; in memory only.
QHash<QString, QString> &typedPasswords()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

QString shownUser(const QString &user)
{
    return user.isEmpty() ? QStringLiteral("(本机登录名)") : user;
}

// What did not happen, in the user's words, by what the server answers.
QString whatFailed(const data::ServerAddress &a, const QString &user)
{
    switch (db::pingServer(a, user)) {
    case db::ServerAnswer::Accepting:
        return QStringLiteral("数据库服务器 %1 拒绝了用户 %2 的登录 (用户名、密码或数据库名不对, 或者没有权限), "
                              "程序将退出: ")
            .arg(a.text(), shownUser(user));
    case db::ServerAnswer::Rejecting:
        return QStringLiteral("数据库服务器 %1 现在不接受连接, 程序将退出: ").arg(a.text());
    default:
        return QStringLiteral("无法连接数据库服务器 %1, 请检查服务器地址和网络, 程序将退出: ").arg(a.text());
    }
}

// The connection, its password and the check that the database is one of
// the program's.
bool openChecked(const data::ServerAddress &a, const QString &user, const QString &password,
                 const QString &connectionName, QSqlDatabase *db, QString *what, QString *why)
{
    QSqlError error;
    if (!db::openServerConnection(a, user, password, connectionName, db, &error)) {
        *why = error.text();
        *what = whatFailed(a, user);
        return false;
    }
    QStringList missing;
    QString reason;
    if (db::findMissingTables(*db, &missing, &reason) && missing.isEmpty())
        return true;
    *what = QStringLiteral("数据库服务器 %1 上没有城市数据库, 请先用 cityinfo-initdb --server 建立, 程序将退出: ")
                .arg(a.text());
    *why = reason.isEmpty() ? QStringLiteral("tables missing: ") + missing.join(QStringLiteral(", ")) : reason;
    *db = QSqlDatabase();
    db::closeConnection(connectionName);
    return false;
}

} // namespace

std::optional<ServerSettings> configuredServer()
{
    // The command line's choice comes before the settings: its server, or
    // its file in the place of any server.
    const StartOptions &named = startOptions();
    if (named.server || !named.databaseFile.isEmpty())
        return named.server;
    const QString server = trimBlanks(modIni::ReadIniValue(QStringLiteral("SqlServer")));
    if (server.isEmpty())
        return std::nullopt;
    return ServerSettings{server, trimBlanks(modIni::ReadIniValue(QStringLiteral("SqlUser")))};
}

ServerLogin openServerLogin(const QString &connString, const QString &connectionName, QSqlDatabase *db,
                            QWidget *owner)
{
    const QString user = userOf(connString);
    const auto address = data::parseServerAddress(serverOf(connString));
    if (!address) {
        platform::reportFailure(QStringLiteral("设置 SqlServer 应写成 主机[:端口]/数据库名, 程序将退出: "),
                                serverOf(connString), owner);
        return ServerLogin::Failed;
    }
    QString password = typedPasswords().value(connString);
    QString what;
    QString why;
    if (openChecked(*address, user, password, connectionName, db, &what, &why))
        return ServerLogin::Opened;
    if (password.isEmpty() && db::serverWantsPassword(*address, user)) {
        password = platform::PasswordBox(
            QStringLiteral("数据库服务器 %1 要求用户 %2 的密码:").arg(address->text(), shownUser(user)), owner);
        if (password.isEmpty())
            return ServerLogin::Cancelled;
        if (openChecked(*address, user, password, connectionName, db, &what, &why)) {
            typedPasswords().insert(connString, password);
            return ServerLogin::Opened;
        }
    }
    platform::reportFailure(what, why, owner);
    return ServerLogin::Failed;
}

bool openServerDatabase(const QString &connString, const QString &connectionName, QSqlDatabase *db, QString *error)
{
    const auto address = data::parseServerAddress(serverOf(connString));
    if (!address) {
        *error = QStringLiteral("%1: not of the form HOST[:PORT]/DATABASE").arg(serverOf(connString));
        return false;
    }
    QString what;
    return openChecked(*address, userOf(connString), typedPasswords().value(connString), connectionName, db, &what,
                       error);
}

void forgetServerPasswords()
{
    typedPasswords().clear();
}

} // namespace app
