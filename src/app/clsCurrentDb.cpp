#include "clsCurrentDb.h"

#include "access/AccessFormat.h"
#include "app/AccessStartup.h"
#include "app/CityDatabase.h"
#include "app/LocateDatabase.h"
#include "app/ServerLogin.h"
#include "app/StartOptions.h"
#include "app/modIni.h"
#include "db/Connection.h"
#include "platform/ProgramEnd.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

namespace {
const QString kConnectionName = QStringLiteral("CurrentDb");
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
} // namespace

clsCurrentDb::clsCurrentDb(QSqlDatabase db) : m_db(std::move(db)) {}

clsCurrentDb::~clsCurrentDb()
{
    m_db = QSqlDatabase();
    db::closeConnection(kConnectionName);
}

std::unique_ptr<clsCurrentDb> clsCurrentDb::create()
{
    if (const auto server = app::configuredServer()) {
        // The server's settings stay as they are whatever happens: a
        // message has told the user what to mend.
        g_connString = app::buildServerConnString(server->server, server->user);
        QSqlDatabase db;
        switch (app::openServerLogin(g_connString, kConnectionName, &db)) {
        case app::ServerLogin::Opened:
            return std::unique_ptr<clsCurrentDb>(new clsCurrentDb(db));
        case app::ServerLogin::Cancelled:
            platform::endProgram(0);
            return nullptr;
        case app::ServerLogin::Failed:
            platform::endProgram(1);
            return nullptr;
        }
    }
    const QString path = LocateDatabase();
    if (path.isEmpty())
        return nullptr; // the user gave up; the program is ending
    // A file in the old Access format is offered for conversion; when the user
    // declines it fails to open below, as any file that is no city database.
    app::offerAccessConversion(path);
    g_connString = app::buildConnString(path);
    QSqlDatabase db;
    QString why;
    if (!db::openCityDatabase(app::dataSourceOf(g_connString), kConnectionName, &db, &why)) {
        if (app::startOptions().databaseFile.isEmpty()) {
            takeFailurePath(why);
            return nullptr;
        }
        // The clerk chose this file (in a file manager, by a drop, on the
        // command line): say why it does not open, unless the conversion
        // question was the answer; the settings have no part in it.
        if (accessdb::readHeader(path).format == accessdb::Format::NotAccess)
            platform::reportFailure(QCoreApplication::translate("clsCurrentDb", "数据库文件“%1”打不开, 程序将退出: ")
                                        .arg(QDir::toNativeSeparators(path)),
                                    why);
        platform::endProgram(1);
        return nullptr;
    }
    return std::unique_ptr<clsCurrentDb>(new clsCurrentDb(db));
}

QString clsCurrentDb::describe(const QSqlError &error) const
{
    return db::describeFailure(m_db, error);
}

const data::SqlDialect &clsCurrentDb::dialect() const
{
    return db::dialectOf(m_db);
}

bool clsCurrentDb::fail(const QSqlError &error)
{
    m_error = describe(error);
    return false;
}

std::unique_ptr<Recordset> clsCurrentDb::OpenRecordset(const QString &strSql, int, int, const QVariantList &params)
{
    QString sql = app::trimBlanks(strSql);
    sql.remove(QLatin1Char(';'));
    auto rs = std::make_unique<Recordset>(m_db);
    m_error.clear();
    if (!rs->open(sql, params))
        m_error = rs->lastError();
    return rs;
}

bool clsCurrentDb::ExeSql(const QString &strV, const QVariantList &params)
{
    m_error.clear();
    QSqlQuery q(m_db);
    if (!q.prepare(strV))
        return fail(q.lastError());
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec())
        return fail(q.lastError());
    return true;
}

bool clsCurrentDb::beginTransaction()
{
    QSqlError error;
    return db::beginWriteTransaction(m_db, &error) || fail(error);
}

bool clsCurrentDb::commit()
{
    return m_db.commit() || fail(m_db.lastError());
}

bool clsCurrentDb::rollback()
{
    return m_db.rollback() || fail(m_db.lastError());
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
