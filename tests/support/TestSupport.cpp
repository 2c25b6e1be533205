/*
 * Runs the registered test classes and gives them isolated surroundings: temporary folders,
 * overridden paths, a saved environment variable and a released database connection. Work on the
 * program's database is asynchronous, so settle() turns the event loop until nothing is pending,
 * and runOnDatabase() builds on it. query() and exec() instead open a short-lived SQLite
 * connection of their own, and LockHolder locks a file from a separate Python process.
 */
#include "TestSupport.h"

#include "app/clsCurrentDb.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "platform/AppInfo.h"
#include "platform/ProgramEnd.h"
#include "platform/Shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <vector>

namespace testsupport {

namespace {
std::vector<std::function<QObject *()>> &registered()
{
    // Registrars are static objects that run before main(), in no fixed order between sources. A
    // static inside the function is built on first use, so the list exists for whichever comes
    // first.
    static std::vector<std::function<QObject *()>> makers;
    return makers;
}
} // namespace

Registrar::Registrar(std::function<QObject *()> make)
{
    registered().push_back(std::move(make));
}

namespace {
// Whether the class has every test function named on the command line
// (plain arguments, "function" or "function:tag"); no names: it runs.
bool hasNamedFunctions(const QObject *test, int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith('-'))
            return true; // options and their values: leave the choice to QTest
        // "filter:quote" becomes "filter", which is then looked up as the method signature
        // "filter()".
        const QByteArray name = arg.left(arg.indexOf(':') < 0 ? arg.size() : arg.indexOf(':'));
        if (test->metaObject()->indexOfMethod(name + "()") < 0)
            return false;
    }
    return true;
}
} // namespace

// Returns the sum of the qExec() results, so 0 means no failure. A test object is created even
// when its class is then passed over, because the names are checked against its meta-object.
int Registrar::runAll(int argc, char **argv)
{
    int failed = 0;
    for (const auto &make : registered()) {
        std::unique_ptr<QObject> test(make());
        if (hasNamedFunctions(test.get(), argc, argv))
            failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed;
}

bool settle(db::Database *database, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // Quiet twice in a row: an answer may ask for more, or post what it
    // shows (a message) for the next turn of the loop.
    int quiet = 0;
    while (waited.elapsed() < timeoutMs) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if ((database ? database->pending() : db::Database::pendingEverywhere()) == 0) {
            // The third idle pass in a row ends the wait; a pass that finds work pending starts
            // the count again.
            if (++quiet >= 3)
                return true;
        } else {
            quiet = 0;
            // Gives the database's thread time to work instead of spinning, while events are still
            // handled.
            QTest::qWait(2);
        }
    }
    // At the timeout one idle look is enough, without the three passes.
    return (database ? database->pending() : db::Database::pendingEverywhere()) == 0;
}

bool settle(int timeoutMs)
{
    return settle(nullptr, timeoutMs);
}

db::Database *programDatabase()
{
    clsCurrentDb *program = CurrentDb();
    return program ? program->database() : nullptr;
}

void runOnDatabase(const std::function<void()> &work)
{
    db::Database *database = programDatabase();
    if (!database)
        return;
    // Set by the answer and not by the job, so true means that the round trip is complete.
    bool ran = false;
    QObject answers;
    database->run(&answers, [&work](db::Session &) { work(); }, [&ran] { ran = true; });
    settle(database);
    if (!ran)
        qWarning("a job of the test's did not come back");
}

void useOffscreenByDefault()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

ProgramRun::ProgramRun()
{
    releaseCurrentDb();
    platform::resetProgramEnd();
    // The observer holds a pointer to this object, which is why a run cannot be copied.
    platform::setEndObserver([this](int status) {
        ++m_endCount;
        m_endStatus = status;
    });
}

ProgramRun::~ProgramRun()
{
    releaseCurrentDb();
    platform::resetProgramEnd();
}

ProgramFolder::ProgramFolder()
{
    platform::setProgramFolderOverride(m_dir.path());
}

ProgramFolder::~ProgramFolder()
{
    // The base destructor releases the connection too, but it runs after m_dir has been removed.
    // The release here closes the database while its folder still exists.
    releaseCurrentDb();
    platform::setProgramFolderOverride({});
}

InstalledProgram::InstalledProgram()
{
    const QDir root(m_root.path());
    root.mkpath(QStringLiteral("prefix/bin"));
    const QString entry = QDir(binFolder()).filePath(QString::fromUtf8(platform::kDesktopEntryFromBinary));
    // Opening a file for writing does not create its folders.
    QDir().mkpath(QFileInfo(entry).path());
    writeAll(entry, QByteArray("[Desktop Entry]\n"));
    // qgetenv() gives an empty value both for an unset variable and for an empty one, so the flag
    // tells the destructor whether to restore or to unset.
    m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("home/.local/share")).toUtf8());
    platform::setExecutableFolderOverride(binFolder());
}

InstalledProgram::~InstalledProgram()
{
    releaseCurrentDb();
    platform::setExecutableFolderOverride({});
    if (m_hadDataHome)
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString InstalledProgram::dataFolder() const
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

namespace {
template <typename Fn>
auto withConnection(const QString &databasePath, Fn fn)
{
    // A fresh name keeps this connection apart from the program's own and from other calls.
    const QString name = QUuid::createUuid().toString();
    // The inner lambda ends the life of the QSqlDatabase handle before removeDatabase(), which
    // would otherwise warn that the connection is still in use. For the same reason fn must return
    // plain values, not a query.
    auto result = [&] {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        db.open();
        return fn(db);
    }();
    QSqlDatabase::removeDatabase(name);
    return result;
}
} // namespace

bool ProgramFolder::createDatabase(const QString &path)
{
    QString error;
    if (!db::createCityDatabase(path, {}, &error)) {
        qWarning() << "create failed:" << path << error;
        return false;
    }
    return true;
}

QString ProgramFolder::createDatabase()
{
    const QString path = file(QStringLiteral("Data.mdb"));
    createDatabase(path);
    // The path is returned even when creation failed; the warning is then the only sign.
    return path;
}

QList<QVariantList> query(const QString &databasePath, const QString &sql, const QVariantList &params)
{
    return withConnection(databasePath, [&](QSqlDatabase &db) {
        QList<QVariantList> rows;
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &p : params)
            q.addBindValue(p);
        // After a failure next() yields nothing, so the caller gets an empty list, the same as for
        // a statement without rows.
        if (!q.exec())
            qWarning() << "query failed:" << sql << q.lastError().text();
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
        }
        return rows;
    });
}

bool exec(const QString &databasePath, const QString &sql, const QVariantList &params)
{
    return withConnection(databasePath, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &p : params)
            q.addBindValue(p);
        const bool ok = q.exec();
        if (!ok)
            qWarning() << "exec failed:" << sql << q.lastError().text();
        return ok;
    });
}

LockHolder::LockHolder(const QString &databasePath, int seconds, Kind kind) : m_process(std::make_unique<QProcess>())
{
    // One process that takes the lock and lets it go by itself, whatever
    // the program under test does meanwhile.
    static const QString script = QStringLiteral(
        "import sqlite3, sys, time\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "c.execute(sys.argv[3])\n"
        "c.execute('SELECT count(*) FROM tblMap').fetchall()\n"
        "print('locked', flush=True)\n"
        "time.sleep(float(sys.argv[2]))\n"
        "c.execute('COMMIT')\n");
    // Plain BEGIN takes no lock by itself; the script's SELECT on tblMap is what takes the shared
    // one. The script connects with isolation_level=None, so Python adds no transaction of its
    // own.
    const char *begin = kind == Kind::Shared ? "BEGIN" : kind == Kind::Reserved ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE";
    m_process->start(QStringLiteral("python3"), {QStringLiteral("-c"), script, databasePath,
                                                  QString::number(seconds < 0 ? 600 : seconds), QString::fromLatin1(begin)});
    if (!m_process->waitForStarted())
        return;
    // Waits up to 10 seconds for each piece of output. If the script fails or stays silent,
    // m_locked remains false, so a test should check locked() first.
    while (!m_locked && m_process->waitForReadyRead(10000))
        m_locked = m_process->readAllStandardOutput().contains("locked");
}

LockHolder::~LockHolder()
{
    // The system drops a process's file locks when it ends, and waiting for that end means the
    // lock is gone when the destructor returns.
    m_process->kill();
    m_process->waitForFinished();
}

void typeInto(QLineEdit *box, const QString &text)
{
    // insert() replaces the selection, so the old text goes in the same step.
    box->selectAll();
    if (text.isEmpty())
        box->del();
    else
        box->insert(text);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncating keeps the tail of a longer old file from surviving; a failed write returns -1 and
    // so fails the size comparison.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace testsupport
