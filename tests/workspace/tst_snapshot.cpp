// The snapshot of the map for viewing and printing: its size, the BMP file
// behind the .jpg name, the clipboard, and what follows the timer's tick.

#include "TestSupport.h"

#include "app/modIni.h"
#include "platform/ScriptedPrompter.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include "platform/WindowRegistry.h"
#include "viewer/frmTest.h"
#include "workspace/frmMain.h"
#include "workspace/MapPicture.h"

#include <QClipboard>
#include <QDir>
#include <QImageReader>

using testsupport::ProgramFolder;

class tst_Snapshot : public QObject
{
    Q_OBJECT

private:
    QStringList m_opened;

private Q_SLOTS:
    void init()
    {
        m_opened.clear();
        platform::setShellOpenHandler([this](const QString &path) { m_opened << path; });
    }
    void cleanup()
    {
        platform::setShellOpenHandler(nullptr);
        if (QWidget *viewer = platform::openWindow(QStringLiteral("frmTest")))
            delete viewer;
    }

    // 2.6 / 40 pixel a twip, rounded to the nearest, halves to even.
    void size_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("designed map") << 6015.0 << 6135.0 << QSize(391, 399);
        QTest::newRow("half down to even") << 100.0 << 300.0 << QSize(6, 20);
        QTest::newRow("one pixel") << 15.0 << 15.0 << QSize(1, 1);
        QTest::newRow("nothing") << 0.0 << 0.0 << QSize(0, 0);
    }
    void size()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QSize, pixels);
        QCOMPARE(frmMain::snapshotSize(width, height), pixels);
    }

    // View: the file is a BMP of the computed size, the clipboard holds the
    // same picture, and the viewer comes; a second view only brings it
    // forward.
    void viewWritesABitmapAndShowsTheViewer()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        w.show();
        w.picMap()->setGeometry(platform::twipsRect(1095, 100, 6015, 6135));
        w.menuCommand(QStringLiteral("mnuView"))->trigger();
        QCOMPARE(w.PicMode(), 1);
        QVERIFY(w.Timer1()->isActive());
        QTRY_VERIFY(platform::openWindow(QStringLiteral("frmTest")));
        QVERIFY(!w.Timer1()->isActive());
        const QString file = folder.file(QStringLiteral("~temp.jpg"));
        QVERIFY(testsupport::readAll(file).startsWith("BM"));
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), QByteArray("bmp"));
        QCOMPARE(reader.size(), QSize(391, 399));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(391, 399));
        QVERIFY(m_opened.isEmpty());

        QWidget *viewer = platform::openWindow(QStringLiteral("frmTest"));
        QVERIFY(testsupport::writeAll(file, "overwritten"));
        w.menuCommand(QStringLiteral("mnuView"))->trigger();
        QTRY_VERIFY(!w.Timer1()->isActive());
        QCOMPARE(platform::openWindow(QStringLiteral("frmTest")), viewer);
        QVERIFY(testsupport::readAll(file).startsWith("BM")); // written anew all the same
    }

    // Print hands the file to the desktop's open action; two commands
    // before the tick give one snapshot, acting on the last.
    void printOpensTheFile()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        w.show();
        w.menuCommand(QStringLiteral("mnuView"))->trigger();
        w.menuCommand(QStringLiteral("mnuPrint"))->trigger();
        QTRY_COMPARE(m_opened.size(), 1);
        QCOMPARE(QDir::cleanPath(m_opened.first()), folder.file(QStringLiteral("~temp.jpg")));
        QVERIFY(!platform::openWindow(QStringLiteral("frmTest")));
        QVERIFY(testsupport::readAll(m_opened.first()).startsWith("BM"));
        QTest::qWait(50);
        QCOMPARE(m_opened.size(), 1);
    }

    // The file cannot be written: the user is told why, nothing opens.
    void unwritableSnapshotIsReported()
    {
        ProgramFolder folder;
        folder.createDatabase();
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("~temp.jpg")));
        frmMain w;
        w.show();
        platform::ScriptedPrompter prompts;
        w.menuCommand(QStringLiteral("mnuPrint"))->trigger();
        QTRY_VERIFY(!w.Timer1()->isActive());
        QCOMPARE(prompts.shown().size(), 1);
        QVERIFY(prompts.shown().at(0).text.startsWith(QStringLiteral("保存地图快照失败")));
        QVERIFY(m_opened.isEmpty());
    }
};

CITYINFO_REGISTER_TEST(tst_Snapshot)
#include "tst_snapshot.moc"
