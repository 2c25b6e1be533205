// The clerk's own map picture: read by its content whatever its name,
// remembered for the next start, and the shipped picture with a message
// why when it cannot be read. Items keep their twips on any picture.

#include "MapWindow.h"

#include "mapitem/usrItem.h"
#include "workspace/MapPicture.h"
#include "workspace/MapPictureFile.h"

#include <QImageWriter>
#include <QWindow>
#include <QScrollBar>

namespace {

// A picture file of the test's own, in a format by its content.
QString writePicture(const QString &path, QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 128);
    }
    QImageWriter writer(path, format);
    return writer.write(image) ? path : QString();
}

} // namespace

class tst_MapPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every format the map takes, whatever the file's name says.
    void readsByContent_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << QByteArray("jpeg");
        QTest::newRow("png") << QByteArray("png");
        QTest::newRow("bmp") << QByteArray("bmp");
        QTest::newRow("tiff") << QByteArray("tiff");
    }
    void readsByContent()
    {
        QFETCH(QByteArray, format);
        QTemporaryDir dir;
        const QString path = writePicture(dir.filePath(QStringLiteral("aerial.photo")), QSize(640, 480), format);
        QVERIFY2(!path.isEmpty(), format.constData());
        const mappicture::Loaded loaded = mappicture::load(path);
        QVERIFY2(loaded.why.isEmpty(), qPrintable(loaded.why));
        QCOMPARE(loaded.image.size(), QSize(640, 480));
        QCOMPARE(loaded.image.format(), QImage::Format_RGB32);
    }

    // What cannot be a map picture says why.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no such file
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << QByteArray() << "找不到图片文件";
        QTest::newRow("no picture") << QByteArray("not a picture at all") << "不是能识别的图片";
        QTest::newRow("cut short") << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) << "";
    }
    void refusals()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("map.jpg"));
        if (!content.isEmpty())
            QVERIFY(testsupport::writeAll(path, content));
        const mappicture::Loaded loaded = mappicture::load(path);
        QVERIFY(loaded.image.isNull());
        QVERIFY(!loaded.why.isEmpty());
        QVERIFY2(loaded.why.contains(why), qPrintable(loaded.why));
        QVERIFY(loaded.why.contains(path));
    }

    // "更换地图图片…": the picture shows at once, the map grows to hold it
    // (scroll bars to reach all of it), items keep their twips, and a drag
    // on it stores twips; the path is remembered and used at the next start.
    void ownPictureIsShownAndRemembered()
    {
        QTemporaryDir dir;
        const QString path = writePicture(dir.filePath(QStringLiteral("昆明航拍.dat")), QSize(3000, 2000), "jpeg");
        QVERIFY(!path.isEmpty());
        MapWindow m({{"usrHotel1", "Grand Hotel", 16000, 4500}});
        m.prompts().answer(path);
        m.main().menuCommand(QStringLiteral("mnuMapPicture"))->trigger();
        QCOMPARE(m.prompts().shown().size(), 1);
        QCOMPARE(m.prompts().shown().at(0).kind, platform::ScriptedPrompter::Kind::OpenFile);
        QCOMPARE(m.main().picMap()->picture().size(), QSize(3000, 2000));
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapPicture")), path);
        QVERIFY(m.view()->sceneRect().width() >= m.main().picMap()->mapRect().right());
        QTRY_VERIFY(m.view()->horizontalScrollBar()->isVisible());
        const usrItem *hotel = m.item(QStringLiteral("usrHotel1"));
        QCOMPARE(QPointF(hotel->Left(), hotel->Top()), QPointF(16000, 4500));

        m.view()->fitToWindow();
        const double zoom = m.view()->zoom();
        testsupport::drag(m.item(QStringLiteral("usrHotel1")), QPoint(20, 10));
        QVERIFY(qAbs(m.rows().at(0).at(2).toDouble() - (16000 + 20 / zoom * 15)) < 0.01);

        frmMain again;
        QCOMPARE(again.picMap()->picture().size(), QSize(3000, 2000));
        QCOMPARE(m.prompts().shown().size(), 1); // no message on the way
    }

    // A remembered picture that cannot be read: the shipped one, and a
    // message why once the window is on the screen (not before it), owned
    // by it. 恢复自带图片 forgets the picture; 确定 keeps the setting (the file
    // may be back next time).
    void fallbackAtStart_data()
    {
        QTest::addColumn<QString>("answer"); // empty: unanswered, as Esc
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("恢复自带图片") << "恢复自带图片" << true;
        QTest::newRow("确定") << "确定" << false;
        QTest::newRow("Esc") << "" << false;
    }
    void fallbackAtStart()
    {
        QFETCH(QString, answer);
        QFETCH(bool, forgotten);
        testsupport::ProgramFolder folder;
        folder.createDatabase();
        const QString gone = folder.file(QStringLiteral("gone.jpg"));
        modIni::WriteIniValue(QStringLiteral("MapPicture"), gone);
        platform::ScriptedPrompter prompts;
        bool exposedWhenAsked = false;
        frmMain w;
        prompts.setWhileOpen([&](const platform::ScriptedPrompter::Shown &) {
            exposedWhenAsked = w.windowHandle() && w.windowHandle()->isExposed();
        });
        if (!answer.isEmpty())
            prompts.answer(answer);
        QCOMPARE(w.picMap()->picture().size(), QSize(1024, 768));
        QCOMPARE(prompts.shown().size(), 0);
        w.show();
        QTRY_COMPARE(prompts.shown().size(), 1);
        QVERIFY(exposedWhenAsked);
        const platform::ScriptedPrompter::Shown &message = prompts.shown().at(0);
        QVERIFY(message.text.startsWith(QStringLiteral("地图图片没有打开, 地图显示程序自带的图片")));
        QVERIFY(message.text.contains(gone));
        QCOMPARE(message.buttons, (QStringList{"恢复自带图片", "更换地图图片…", "确定"}));
        QCOMPARE(message.buttons.at(message.defaultButton), QStringLiteral("确定"));
        QCOMPARE(message.owner.data(), &w);
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapPicture")), forgotten ? QString() : gone);
        // Shown again (restored from minimized), it does not ask again.
        w.hide();
        w.show();
        QTest::qWait(100);
        QCOMPARE(prompts.shown().size(), 1);
    }

    // 恢复自带图片 as a command: the shipped picture, its caption, and the
    // picture forgotten.
    void restoreShippedPictureCommand()
    {
        MapWindow m;
        const QString path = writePicture(m.folder().file(QStringLiteral("city.png")), QSize(300, 200), "png");
        m.prompts().answer(path);
        m.main().menuCommand(QStringLiteral("mnuMapPicture"))->trigger();
        QCOMPARE(m.main().picMap()->picture().size(), QSize(300, 200));
        QCOMPARE(m.main().picMap()->title(), QString()); // not the shipped picture's city
        m.main().menuCommand(QStringLiteral("mnuShippedPicture"))->trigger();
        QCOMPARE(m.main().picMap()->picture().size(), QSize(1024, 768));
        QCOMPARE(m.main().picMap()->title(), QStringLiteral("昆明市卫星影象图"));
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapPicture")), QString());
        frmMain again;
        QCOMPARE(again.picMap()->picture().size(), QSize(1024, 768));
    }

    // 地图标题…: the caption of the map on either picture, remembered; a
    // cancel or a blank answer changes nothing; a title the settings cannot
    // give back whole is refused.
    void mapTitle_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("caption"); // afterwards
        QTest::addColumn<int>("prompts");
        QTest::newRow("a title") << " 大理市航拍图 " << "大理市航拍图" << 1;
        QTest::newRow("cancel") << "" << "昆明市卫星影象图" << 1;
        QTest::newRow("blanks") << "   " << "昆明市卫星影象图" << 1;
        QTest::newRow("39 characters") << QString(39, QChar(0x56fe)) << QString(39, QChar(0x56fe)) << 1;
        QTest::newRow("40 characters") << QString(40, QChar(0x56fe)) << "昆明市卫星影象图" << 2;
    }
    void mapTitle()
    {
        QFETCH(QString, typed);
        QFETCH(QString, caption);
        QFETCH(int, prompts);
        MapWindow m;
        m.prompts().answer(typed);
        m.main().menuCommand(QStringLiteral("mnuMapTitle"))->trigger();
        QCOMPARE(m.prompts().shown().size(), prompts);
        QCOMPARE(m.prompts().shown().at(0).defaultText, QStringLiteral("昆明市卫星影象图"));
        QCOMPARE(m.main().picMap()->title(), caption);
        frmMain again;
        QCOMPARE(again.picMap()->title(), caption);
        // A clerk's own picture keeps the clerk's title.
        const QString path = writePicture(m.folder().file(QStringLiteral("city.png")), QSize(300, 200), "png");
        QVERIFY(again.openMapPicture(path));
        QCOMPARE(again.picMap()->title(), caption == QStringLiteral("昆明市卫星影象图") ? QString() : caption);
    }

    // A file that is no picture: told why, the map and the setting stay.
    void unreadableChoiceChangesNothing()
    {
        MapWindow m;
        const QString bad = m.folder().file(QStringLiteral("notes.jpg"));
        QVERIFY(testsupport::writeAll(bad, "a text, not a picture"));
        m.prompts().answer(bad);
        m.main().menuCommand(QStringLiteral("mnuMapPicture"))->trigger();
        QCOMPARE(m.prompts().shown().size(), 2);
        QVERIFY(m.prompts().shown().at(1).text.startsWith(QStringLiteral("地图图片没有更换")));
        QCOMPARE(m.main().picMap()->picture().size(), QSize(1024, 768));
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapPicture")), QString());
        // Cancel in the dialog: nothing at all.
        m.main().menuCommand(QStringLiteral("mnuMapPicture"))->trigger();
        QCOMPARE(m.prompts().shown().size(), 3);
    }

    // A path the settings cannot give back whole (over 78 bytes) is used
    // now, not remembered, and the user is told so.
    void aPathTooLongToRemember()
    {
        MapWindow m;
        const QString folder = m.folder().file(QStringLiteral("航拍图片") + QString(40, QLatin1Char('x')));
        QVERIFY(QDir().mkpath(folder));
        const QString path = writePicture(folder + QStringLiteral("/city.png"), QSize(200, 100), "png");
        m.prompts().answer(path);
        m.main().menuCommand(QStringLiteral("mnuMapPicture"))->trigger();
        QCOMPARE(m.main().picMap()->picture().size(), QSize(200, 100));
        QCOMPARE(m.prompts().shown().size(), 2);
        QVERIFY(m.prompts().shown().at(1).text.contains(QStringLiteral("78 个字节")));
        QCOMPARE(modIni::ReadIniValue(QStringLiteral("MapPicture")), QString());
    }
};

CITYINFO_REGISTER_TEST(tst_MapPicture)
#include "tst_mappicture.moc"
