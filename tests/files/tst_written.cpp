// Written means written: every file the program writes, through the
// clerk's own commands, against the real faults of a small file system of
// the test's own (filled to the byte, remounted read-only, the target
// replaced by a folder). Either the whole file and the success message, or
// the previous file byte for byte, nothing left beside it, and a message
// naming the cause.

#include "SmallDisk.h"
#include "TestSupport.h"

#include "app/modIni.h"
#include "platform/ScriptedPrompter.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include "workspace/MapPicture.h"
#include "workspace/PrintPageDialog.h"
#include "workspace/frmMain.h"

#include <QAction>
#include <QDir>
#include <QImage>

using platform::ScriptedPrompter;
using testsupport::SmallDisk;

namespace {

const QByteArray kPrevious = QByteArrayLiteral("the previous file, kept byte for byte\r\n");

// The settings file as a clerk's program left it: five keys.
QByteArray settingsBefore(const QString &database)
{
    return QByteArrayLiteral("[UserDefault]\r\nDataBaseFilePath=") + QFile::encodeName(database) +
           QByteArrayLiteral("\r\nscale=1:0.6666\r\nMapLayers=1111111111\r\nMapZoom=100\r\nSqlUser=\r\n");
}

bool runs(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A city with a few items and records, the database on a disk of its own
// (only what the command writes lies on the small disk), and the main
// window on it.
class City
{
public:
    explicit City(SmallDisk &disk) : m_disk(disk)
    {
        QVERIFY(testsupport::ProgramFolder::createDatabase(database()));
        for (int i = 1; i <= 40; ++i) {
            const QString name = QStringLiteral("春城饭店%1").arg(i);
            QVERIFY(testsupport::exec(database(), QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"),
                                      {QStringLiteral("usrHotel%1").arg(i), name, 300 + 60 * i, 1500 + 90 * i}));
            QVERIFY(testsupport::exec(database(), QStringLiteral("INSERT INTO [酒店宾馆] ([名称], [电话]) VALUES (?, ?)"),
                                      {name, QStringLiteral("0871-31638%1").arg(i)}));
        }
        platform::setProgramFolderOverride(disk.path());
        QVERIFY(testsupport::writeAll(settings(), settingsBefore(database())));
        platform::setShellOpenHandler([this](const QString &path) { opened << path; });
        m_main = std::make_unique<frmMain>();
        m_main->resize(1000, 800);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        m_main->picMap()->setGeometry(platform::twipsRect(1095, 100, 6015, 6135));
    }
    ~City()
    {
        m_main.reset();
        platform::setShellOpenHandler(nullptr);
        platform::setProgramFolderOverride({});
    }

    QString database() const { return m_databaseFolder.filePath(QStringLiteral("Data.mdb")); }
    QString settings() const { return m_disk.file(QStringLiteral("UserDefault.ini")); }
    frmMain &main() { return *m_main; }
    // A menu command, as the clerk gives it, and what it asked of the
    // database answered.
    void command(const char *name)
    {
        m_main->menuCommand(QString::fromLatin1(name))->trigger();
        QVERIFY(testsupport::settle());
    }

    QStringList opened;

private:
    testsupport::ProgramRun m_run;
    SmallDisk &m_disk;
    QTemporaryDir m_databaseFolder;
    std::unique_ptr<frmMain> m_main;
};

// One writer of the table: the files it writes, how the clerk makes it
// write them, and what tells that they are whole.
struct Writer
{
    QStringList files;                              // on the small disk
    std::function<void(City &, ScriptedPrompter &)> run; // the clerk's command
    std::function<bool(City &)> wrote;               // the success the program reports
    std::function<bool(const QString &)> whole;      // one file read back by its own tool
    QString failure;                                 // how the failure message starts
};

Writer writerOf(const QString &name, SmallDisk &disk)
{
    const QString xlsx = disk.file(QStringLiteral("城市.xlsx"));
    const QString pdf = disk.file(QStringLiteral("城市.pdf"));
    if (name == QLatin1String("xlsx") || name == QLatin1String("CSV")) {
        const bool csv = name == QLatin1String("CSV");
        QStringList files{xlsx};
        if (csv) {
            files.clear();
            for (const QString &category : {QStringLiteral("酒店宾馆"), QStringLiteral("企业工厂"), QStringLiteral("行政区"),
                                            QStringLiteral("学校"), QStringLiteral("医院"), QStringLiteral("银行网点"),
                                            QStringLiteral("邮政网点"), QStringLiteral("住宅区"), QStringLiteral("矿产资源"),
                                            QStringLiteral("大型商场")})
                files << disk.file(QStringLiteral("城市_%1.csv").arg(category));
        }
        const QString chosen = csv ? disk.file(QStringLiteral("城市.csv")) : xlsx;
        return {files,
                [chosen, csv](City &c, ScriptedPrompter &p) {
                    p.answer(chosen);
                    if (csv)
                        p.answer(platform::vbYes); // replace the files beside the name
                    c.command("mnuExport");
                },
                {},
                [csv](const QString &f) {
                    if (csv)
                        return testsupport::readAll(f).startsWith("\xEF\xBB\xBF类别,编号,");
                    return runs(QStringLiteral("python3"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)"),
                                 f});
                },
                QStringLiteral("没有导出：")};
    }
    if (name == QLatin1String("PDF")) {
        return {{pdf},
                [pdf](City &c, ScriptedPrompter &p) {
                    p.answer(int(QDialog::Accepted));
                    p.answer(pdf);
                    c.command("mnuExportPdf");
                },
                {},
                [](const QString &f) { return runs(QStringLiteral("pdfinfo"), {f}); },
                QStringLiteral("没有导出PDF, 文件“%1”写不成: ").arg(QDir::toNativeSeparators(pdf))};
    }
    if (name == QLatin1String("snapshot")) {
        const QString shot = disk.file(QStringLiteral("~temp.jpg"));
        return {{shot},
                [](City &c, ScriptedPrompter &) { c.command("mnuPrint"); },
                [shot](City &c) { return QTest::qWaitFor([&] { return c.opened == QStringList{shot}; }, 5000); },
                [](const QString &f) {
                    const QImage image(f, "BMP");
                    return testsupport::readAll(f).startsWith("BM") && image.size() == QSize(391, 399);
                },
                QStringLiteral("保存地图快照失败: ")};
    }
    // A change of the settings as the clerk makes one: Ctrl++ stores the zoom.
    return {{disk.file(QStringLiteral("UserDefault.ini"))},
            [](City &c, ScriptedPrompter &) { c.command("mnuZoomIn"); },
            {},
            [](const QString &f) {
                const QByteArray bytes = testsupport::readAll(f);
                return bytes.contains("DataBaseFilePath=") && bytes.contains("\r\nscale=1:0.6666\r\n") &&
                       bytes.contains("\r\nMapLayers=1111111111\r\n") && !bytes.contains("MapZoom=100\r\n") &&
                       bytes.contains("\r\nMapZoom=");
            },
            QStringLiteral("设置没有保存到文件")};
}

qint64 totalSize(const QStringList &files)
{
    qint64 n = 0;
    for (const QString &f : files)
        n += QFileInfo(f).size();
    return n;
}

qint64 largest(const QStringList &files)
{
    qint64 n = 0;
    for (const QString &f : files)
        n = qMax(n, QFileInfo(f).size());
    return n;
}

} // namespace

class tst_Written : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause"); // empty: written whole
        const QList<std::pair<const char *, const char *>> faults{{"enough space", ""},
                                                                  {"space for half", "磁盘已满"},
                                                                  {"space for nothing", "磁盘已满"},
                                                                  {"folder read-only", "文件夹是只读的"},
                                                                  {"target replaced by a folder", "这个名称已是一个文件夹"}};
        for (const char *writer : {"xlsx", "CSV", "PDF", "snapshot", "settings change"}) {
            for (const auto &[fault, cause] : faults)
                QTest::addRow("%s, %s", writer, fault) << QString::fromLatin1(writer) << QString::fromLatin1(fault)
                                                       << QString::fromUtf8(cause);
        }
    }
    void table()
    {
        QFETCH(QString, writer);
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        SmallDisk disk(4 << 20);
        QVERIFY(disk.isValid());
        const bool settings = writer == QLatin1String("settings change");
        City city(disk);
        const Writer w = writerOf(writer, disk);
        const auto putPrevious = [&] {
            for (const QString &f : w.files) {
                if (!settings)
                    QVERIFY(testsupport::writeAll(f, kPrevious));
            }
            if (settings)
                QVERIFY(testsupport::writeAll(w.files.front(), settingsBefore(city.database())));
        };

        // How much the command writes, from a run with enough space.
        qint64 size = 0;
        if (fault == QLatin1String("space for half")) {
            ScriptedPrompter first;
            w.run(city, first);
            QTRY_VERIFY(w.whole(w.files.front()));
            // A file-size limit (the stand-in without a mount) holds for each file alone.
            size = disk.isMounted() ? totalSize(w.files) : largest(w.files);
            if (settings)
                city.command("mnuZoomOut"); // the zoom as it was, so the next step changes it again
            city.opened.clear();
        }
        putPrevious();
        if (fault == QLatin1String("target replaced by a folder")) {
            QVERIFY(QFile::remove(w.files.front()));
            QVERIFY(QDir().mkdir(w.files.front()));
        }
        const QStringList before = disk.entries();
        QList<QByteArray> previous;
        for (const QString &f : w.files)
            previous << testsupport::readAll(f);

        bool made = true;
        if (fault == QLatin1String("space for half"))
            made = disk.leaveFree(size / 2);
        else if (fault == QLatin1String("space for nothing"))
            made = disk.leaveFree(0);
        else if (fault == QLatin1String("folder read-only"))
            made = disk.setReadOnly(true);
        if (!made)
            QSKIP(qPrintable(disk.why()));
        if (!disk.isMounted() && writer == QLatin1String("xlsx") && fault.startsWith(QLatin1String("space")))
            QSKIP("a file-size limit meets the workbook's temporary files first; this needs a mounted small disk");

        ScriptedPrompter prompts;
        // What the program said, but its question whether to replace the
        // files beside the chosen name.
        const auto messages = [&prompts] {
            QStringList said;
            for (const ScriptedPrompter::Shown &s : prompts.shown()) {
                if (s.kind == ScriptedPrompter::Kind::Message && (s.flags & platform::vbYesNo) != platform::vbYesNo)
                    said << s.text;
            }
            return said;
        };
        w.run(city, prompts);
        // The snapshot is taken on the next tick; a settings failure is
        // told after the command.
        if (writer == QLatin1String("snapshot"))
            QTRY_VERIFY(!city.opened.isEmpty() || !messages().isEmpty());
        else if (settings && !cause.isEmpty())
            QTRY_VERIFY(!messages().isEmpty());
        else if (settings)
            QTest::qWait(50);
        disk.restoreSpace();
        disk.setReadOnly(false);

        if (cause.isEmpty()) {
            for (const QString &f : w.files)
                QVERIFY2(w.whole(f), qPrintable(f));
            if (w.wrote)
                QVERIFY(w.wrote(city));
            const QStringList said = messages();
            if (writer == QLatin1String("xlsx") || writer == QLatin1String("CSV"))
                QVERIFY2(said.value(0).startsWith(QStringLiteral("已导出40条记录、40个图标")), qPrintable(said.join('|')));
            else if (writer == QLatin1String("PDF"))
                QVERIFY2(said.value(0).startsWith(QStringLiteral("地图已导出为PDF")), qPrintable(said.join('|')));
            else
                QVERIFY2(said.isEmpty(), qPrintable(said.join('|')));
            QCOMPARE(disk.entries(), before);
            return;
        }

        for (qsizetype i = 0; i < w.files.size(); ++i) {
            if (fault == QLatin1String("target replaced by a folder") && i == 0)
                QVERIFY(QFileInfo(w.files[i]).isDir());
            else
                QCOMPARE(testsupport::readAll(w.files[i]), previous[i]);
        }
        QCOMPARE(disk.entries(), before);
        QVERIFY(city.opened.isEmpty());
        // Without a mount the user's ways stand in: a file-size limit, a
        // folder without write permission.
        if (!disk.isMounted() && fault.startsWith(QLatin1String("space")))
            cause = QStringLiteral("文件超过了允许的大小");
        if (!disk.isMounted() && fault == QLatin1String("folder read-only"))
            cause = QStringLiteral("没有写入权限");
        const QStringList said = messages();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(w.failure), qPrintable(said[0]));
        QVERIFY2(said[0].contains(cause + QStringLiteral("（")), qPrintable(said[0]));
        if (settings) // the program goes on with the value it could not store
            QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapZoom")).isEmpty(), false);
    }

    // Settings that could not be written stay in memory: the program goes
    // on with them, the clerk is told once, and the next change writes
    // them all, whole.
    void settingsKeptUntilWritten()
    {
        SmallDisk disk(1 << 20);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        City city(disk);
        const QString ini = city.settings();
        QVERIFY(disk.leaveFree(0));
        ScriptedPrompter prompts;
        city.command("mnuZoomIn");
        city.command("mnuZoomIn");
        modIni::WriteIniValue(QStringLiteral("scale"), QStringLiteral("1:250"));
        QTRY_COMPARE(prompts.shown().size(), 1);
        QTest::qWait(50);
        QCOMPARE(prompts.shown().size(), 1); // once, not at every change
        QVERIFY(prompts.shown().front().text.contains(QStringLiteral("磁盘已满")));
        QCOMPARE(testsupport::readAll(ini), settingsBefore(city.database()));
        const QString zoom = modIni::ReadIniValue(QStringLiteral("MapZoom"));
        QVERIFY(zoom.toDouble() > 100);
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("scale")), QStringLiteral("1:250"));

        disk.restoreSpace();
        modIni::WriteIniValue(QStringLiteral("MapLayers"), QStringLiteral("1111111110"));
        const QByteArray after = testsupport::readAll(ini);
        QVERIFY2(after.contains("\r\nMapZoom=" + zoom.toLatin1() + "\r\n"), after.constData());
        QVERIFY(after.contains("\r\nscale=1:250\r\n"));
        QVERIFY(after.contains("\r\nMapLayers=1111111110\r\n"));
        QVERIFY(after.contains("DataBaseFilePath="));
        QTest::qWait(50);
        QCOMPARE(prompts.shown().size(), 1);

        // A new failure after a good write is told again.
        QVERIFY(disk.setReadOnly(true));
        modIni::WriteIniValue(QStringLiteral("scale"), QStringLiteral("1:300"));
        QTRY_COMPARE(prompts.shown().size(), 2);
        QVERIFY(prompts.shown().back().text.contains(QStringLiteral("文件夹是只读的")));
        QVERIFY(disk.setReadOnly(false));
        modIni::WriteIniValue(QStringLiteral("MapLayers"), QStringLiteral("1111111111"));
        QVERIFY(testsupport::readAll(ini).contains("\r\nscale=1:300\r\n"));
    }
};

CITYINFO_TEST_MAIN(tst_Written)
#include "tst_written.moc"
