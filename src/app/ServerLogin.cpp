/*
 * Decides which database server to use and handles the login dialogue, from the settings to the
 * words for a refusal. configuredServer() picks the server, and serverTarget() turns a connection
 * text into a db::Target with the TLS settings and the password kept under that same text. After a
 * refusal askPasswordAgain() either asks once more or ends the program with the message of
 * serverRefusal(). A password given to keepServerPassword() reaches later serverTarget() calls for
 * the same text until forgetServerPasswords() clears them all.
 */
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
    // For display only; the target's own user stays empty.
    return user.isEmpty() ? QStringLiteral("(本机登录名)") : user;
}

} // namespace

std::optional<ServerSettings> configuredServer()
{
    // The command line's choice comes before the settings: its server, or
    // its file in the place of any server.
    const StartOptions &named = startOptions();
    // When just a file is named, named.server is empty: the caller gets no server, and the
    // settings are not read.
    if (named.server || !named.databaseFile.isEmpty())
        return named.server;
    const QString server = trimBlanks(modIni::ReadIniValue(QStringLiteral("SqlServer")));
    // A setting made of spaces only is trimmed to nothing and counts as no server.
    if (server.isEmpty())
        return std::nullopt;
    return ServerSettings{server, trimBlanks(modIni::ReadIniValue(QStringLiteral("SqlUser")))};
}

std::optional<db::Target> serverTarget(const QString &connString, QWidget *owner)
{
    const auto address = data::parseServerAddress(serverOf(connString));
    // Callers must be ready for an empty result, which comes back after the program's end has been
    // requested.
    if (!address) {
        platform::reportFailure(QStringLiteral("设置 SqlServer 应写成 主机[:端口]/数据库名, 程序将退出: "),
                                serverOf(connString), owner);
        platform::endProgram(1);
        return std::nullopt;
    }
    db::Target target;
    target.server = *address;
    target.user = userOf(connString);
    // Empty when no password has been kept for exactly this connection text.
    target.password = typedPasswords().value(connString);
    target.sslMode = trimBlanks(modIni::ReadIniValue(QStringLiteral("SqlSslMode")));
    target.sslRootCert = trimBlanks(modIni::ReadIniValue(QStringLiteral("SqlSslRootCert")));
    return target;
}

QString askServerPassword(const db::Target &target, db::Refusal cause, QWidget *owner)
{
    // target.server must be set here, as serverTarget() leaves it; serverRefusal() does without
    // it.
    const QString asked =
        QStringLiteral("数据库服务器 %1 要求用户 %2 的密码:").arg(target.server->text(), shownUser(target.user));
    return platform::PasswordBox(cause == db::Refusal::WrongPassword ? QStringLiteral("密码不正确, 请重新输入。\n") + asked
                                                                     : asked,
                                 owner);
}

QString askPasswordAgain(const db::Target &target, const db::Opened &opened, int refusals, QWidget *owner)
{
    // refusals counts the logins refused so far: were the limit 3, then 0 to 2 would ask again and
    // 3 would end the program.
    if (refusals >= kPasswordTries) {
        platform::reportFailure(serverRefusal(target, opened), opened.why, owner);
        platform::endProgram(1);
        return {};
    }
    const QString password = askServerPassword(target, opened.cause, owner);
    // An empty answer means giving up, which ends with code 0 rather than the 1 used after too
    // many refusals. The caller gets an empty password either way.
    if (password.isEmpty())
        platform::endProgram(0);
    return password;
}

QString serverRefusal(const db::Target &target, const db::Opened &opened)
{
    using db::Refusal;
    const QString server = target.server ? target.server->text() : QString();
    const QString ends = QStringLiteral(", 程序将退出。\n");
    // Looked at before the cause, since this outcome has its own message whatever the cause says.
    if (opened.outcome == db::Opened::Outcome::NotACityDatabase)
        return QStringLiteral("数据库服务器 %1 上没有城市数据库, 请先用 cityinfo-initdb --server 建立").arg(server) + ends;
    switch (opened.cause) {
    case Refusal::NoDatabase:
        return QStringLiteral("数据库服务器 %1 上没有数据库 %2, 请先用 cityinfo-initdb --server 建立")
                   .arg(server, target.server ? target.server->database : QString()) +
               ends;
    case Refusal::WrongPassword:
    case Refusal::NoPassword:
        return QStringLiteral("数据库服务器 %1 拒绝了用户 %2 的登录: 密码不正确, 已经试过 %3 次")
                   .arg(server, shownUser(target.user))
                   .arg(kPasswordTries) +
               ends;
    case Refusal::Login:
        return QStringLiteral("数据库服务器 %1 拒绝了用户 %2 的登录 (没有权限, 或者不允许从这台计算机登录)")
                   .arg(server, shownUser(target.user)) +
               ends;
    case Refusal::NotAccepting:
        return QStringLiteral("数据库服务器 %1 现在不接受连接").arg(server) + ends;
    case Refusal::Unverified:
        return QStringLiteral("数据库服务器 %1 的证书无法验证 (它不是由 SqlSslRootCert 中的证书机构签发的)").arg(server) +
               ends;
    case Refusal::WrongName:
        return QStringLiteral("数据库服务器 %1 的服务器名称与证书不符").arg(server) + ends;
    case Refusal::NoAuthority:
        return QStringLiteral("数据库服务器 %1 的证书无法验证: 找不到证书机构的文件 (设置 SqlSslRootCert)").arg(server) +
               ends;
    case Refusal::NoTls:
        return QStringLiteral("数据库服务器 %1 不提供加密连接 (TLS), 而设置 SqlSslMode 要求加密").arg(server) + ends;
    case Refusal::Setting:
        return QStringLiteral("设置 SqlSslMode 或 SqlSslRootCert 写得不对") + ends;
    case Refusal::NoAnswer:
    case Refusal::None:
        // Neither cause tells more than that no connection came about, so both get the general
        // advice below.
        break;
    }
    return QStringLiteral("无法连接数据库服务器 %1, 请检查服务器地址和网络").arg(server) + ends;
}

void keepServerPassword(const QString &connString, const QString &password)
{
    // An empty password is not stored, so it cannot replace one kept earlier; any other replaces
    // it.
    if (!password.isEmpty())
        typedPasswords().insert(connString, password);
}

void forgetServerPasswords()
{
    typedPasswords().clear();
}

} // namespace app
