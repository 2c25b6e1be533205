#include "clsCurrentDb.h"

#include "access/AccessFormat.h"
#include "app/AccessStartup.h"
#include "app/CityDatabase.h"
#include "app/LocateDatabase.h"
#include "app/ServerLogin.h"
#include "app/StartOptions.h"
#include "app/frmLogo.h"
#include "app/modIni.h"
#include "db/Database.h"
#include "db/Session.h"
#include "platform/ProgramEnd.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <optional>

namespace {
QString g_connString;
std::unique_ptr<clsCurrentDb> g_currentDb;
bool g_failed = false;

void takeFailurePath(const QString &why)
{
    std::fprintf(stderr, "cityinfo: cannot open the database: %s\n", qPrintable(why));
    modIni::WriteIniValue(QStringLiteral("SqlUser"), QString());
    modIni::WriteIniValue(QStringLiteral("SqlPSW"), QString());
    modIni::WriteIniValue(QStringLiteral("SqlServer"), QString());
    platform::endProgram(1);
}

// What the program opens: the server the settings name, or else the file
// LocateDatabase finds (a file in the old Access format offered for
// conversion first; declined, it fails to open as any file that is no city
// database). Nullopt when the program is ending.
std::optional<db::Target> locateTarget(QWidget *owner)
{
    if (const auto server = app::configuredServer()) {
        g_connString = app::buildServerConnString(server->server, server->user);
        return app::serverTarget(g_connString, owner);
    }
    const QString path = LocateDatabase();
    if (path.isEmpty())
        return std::nullopt; // the user gave up; the program is ending
    app::offerAccessConversion(path);
    g_connString = app::buildConnString(path);
    db::Target target;
    target.path = app::dataSourceOf(g_connString);
    return target;
}

// What an opening that did not open means for the program: Retry when it
// is to be tried again (with the password now typed). `refusals` counts
// the passwords the server refused so far.
enum class Next { Retry, Ended };

Next afterRefusal(db::Target &target, const db::Opened &opened, int *refusals, QWidget *owner)
{
    if (target.server) {
        if (opened.outcome == db::Opened::Outcome::WrongPassword) {
            if (opened.cause == db::Refusal::WrongPassword)
                ++*refusals;
            const QString password = app::askPasswordAgain(target, opened, *refusals, owner);
            if (password.isEmpty())
                return Next::Ended;
            target.password = password;
            return Next::Retry;
        }
        // The server's settings stay as they are: a message has told the
        // user what to mend.
        platform::reportFailure(app::serverRefusal(target, opened), opened.why, owner);
        platform::endProgram(1);
        return Next::Ended;
    }
    if (app::startOptions().databaseFile.isEmpty()) {
        takeFailurePath(opened.why);
        return Next::Ended;
    }
    // The clerk chose this file (in a file manager, by a drop, on the
    // command line): say why it does not open, unless the conversion
    // question was the answer; the settings have no part in it.
    if (accessdb::readHeader(target.path).format == accessdb::Format::NotAccess)
        platform::reportFailure(QCoreApplication::translate("clsCurrentDb", "数据库文件“%1”打不开, 程序将退出: ")
                                    .arg(QDir::toNativeSeparators(target.path)),
                                opened.why, owner);
    platform::endProgram(1);
    return Next::Ended;
}

// The file held by another program past the wait: the user says whether
// to wait again.
bool waitAgain(QWidget *owner)
{
    return platform::ChoiceBox(QStringLiteral("数据库文件正被其他用户锁定, 等待了%1秒仍未释放。\n要再等待吗?")
                                   .arg(db::Database::kWaitLimitMs / 1000),
                               platform::vbExclamation, {QStringLiteral("重试(&R)"), QStringLiteral("退出(&Q)")}, 0, 1,
                               owner) == 0;
}

// The start's opening: tried again after a lock the user waits for, or a
// password asked for; ends with the program's connection or its end.
class Opening : public QObject
{
public:
    Opening(QWidget *splash, db::Target target, std::function<void(bool)> ready)
        : m_splash(splash), m_target(std::move(target)), m_ready(std::move(ready)),
          m_database(std::make_unique<db::Database>())
    {
        connect(m_database.get(), &db::Database::waitingChanged, this, [this](int seconds) {
            if (auto *logo = qobject_cast<frmLogo *>(m_splash.data()))
                logo->showWait(seconds > 0 ? QStringLiteral("等待其他用户释放数据库… %1 秒").arg(seconds) : QString());
        });
    }

    void start()
    {
        m_database->open(m_target, this, [this](const db::Opened &opened) { answered(opened); });
    }

private:
    void answered(const db::Opened &opened)
    {
        if (auto *logo = qobject_cast<frmLogo *>(m_splash.data()))
            logo->showWait(QString());
        if (opened.ok()) {
            if (m_target.server)
                app::keepServerPassword(g_connString, m_target.password);
            g_currentDb.reset(new clsCurrentDb(std::move(m_database)));
            finish(true);
            return;
        }
        if (opened.outcome == db::Opened::Outcome::Locked) {
            std::fprintf(stderr, "cityinfo: %s\n", qPrintable(opened.why));
            if (waitAgain(m_splash)) {
                start();
                return;
            }
            platform::endProgram(0);
            finish(false);
            return;
        }
        if (afterRefusal(m_target, opened, &m_refusals, m_splash) == Next::Retry) {
            start();
            return;
        }
        finish(false);
    }

    void finish(bool open)
    {
        g_failed = !open;
        const auto ready = std::move(m_ready);
        deleteLater();
        if (ready)
            ready(open);
    }

    QPointer<QWidget> m_splash;
    db::Target m_target;
    int m_refusals = 0;
    std::function<void(bool)> m_ready;
    std::unique_ptr<db::Database> m_database;
};

} // namespace

clsCurrentDb::clsCurrentDb(std::unique_ptr<db::Database> database) : m_database(std::move(database)) {}

clsCurrentDb::~clsCurrentDb() = default;

std::unique_ptr<clsCurrentDb> clsCurrentDb::create()
{
    std::optional<db::Target> target = locateTarget(nullptr);
    if (!target)
        return nullptr;
    auto database = std::make_unique<db::Database>();
    int refusals = 0;
    for (;;) {
        db::Opened opened;
        QObject answers;
        database->open(*target, &answers, [&opened](const db::Opened &o) { opened = o; });
        // Made on first use outside the start (tests, tools): the opening
        // is waited for here.
        database->finishAll();
        if (opened.ok()) {
            if (target->server)
                app::keepServerPassword(g_connString, target->password);
            return std::unique_ptr<clsCurrentDb>(new clsCurrentDb(std::move(database)));
        }
        if (opened.outcome == db::Opened::Outcome::Locked) {
            std::fprintf(stderr, "cityinfo: %s\n", qPrintable(opened.why));
            if (waitAgain(nullptr))
                continue;
            platform::endProgram(0);
            return nullptr;
        }
        if (afterRefusal(*target, opened, &refusals, nullptr) == Next::Ended)
            return nullptr;
    }
}

const data::SqlDialect &clsCurrentDb::dialect() const
{
    return m_database->dialect();
}

bool clsCurrentDb::fail(const QString &why)
{
    m_error = why;
    return false;
}

QSqlDatabase clsCurrentDb::jobConnection()
{
    db::Session *s = db::Session::current();
    return s ? s->connection() : QSqlDatabase();
}

std::unique_ptr<Recordset> clsCurrentDb::OpenRecordset(const QString &strSql, int, int, const QVariantList &params)
{
    QString sql = app::trimBlanks(strSql);
    sql.remove(QLatin1Char(';'));
    auto rs = std::make_unique<Recordset>(jobConnection());
    m_error.clear();
    if (!db::Session::current())
        m_error = QStringLiteral("不在数据库的线程上");
    else if (!rs->open(sql, params))
        m_error = rs->lastError();
    return rs;
}

bool clsCurrentDb::ExeSql(const QString &strV, const QVariantList &params)
{
    m_error.clear();
    db::Session *s = db::Session::current();
    if (!s)
        return fail(QStringLiteral("不在数据库的线程上"));
    QSqlQuery q(s->connection());
    if (!q.prepare(strV)) {
        QString why;
        s->failed(q, &why);
        return fail(why);
    }
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        QString why;
        s->failed(q, &why);
        return fail(why);
    }
    return true;
}

clsCurrentDb *CurrentDb()
{
    if (!g_currentDb && !g_failed) {
        g_currentDb = clsCurrentDb::create();
        g_failed = !g_currentDb;
        // The connection belongs to the driver the application loaded: it is
        // closed while the application object still exists, however the
        // program leaves (a static closing it later finds the driver gone).
        static const bool closedWithApplication = [] {
            qAddPostRoutine(releaseCurrentDb);
            return true;
        }();
        Q_UNUSED(closedWithApplication);
    }
    return g_currentDb.get();
}

void releaseCurrentDb()
{
    g_currentDb.reset();
    g_failed = false;
}

const QString &ConnString()
{
    return g_connString;
}

void openProgramDatabase(QWidget *splash, std::function<void(bool)> ready)
{
    if (g_currentDb) {
        ready(true);
        return;
    }
    std::optional<db::Target> target = locateTarget(splash);
    if (!target) {
        ready(false);
        return;
    }
    static const bool closedWithApplication = [] {
        qAddPostRoutine(releaseCurrentDb);
        return true;
    }();
    Q_UNUSED(closedWithApplication);
    (new Opening(splash, std::move(*target), std::move(ready)))->start();
}
