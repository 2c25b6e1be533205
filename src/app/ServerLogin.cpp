#include "ServerLogin.h"

#include "app/CityDatabase.h"
#include "app/LocateDatabase.h"
#include "app/StartOptions.h"
#include "app/modIni.h"
#include "db/Database.h"
#include "data/ServerAddress.h"
#include "platform/ProgramEnd.h"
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

std::optional<db::Target> serverTarget(const QString &connString, QWidget *owner)
{
    const auto address = data::parseServerAddress(serverOf(connString));
    if (!address) {
        platform::reportFailure(QStringLiteral("设置 SqlServer 应写成 主机[:端口]/数据库名, 程序将退出: "),
                                serverOf(connString), owner);
        platform::endProgram(1);
        return std::nullopt;
    }
    db::Target target;
    target.server = *address;
    target.user = userOf(connString);
    target.password = typedPasswords().value(connString);
    return target;
}

QString askServerPassword(const db::Target &target, QWidget *owner)
{
    return platform::PasswordBox(
        QStringLiteral("数据库服务器 %1 要求用户 %2 的密码:").arg(target.server->text(), shownUser(target.user)), owner);
}

QString serverRefusal(const db::Target &target, const db::Opened &opened)
{
    const QString server = target.server ? target.server->text() : QString();
    if (opened.outcome == db::Opened::Outcome::NotACityDatabase)
        return QStringLiteral("数据库服务器 %1 上没有城市数据库, 请先用 cityinfo-initdb --server 建立, 程序将退出: ")
            .arg(server);
    switch (opened.answer) {
    case db::ServerAnswer::Accepting:
        return QStringLiteral("数据库服务器 %1 拒绝了用户 %2 的登录 (用户名、密码或数据库名不对, 或者没有权限), "
                              "程序将退出: ")
            .arg(server, shownUser(target.user));
    case db::ServerAnswer::Rejecting:
        return QStringLiteral("数据库服务器 %1 现在不接受连接, 程序将退出: ").arg(server);
    case db::ServerAnswer::NoAnswer:
        break;
    }
    return QStringLiteral("无法连接数据库服务器 %1, 请检查服务器地址和网络, 程序将退出: ").arg(server);
}

void keepServerPassword(const QString &connString, const QString &password)
{
    if (!password.isEmpty())
        typedPasswords().insert(connString, password);
}

void forgetServerPasswords()
{
    typedPasswords().clear();
}

} // namespace app
