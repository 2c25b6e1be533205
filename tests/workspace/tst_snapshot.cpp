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
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>

using testsupport::ProgramFolder;

namespace {
QImage snapshotOf(frmMain &w)
{
    if (!w.GetPic())
        return {};
    QImageReader reader(frmMain::snapshotPath());
    reader.setDecideFormatFromContent(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}
} // namespace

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

    // A window larger than the picture: the snapshot ends with the
    // picture's border (no grey of the window past it), and its caption
    // shows the map's title.
    void croppedToThePictureWithItsTitle()
    {
        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        w.resize(1400, 1000);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect box = w.picMap()->geometry();
        const QRect picture = w.picMap()->mapRect(); // the picture with its border
        QVERIFY(frmMain::snapshotSize(platform::pixelsToTwips(box.width()), platform::pixelsToTwips(box.height()))
                    .width() > picture.width());
        const QImage plain = snapshotOf(w);
        QCOMPARE(plain.size(), picture.size());

        QVERIFY(w.setMapTitle(QStringLiteral("大理市航拍图")));
        const QImage titled = snapshotOf(w);
        QCOMPARE(titled.size(), plain.size());
        const QRect caption = w.picMap()->Label1()->geometry().united(QRect(QPoint(2, 2), QSize(150, 20)));
        QVERIFY(titled.copy(caption) != plain.copy(caption));
        QImage outside = titled;
        QImage before = plain;
        QPainter(&outside).fillRect(caption, Qt::black);
        QPainter(&before).fillRect(caption, Qt::black);
        QCOMPARE(outside, before);
    }

    // Print hands the file to the desktop's xdg-open: when that finds no
    // program for it (or the program fails), a message says so and offers
    // the print preview; a program that takes the file: nothing more.
    void printWithoutAViewer_data()
    {
        QTest::addColumn<int>("status"); // xdg-open's; -1: none installed
        QTest::addColumn<QString>("reason");
        QTest::newRow("no xdg-open") << -1 << "没有找到 xdg-open";
        QTest::newRow("no program") << 3 << "桌面没有能打开这种文件的程序";
        QTest::newRow("program failed") << 4 << "xdg-open 退出码 4";
        QTest::newRow("opened") << 0 << "";
    }
    void printWithoutAViewer()
    {
        QFETCH(int, status);
        QFETCH(QString, reason);
        platform::setShellOpenHandler(nullptr);
        QTemporaryDir bin;
        const QString opened = bin.filePath(QStringLiteral("opened"));
        if (status >= 0) {
            QVERIFY(testsupport::writeAll(bin.filePath(QStringLiteral("xdg-open")),
                                          QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\nexit %2\n").arg(opened).arg(status).toUtf8()));
            QFile(bin.filePath(QStringLiteral("xdg-open"))).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
        const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });

        ProgramFolder folder;
        folder.createDatabase();
        frmMain w;
        w.show();
        platform::ScriptedPrompter prompts;
        prompts.answer(QStringLiteral("打印预览…"));
        w.menuCommand(QStringLiteral("mnuPrint"))->trigger();
        if (status >= 0) {
            QTRY_VERIFY(QFile::exists(opened));
            QCOMPARE(QDir::cleanPath(QString::fromLocal8Bit(testsupport::readAll(opened)).trimmed()),
                     folder.file(QStringLiteral("~temp.jpg")));
        }
        if (reason.isEmpty()) {
            QTest::qWait(300);
            QCOMPARE(prompts.shown().size(), 0);
            return;
        }
        QTRY_COMPARE(prompts.shown().size(), 2);
        const platform::ScriptedPrompter::Shown &told = prompts.shown().at(0);
        QCOMPARE(told.kind, platform::ScriptedPrompter::Kind::Choice);
        QVERIFY(told.text.startsWith(QStringLiteral("地图快照没有打开, 不能从那里打印")));
        QVERIFY(told.text.contains(reason));
        QCOMPARE(told.buttons, (QStringList{"打印预览…", "取消"}));
        QCOMPARE(told.owner.data(), &w);
        QCOMPARE(prompts.shown().at(1).kind, platform::ScriptedPrompter::Kind::Dialog); // the preview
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
