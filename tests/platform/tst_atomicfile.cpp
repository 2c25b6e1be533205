// A file written whole or not at all, against the real faults: a small file
// system filled to the byte, one remounted read-only, a file-size limit on
// the process, a folder where the file should be.

#include "SmallDisk.h"
#include "TestSupport.h"

#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <sys/resource.h>
#include <sys/stat.h>

using platform::AtomicFile;
using testsupport::SmallDisk;

namespace {

const QByteArray kPrevious = QByteArrayLiteral("the previous file\r\n");

// 200 KB in lines of 100 bytes, as a CSV or settings file is written: the
// last lines stay in the writer's buffer until the end.
QByteArray lines()
{
    QByteArray line(98, 'x');
    line += "\r\n";
    return line.repeated(2000);
}

bool writeLines(AtomicFile &file, const QByteArray &bytes)
{
    for (qsizetype at = 0; at < bytes.size(); at += 100) {
        if (file.write(bytes.constData() + at, 100) != 100)
            return false;
    }
    return true;
}

} // namespace

class tst_AtomicFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Either the whole file, or the previous one byte for byte with nothing
    // beside it and the cause named.
    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause"); // empty: written whole
        QTest::newRow("enough space") << "space" << "";
        QTest::newRow("space for half") << "half" << "磁盘已满";
        QTest::newRow("space for all but the last lines") << "nearly" << "磁盘已满";
        QTest::newRow("space for nothing") << "none" << "磁盘已满";
        QTest::newRow("folder read-only") << "read-only" << "文件夹是只读的";
        QTest::newRow("target replaced by a folder") << "folder" << "这个名称已是一个文件夹";
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        SmallDisk disk(1 << 20);
        QVERIFY(disk.isValid());
        const QString target = disk.file(QStringLiteral("城市.csv"));
        if (fault == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(target));
        else
            QVERIFY(testsupport::writeAll(target, kPrevious));
        const QStringList before = disk.entries();
        const QByteArray bytes = lines();

        bool made = true;
        if (fault == QLatin1String("half"))
            made = disk.leaveFree(bytes.size() / 2);
        else if (fault == QLatin1String("nearly"))
            made = disk.leaveFree(bytes.size() - 2048);
        else if (fault == QLatin1String("none"))
            made = disk.leaveFree(0);
        else if (fault == QLatin1String("read-only"))
            made = disk.setReadOnly(true);
        if (!made)
            QSKIP(qPrintable(disk.why()));

        AtomicFile file(target);
        const bool written = file.open() && writeLines(file, bytes) && file.commit();
        disk.restoreSpace();
        disk.setReadOnly(false);

        if (cause.isEmpty()) {
            QVERIFY2(written, qPrintable(file.fileError().text()));
            QCOMPARE(testsupport::readAll(target), bytes);
            QCOMPARE(disk.entries(), before);
            return;
        }
        QVERIFY(!written);
        if (fault == QLatin1String("folder"))
            QVERIFY(QFileInfo(target).isDir());
        else
            QCOMPARE(testsupport::readAll(target), kPrevious);
        QCOMPARE(disk.entries(), before);
        // Without a mount the user's ways stand in: a file-size limit, a
        // folder without write permission.
        const QString text = file.fileError().text();
        if (!disk.isMounted() && (fault == "half" || fault == "nearly" || fault == "none"))
            cause = QStringLiteral("文件超过了允许的大小");
        if (!disk.isMounted() && fault == "read-only")
            cause = QStringLiteral("没有写入权限");
        QVERIFY2(text.startsWith(QDir::toNativeSeparators(target) + QStringLiteral("：") + cause + QStringLiteral("（")),
                 qPrintable(text));
        // The system's own text follows the cause.
        QVERIFY2(text.endsWith(QStringLiteral("）")) && text.size() > target.size() + cause.size() + 3,
                 qPrintable(text));
    }

    // Past a file-size limit the process is not ended: the write fails and
    // says so, and the previous file stays.
    void fileSizeLimit()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("snapshot.bmp"));
        QVERIFY(testsupport::writeAll(target, kPrevious));
        struct rlimit saved;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        struct rlimit limit = saved;
        limit.rlim_cur = 100 * 1024;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        platform::FileError error;
        const bool written = platform::writeFileWhole(target, lines(), &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!written);
        QCOMPARE(error.cause, QStringLiteral("文件超过了允许的大小"));
        QCOMPARE(testsupport::readAll(target), kPrevious);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("snapshot.bmp")});
    }

    void missingFolderAndBadName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cause");
        QTest::newRow("folder missing") << "no such folder/x.pdf" << "文件夹不存在";
        QTest::newRow("name too long") << QString(300, QLatin1Char('n')) + ".pdf" << "文件名太长";
        QTest::newRow("no name") << "" << "文件名无效";
    }
    void missingFolderAndBadName()
    {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        platform::FileError error;
        const QString path = name.isEmpty() ? dir.path() + QLatin1Char('/') : dir.filePath(name);
        QVERIFY(!platform::writeFileWhole(path, "x", &error));
        QCOMPARE(error.cause, cause);
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // Written in place of the previous file: its permissions stay, a link
    // to it stays a link, and a file never committed leaves nothing.
    void replacesWhatThePathNames()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("UserDefault.ini"));
        QVERIFY(testsupport::writeAll(real, kPrevious));
        QVERIFY(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString link = dir.filePath(QStringLiteral("link.ini"));
        QVERIFY(QFile::link(real, link));
        platform::FileError error;
        QVERIFY2(platform::writeFileWhole(link, "new", &error), qPrintable(error.text()));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(testsupport::readAll(real), QByteArray("new"));
        QCOMPARE(QFile::permissions(real), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser);
        {
            AtomicFile dropped(real);
            QVERIFY(dropped.open());
            QCOMPARE(QFileInfo(dropped.asidePath()).absolutePath(), dir.path());
            QVERIFY(dropped.write("never committed") > 0);
            QVERIFY(dropped.finish());
        }
        QCOMPARE(testsupport::readAll(real), QByteArray("new"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    // Files that belong together: all are finished before any is put in
    // place, so one that meets a full disk leaves every previous file.
    void filesThatBelongTogether()
    {
        SmallDisk disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QStringList names{QStringLiteral("a.csv"), QStringLiteral("b.csv"), QStringLiteral("c.csv")};
        for (const QString &n : names)
            QVERIFY(testsupport::writeAll(disk.file(n), kPrevious));
        QVERIFY(disk.leaveFree(150 * 1024));
        std::vector<std::unique_ptr<AtomicFile>> files;
        bool finished = true;
        for (const QString &n : names) {
            files.push_back(std::make_unique<AtomicFile>(disk.file(n)));
            finished = finished && files.back()->open() && files.back()->write(QByteArray(60 * 1024, 'x')) > 0 &&
                       files.back()->finish();
        }
        QVERIFY(!finished);
        files.clear();
        disk.restoreSpace();
        for (const QString &n : names)
            QCOMPARE(testsupport::readAll(disk.file(n)), kPrevious);
        QCOMPARE(disk.entries(), names);
    }
};

CITYINFO_REGISTER_TEST(tst_AtomicFile)
#include "tst_atomicfile.moc"
