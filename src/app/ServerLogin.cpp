#include "ServerLogin.h"

#include "app/CityDatabase.h"
#include "app/LocateDatabase.h"
#include "app/modIni.h"
#include "data/Schema.h"
#include "data/ServerAddress.h"
#include "platform/Prompt.h"

#include <QHash>
#include <libpq-fe.h>
#include <vector>

namespace app {
namespace {

// The passwords typed in this run, by connection text; in memory only.
QHash<QString, QString> &typedPasswords()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

// The server's client library asked directly, for what the Qt driver does
// not tell: whether the server wants a password that nobody gave, and
// whether the server answers at all. Its messages come in the desktop's
// language, so their words cannot tell that.
class ClientParams
{
public:
    ClientParams(const data::ServerAddress &a, const QString &user)
    {
        add("host", a.host);
        add("dbname", a.database);
        if (a.port >= 0)
            add("port", QString::number(a.port));
        if (!user.isEmpty())
            add("user", user);
        add("connect_timeout", QStringLiteral("10"));
    }
    const char *const *keys()
    {
        finish();
        return m_keys.data();
    }
    const char *const *values()
    {
        finish();
        return m_values.data();
    }

private:
    void add(const char *key, const QString &value)
    {
        m_storage.push_back(value.toLocal8Bit()); // as the Qt driver passes it
        m_names.push_back(key);
    }
    void finish()
    {
        m_keys.clear();
        m_values.clear();
        for (size_t i = 0; i < m_names.size(); ++i) {
            m_keys.push_back(m_names[i]);
            m_values.push_back(m_storage[i].constData());
        }
        m_keys.push_back(nullptr);
        m_values.push_back(nullptr);
    }
    std::vector<const char *> m_names;
    std::vector<QByteArray> m_storage;
    std::vector<const char *> m_keys;
    std::vector<const char *> m_values;
};

bool serverWantsPassword(const data::ServerAddress &a, const QString &user)
{
    ClientParams p(a, user);
    PGconn *c = PQconnectdbParams(p.keys(), p.values(), 0);
    const bool wants = c && PQstatus(c) == CONNECTION_BAD && PQconnectionNeedsPassword(c);
    PQfinish(c);
    return wants;
}

QString shownUser(const QString &user)
{
    return user.isEmpty() ? QStringLiteral("(本机登录名)") : user;
}

// What did not happen, in the user's words, by what the server answers.
QString whatFailed(const data::ServerAddress &a, const QString &user)
{
    ClientParams p(a, user);
    switch (PQpingParams(p.keys(), p.values(), 0)) {
    case PQPING_OK:
        return QStringLiteral("数据库服务器 %1 拒绝了用户 %2 的登录 (用户名、密码或数据库名不对, 或者没有权限), "
                              "程序将退出: ")
            .arg(a.text(), shownUser(user));
    case PQPING_REJECT:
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
    if (!data::openServerConnection(a, user, password, connectionName, db, &error)) {
        *why = error.text();
        *what = whatFailed(a, user);
        return false;
    }
    QStringList missing;
    QString reason;
    if (data::findMissingTables(*db, &missing, &reason) && missing.isEmpty())
        return true;
    *what = QStringLiteral("数据库服务器 %1 上没有城市数据库, 请先用 cityinfo-initdb --server 建立, 程序将退出: ")
                .arg(a.text());
    *why = reason.isEmpty() ? QStringLiteral("tables missing: ") + missing.join(QStringLiteral(", ")) : reason;
    *db = QSqlDatabase();
    closeCityDatabase(connectionName);
    return false;
}

} // namespace

std::optional<ServerSettings> configuredServer()
{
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
    if (password.isEmpty() && serverWantsPassword(*address, user)) {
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
