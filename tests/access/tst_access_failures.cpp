// Conversions on a disk that fills up, a folder that cannot be written, a
// target name taken by a folder, and runs killed at random points: either
// the whole new database and the success, or the old state byte for byte,
// nothing left beside it, and a message naming the cause; a killed run's
// leftovers are removed by the next run, which succeeds. Both for
// cityinfo-import and for the start-up conversion.
//
// The disk is a small tmpfs where the test may mount one (as root);
// otherwise the file-size limit stands in for the space left and a folder
// without write permission for a read-only one.

#include "AccessTests.h"
#include "TestSupport.h"

#include "app/AccessStartup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStorageInfo>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace accesstests;

namespace {

constexpr int kPerCategory = 300;

// A small file system for one test, mounted at `root`; the files under
// test go into `folder()`, anything that only takes space beside it.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (::geteuid() == 0) {
            const QByteArray options = "size=" + QByteArray::number(bytes);
            m_mounted = ::mount("tmpfs", QFile::encodeName(m_root.path()).constData(), "tmpfs", 0, options.constData()) == 0;
        }
        QDir(m_root.path()).mkdir(QStringLiteral("work"));
    }
    ~SmallDisk()
    {
        if (m_limited)
            setFileLimit(RLIM_INFINITY);
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (m_mounted)
            ::umount2(QFile::encodeName(m_root.path()).constData(), MNT_DETACH);
    }
    bool real() const { return m_mounted; }
    QString folder() const { return m_root.filePath(QStringLiteral("work")); }
    QString file(const QString &name) const { return QDir(folder()).filePath(name); }

    // Leaves about `bytes` free: a filler beside the folder on the real
    // disk, the file-size limit of what this process starts otherwise.
    void leave(qint64 bytes)
    {
        if (!m_mounted) {
            m_limited = true;
            setFileLimit(rlim_t(bytes));
            return;
        }
        QFile filler(m_root.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const qint64 room = QStorageInfo(m_root.path()).bytesAvailable() - bytes;
        const QByteArray block(64 * 1024, 'x');
        for (qint64 written = 0; written + block.size() <= room;)
            written += filler.write(block);
        const qint64 rest = room % block.size();
        if (rest > 0)
            filler.write(block.left(rest));
        filler.close();
    }
    void makeReadOnly()
    {
        if (m_mounted) {
            QCOMPARE(::mount("tmpfs", QFile::encodeName(m_root.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
        } else {
            QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
        }
    }

private:
    static void setFileLimit(rlim_t bytes)
    {
        // Children inherit it: writes past it fail (the signal is ignored),
        // as on a full disk.
        std::signal(SIGXFSZ, bytes == RLIM_INFINITY ? SIG_DFL : SIG_IGN);
        rlimit l{};
        getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = std::min(bytes, l.rlim_max);
        setrlimit(RLIMIT_FSIZE, &l);
    }

    QTemporaryDir m_root;
    bool m_mounted = false;
    bool m_limited = false;
};

// The conversions' bytes, measured once: the old file and the new one.
struct Sizes
{
    qint64 oldFile = 0;
    qint64 newFile = 0;
};

const Sizes &sizes()
{
    static const Sizes s = [] {
        QTemporaryDir dir;
        const QString old = writeCity(dir.filePath(QStringLiteral("old.mdb")), kPerCategory);
        const QString fresh = dir.filePath(QStringLiteral("new.sqlite"));
        runImport({old, fresh});
        return Sizes{QFileInfo(old).size(), QFileInfo(fresh).size()};
    }();
    return s;
}

int mapRows(const QString &path)
{
    const auto rows = testsupport::query(path, QStringLiteral("SELECT count(*) FROM tblMap"));
    return rows.isEmpty() ? -1 : rows.at(0).at(0).toInt();
}

// Processes whose command line names `text`: none may outlive a killed run.
QStringList processesNaming(const QString &text)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
            found << pid;
    }
    return found;
}

// SIGKILL to a child that may have ended already (its id is then 0, which
// kill() would take for this process's whole group).
void killNow(QProcess &p)
{
    const qint64 pid = p.processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    p.waitForFinished();
}

// One run of the start-up conversion as the program runs it.
struct Startup
{
    app::AccessConversion::Outcome outcome = app::AccessConversion::Outcome::Refused;
    QString reason;
};
Startup convertAtStartup(const QString &path)
{
    app::AccessConversion conversion;
    QSignalSpy done(&conversion, &app::AccessConversion::finished);
    conversion.start(path);
    if (!done.wait(120000))
        return {};
    return {done.at(0).at(0).value<app::AccessConversion::Outcome>(), done.at(0).at(1).toString()};
}

void scenes()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("cause");       // the failure's name (cityinfo-import)
    QTest::addColumn<QString>("chinese");     // what the start-up says
    QTest::newRow("enough space") << QStringLiteral("enough") << QString() << QString();
    QTest::newRow("space for half") << QStringLiteral("half") << QStringLiteral("disk-full") << QStringLiteral("磁盘已满");
    QTest::newRow("space for nothing") << QStringLiteral("none") << QStringLiteral("disk-full") << QStringLiteral("磁盘已满");
    QTest::newRow("folder read-only") << QStringLiteral("read-only") << QStringLiteral("read-only")
                                      << QStringLiteral("文件夹是只读的");
    QTest::newRow("target is a folder") << QStringLiteral("folder") << QStringLiteral("exists")
                                        << QStringLiteral("文件名已被占用");
}

} // namespace

class tst_AccessFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(sizes().newFile > 0);
        if (!SmallDisk(1 << 20).real())
            qWarning("no tmpfs (not root): the file-size limit and a folder without write permission stand in");
    }

    // cityinfo-import OLD NEW with NEW on the small disk.
    void cliOnSmallDisk_data() { scenes(); }
    void cliOnSmallDisk()
    {
        QFETCH(QString, scene);
        QFETCH(QString, cause);
        QTemporaryDir outside;
        const QString old = writeCity(outside.filePath(QStringLiteral("old.mdb")), kPerCategory);
        const QByteArray before = sha256(old);
        SmallDisk disk(4 << 20);
        const QString fresh = disk.file(QStringLiteral("new.sqlite"));
        if (scene == QLatin1String("half"))
            disk.leave(sizes().newFile / 2);
        else if (scene == QLatin1String("none"))
            disk.leave(0);
        else if (scene == QLatin1String("read-only"))
            disk.makeReadOnly();
        else if (scene == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(fresh));
            QVERIFY(testsupport::writeAll(fresh + QStringLiteral("/inside.txt"), "someone's"));
        }
        const Cli cli = runImport({QStringLiteral("--progress"), old, fresh});
        QCOMPARE(sha256(old), before);
        if (cause.isEmpty()) {
            QVERIFY2(cli.status == 0, qPrintable(cli.err));
            QVERIFY(cli.out.contains(QStringLiteral("@done 6000 6000 0")));
            QCOMPARE(filesIn(disk.folder()), QStringList{QStringLiteral("new.sqlite")});
            QCOMPARE(mapRows(fresh), 10 * kPerCategory);
            return;
        }
        QCOMPARE(cli.status, 1);
        QVERIFY2(cli.out.contains(QStringLiteral("@failed ") + cause + QLatin1Char(' ')), qPrintable(cli.out + cli.err));
        QVERIFY2(cli.err.contains(QStringLiteral("nothing written")), qPrintable(cli.err));
        if (scene == QLatin1String("folder")) {
            QCOMPARE(filesIn(disk.folder()), QStringList{QStringLiteral("new.sqlite")});
            QCOMPARE(filesIn(fresh), QStringList{QStringLiteral("inside.txt")});
        } else {
            QCOMPARE(filesIn(disk.folder()), QStringList());
        }
    }

    // The start-up conversion of a Data.mdb on the small disk.
    void startupOnSmallDisk_data() { scenes(); }
    void startupOnSmallDisk()
    {
        QFETCH(QString, scene);
        QFETCH(QString, chinese);
        SmallDisk disk(4 << 20);
        const QString path = writeCity(disk.file(QStringLiteral("Data.mdb")), kPerCategory);
        const QByteArray before = sha256(path);
        QStringList untouched{QStringLiteral("Data.mdb")};
        if (scene == QLatin1String("half")) {
            disk.leave(sizes().newFile / 2);
        } else if (scene == QLatin1String("none")) {
            disk.leave(0);
        } else if (scene == QLatin1String("read-only")) {
            disk.makeReadOnly();
        } else if (scene == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(disk.file(QStringLiteral("Data.mdb.converting"))));
            untouched << QStringLiteral("Data.mdb.converting");
        }
        const Startup run = convertAtStartup(path);
        if (chinese.isEmpty()) {
            QCOMPARE(run.outcome, app::AccessConversion::Outcome::Converted);
            QCOMPARE(filesIn(disk.folder()), (QStringList{QStringLiteral("Data.mdb"), QStringLiteral("Data.mdb.access"),
                                                          QStringLiteral("Data.mdb.backups")}));
            QCOMPARE(sha256(disk.file(QStringLiteral("Data.mdb.access"))), before);
            QCOMPARE(mapRows(path), 10 * kPerCategory);
            return;
        }
        QCOMPARE(run.outcome, app::AccessConversion::Outcome::Refused);
        QVERIFY2(run.reason.startsWith(QStringLiteral("转换数据库失败, 原文件没有改动。")), qPrintable(run.reason));
        QVERIFY2(run.reason.contains(chinese), qPrintable(run.reason));
        QCOMPARE(sha256(path), before);
        QCOMPARE(filesIn(disk.folder()), untouched);
    }

    // cityinfo-import killed at random points: no NEW, no report, no reader
    // left running; the next run removes the leftovers and succeeds.
    void cliKilled()
    {
        QTemporaryDir dir;
        const QString old = writeCity(dir.filePath(QStringLiteral("old.mdb")), 2000);
        const QString fresh = dir.filePath(QStringLiteral("new.sqlite"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runImport({old, fresh}).status, 0);
        const qint64 whole = clock.elapsed();
        QVERIFY(QFile::remove(fresh));
        QRandomGenerator rng(20231226);
        int killed = 0;
        for (int attempt = 0; killed < 10 && attempt < 40; ++attempt) {
            QProcess p;
            p.start(importProgram(), {old, fresh});
            QVERIFY(p.waitForStarted());
            QTest::qWait(int(rng.bounded(whole * 9 / 10 + 1)));
            killNow(p);
            if (p.exitStatus() == QProcess::NormalExit) {
                // It finished first: not a kill, try again.
                QVERIFY2(p.exitCode() == 0 && QFile::remove(fresh), p.readAllStandardError().constData());
                continue;
            }
            if (QFileInfo::exists(fresh)) {
                // The kill came after NEW took its name: the conversion was
                // done, and NEW must be whole. Not a kill in the middle.
                QCOMPARE(mapRows(fresh), 20000);
                QCOMPARE(testsupport::query(fresh, QStringLiteral("PRAGMA integrity_check")).value(0).value(0).toString(),
                         QStringLiteral("ok"));
                QVERIFY(QFile::remove(fresh));
                continue;
            }
            ++killed;
            for (const QString &f : filesIn(dir.path()))
                QVERIFY2(!f.startsWith(QLatin1String("new.sqlite.rejected")), qPrintable(f));
            QTRY_VERIFY_WITH_TIMEOUT(processesNaming(old).isEmpty(), 5000);
        }
        QCOMPARE(killed, 10);
        const Cli next = runImport({old, fresh});
        QVERIFY2(next.status == 0, qPrintable(next.err));
        QCOMPARE(filesIn(dir.path()), (QStringList{QStringLiteral("new.sqlite"), QStringLiteral("old.mdb")}));
        QCOMPARE(mapRows(fresh), 20000);
    }

    // The program killed at random points while it converts at start-up:
    // Data.mdb byte for byte, no Data.mdb.access, no converter or reader
    // left; the next start converts and leaves only the two files.
    void startupKilled()
    {
        QTemporaryDir dir;
        const QString path = writeCity(dir.filePath(QStringLiteral("Data.mdb")), 2000);
        const QByteArray before = sha256(path);
        const QString helper = QFileInfo(importProgram()).dir().filePath(QStringLiteral("test-access-startup"));
        QElapsedTimer clock;
        clock.start();
        {
            QTemporaryDir other;
            const QString copy = other.filePath(QStringLiteral("Data.mdb"));
            QVERIFY(QFile::copy(path, copy));
            QProcess p;
            p.start(helper, {copy});
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
        }
        const qint64 whole = clock.elapsed();
        QRandomGenerator rng(20231227);
        int killed = 0;
        for (int attempt = 0; killed < 10 && attempt < 40; ++attempt) {
            QProcess p;
            p.start(helper, {path});
            QVERIFY(p.waitForStarted());
            QTest::qWait(int(rng.bounded(whole * 9 / 10 + 1)));
            killNow(p);
            if (p.exitStatus() == QProcess::NormalExit) {
                // It finished first: not a kill. Put the old file back and try again.
                QVERIFY2(p.exitCode() == 0, p.readAll().constData());
                QVERIFY(QFile::remove(path));
                QVERIFY(QFile::rename(path + QStringLiteral(".access"), path));
                continue;
            }
            if (QFileInfo::exists(path + QStringLiteral(".access"))) {
                // The kill came after the swap: the conversion was done.
                QCOMPARE(sha256(path + QStringLiteral(".access")), before);
                QCOMPARE(mapRows(path), 20000);
                QVERIFY(QFile::remove(path));
                QVERIFY(QFile::rename(path + QStringLiteral(".access"), path));
                continue;
            }
            ++killed;
            QCOMPARE(sha256(path), before);
            QTRY_VERIFY_WITH_TIMEOUT(processesNaming(path).isEmpty(), 5000);
        }
        QCOMPARE(killed, 10);
        const Startup next = convertAtStartup(path);
        QCOMPARE(next.outcome, app::AccessConversion::Outcome::Converted);
        // The copies of the converted data (db/Backup.h) stay beside.
        QCOMPARE(filesIn(dir.path()), (QStringList{QStringLiteral("Data.mdb"), QStringLiteral("Data.mdb.access"),
                                                   QStringLiteral("Data.mdb.backups")}));
        QCOMPARE(sha256(path + QStringLiteral(".access")), before);
        QCOMPARE(mapRows(path), 20000);
    }
};

CITYINFO_TEST_MAIN(tst_AccessFailures)
#include "tst_access_failures.moc"
