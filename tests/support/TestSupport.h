#pragma once
// Shared pieces of the test executables: an offscreen main, a temporary
// program folder per test, and a way to make and read city databases from
// outside the program's own connection.

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QtTest>
#include <functional>
#include <memory>

namespace db {
class Database;
}

namespace testsupport {

// Lets the event loop run until the database has answered every job asked
// of it, and what the answers asked in turn (at most `timeoutMs`). False
// when it was still busy then.
bool settle(db::Database *database, int timeoutMs = 20000);
// The same for every database of the program.
bool settle(int timeoutMs = 20000);

// The program's database (CurrentDb()), made on first use.
db::Database *programDatabase();
// Runs `work` as a job on the program's database thread, where the
// program's statements run (CurrentDb()->OpenRecordset, ExeSql ...), waits
// for it and gives back what it returned.
template <typename Work> auto onDatabase(Work &&work)
{
    using Result = decltype(work());
    auto result = std::make_shared<Result>();
    runOnDatabase([result, &work] { *result = work(); });
    return std::move(*result);
}
void runOnDatabase(const std::function<void()> &work);

// Sets the offscreen platform unless the caller chose one.
void useOffscreenByDefault();

// One test's run of the program: the program-end state is cleared and
// observed, and the database connection is released on both ends.
class ProgramRun
{
public:
    ProgramRun();
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    bool ended() const { return m_endCount > 0; }
    int endStatus() const { return m_endStatus; }

private:
    int m_endCount = 0;
    int m_endStatus = -1;
};

// A fresh program folder for one test: AppFolder() points into it.
class ProgramFolder : public ProgramRun
{
public:
    ProgramFolder();
    ~ProgramFolder();

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Creates an empty city database (eleven tables) at `path`.
    static bool createDatabase(const QString &path);
    // Data.mdb beside the program.
    QString createDatabase();

private:
    QTemporaryDir m_dir;
};

// An installed program for one test: the executable seen in the binary
// folder of a temporary install prefix, beside the prefix's desktop entry,
// and the user's data folder under a temporary XDG_DATA_HOME.
class InstalledProgram : public ProgramRun
{
public:
    InstalledProgram();
    ~InstalledProgram();

    QString binFolder() const { return m_root.filePath(QStringLiteral("prefix/bin")); }
    // Where the program's files go: AppDataLocation under the temporary home.
    QString dataFolder() const;

private:
    QTemporaryDir m_root;
    QByteArray m_savedDataHome;
    bool m_hadDataHome = false;
};

// Runs a statement on a connection of its own and returns the rows.
QList<QVariantList> query(const QString &databasePath, const QString &sql, const QVariantList &params = {});
bool exec(const QString &databasePath, const QString &sql, const QVariantList &params = {});

// Another user's lock on a database file: a process that holds it from
// construction until `seconds` later (or, with a negative number, until
// the holder goes). Shared: a read transaction (BEGIN and a read);
// Reserved: BEGIN IMMEDIATE; Exclusive: BEGIN EXCLUSIVE.
class LockHolder
{
public:
    enum class Kind { Shared, Reserved, Exclusive };
    LockHolder(const QString &databasePath, int seconds, Kind kind = Kind::Exclusive);
    ~LockHolder();
    bool locked() const { return m_locked; }

private:
    std::unique_ptr<QProcess> m_process;
    bool m_locked = false;
};

QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &bytes);

// What the user does to a text box: replaces its text by typing.
void typeInto(QLineEdit *box, const QString &text);

// Counts the paint events a widget gets while it is installed on it.
struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Several test classes in one executable: each registers itself with
// CITYINFO_REGISTER_TEST and CITYINFO_TEST_MAIN_REGISTERED runs them all.
class Registrar
{
public:
    explicit Registrar(std::function<QObject *()> make);
    static int runAll(int argc, char **argv);
};

} // namespace testsupport

#define CITYINFO_REGISTER_TEST(TestObject)                                                                         \
    static const testsupport::Registrar registrar_##TestObject([]() -> QObject * { return new TestObject; });

#define CITYINFO_TEST_MAIN_REGISTERED()                                                                            \
    int main(int argc, char *argv[])                                                                               \
    {                                                                                                              \
        testsupport::useOffscreenByDefault();                                                                      \
        QApplication app(argc, argv);                                                                              \
        QApplication::setQuitOnLastWindowClosed(false);                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
        return testsupport::Registrar::runAll(argc, argv);                                                         \
    }

#define CITYINFO_TEST_MAIN(TestObject)                                                                             \
    int main(int argc, char *argv[])                                                                               \
    {                                                                                                              \
        testsupport::useOffscreenByDefault();                                                                      \
        QApplication app(argc, argv);                                                                              \
        QApplication::setQuitOnLastWindowClosed(false);                                                            \
        TestObject tc;                                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                      \
    }
