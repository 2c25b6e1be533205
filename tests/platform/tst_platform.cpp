// The platform layer: the INI profile functions the settings file relies on,
// the scripted prompt seam and the once-only window registry.

#include "TestSupport.h"

#include "platform/IniProfile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/WindowRegistry.h"

#include <QPointer>

using namespace platform;
using testsupport::readAll;
using testsupport::writeAll;

class tst_Platform : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(QStringLiteral("UserDefault.ini")); }

private Q_SLOTS:
    void cleanup() { QFile::remove(ini()); }

    // The read keeps at most 78 bytes of the code page (an 80-character
    // buffer with size 79); a cut never leaves half a Chinese character.
    void readLimit_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        const QString a78(78, QLatin1Char('a'));
        QTest::newRow("78 bytes whole") << a78 << a78;
        QTest::newRow("79 bytes cut") << a78 + QLatin1Char('b') << a78;
        QTest::newRow("120 bytes cut") << QString(120, QLatin1Char('x')) << QString(78, QLatin1Char('x'));
        const QString han39 = QString(39, QChar(0x6606)); // 昆, two bytes each
        QTest::newRow("39 Chinese = 78 bytes whole") << han39 << han39;
        QTest::newRow("40 Chinese cut to 39") << han39 + QChar(0x660E) << han39;
        QTest::newRow("77 bytes + a Chinese character") << QString(77, QLatin1Char('a')) + QChar(0x6606)
                                                         << QString(77, QLatin1Char('a'));
        QTest::newRow("Chinese value exact") << QStringLiteral("昆明市盘龙区") << QStringLiteral("昆明市盘龙区");
        QTest::newRow("empty") << QString() << QString();
    }
    void readLimit()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QVERIFY(writeProfileString(ini(), QStringLiteral("UserDefault"), QStringLiteral("k"), stored));
        QCOMPARE(readProfileString(ini(), QStringLiteral("UserDefault"), QStringLiteral("k"), {}, 79), expected);
    }

    // Files written by the desktop's own INI functions on a Chinese system:
    // GBK bytes, CRLF or LF, any case, blanks around names and values.
    void readsForeignFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QByteArray gbkPath = QByteArray("D:\\\xca\xfd\xbe\xdd\\Data.mdb"); // D:\数据\Data.mdb in GBK
        QTest::newRow("CRLF, GBK value") << QByteArray("[UserDefault]\r\nDataBaseFilePath=") + gbkPath + "\r\n"
                                         << "UserDefault" << "DataBaseFilePath" << QStringLiteral("D:\\数据\\Data.mdb");
        QTest::newRow("LF only") << QByteArray("[UserDefault]\nscale=1:500\n") << "UserDefault" << "scale" << "1:500";
        QTest::newRow("case of names") << QByteArray("[userdefault]\r\nSCALE=1:250\r\n") << "UserDefault" << "scale"
                                       << "1:250";
        QTest::newRow("blanks around") << QByteArray("  [ UserDefault ]  \r\n  scale  =   1:42   \r\n") << "UserDefault"
                                       << "scale" << "1:42";
        QTest::newRow("quoted value") << QByteArray("[UserDefault]\r\nscale=\"1:7\"\r\n") << "UserDefault" << "scale"
                                      << "1:7";
        QTest::newRow("other section first") << QByteArray("[Other]\r\nscale=9\r\n[UserDefault]\r\nscale=1:3\r\n")
                                             << "UserDefault" << "scale" << "1:3";
        QTest::newRow("garbage lines") << QByteArray("\xff\xfe garbage\r\n;comment\r\n[UserDefault\r\nnoequals\r\n"
                                                     "[UserDefault]\r\n===\r\nscale=1:8\r\n")
                                       << "UserDefault" << "scale" << "1:8";
        QTest::newRow("no final newline") << QByteArray("[UserDefault]\r\nscale=1:9") << "UserDefault" << "scale"
                                          << "1:9";
        QTest::newRow("key absent") << QByteArray("[UserDefault]\r\nscale=1:9\r\n") << "UserDefault" << "SqlUser"
                                    << "";
        QTest::newRow("key in another section only") << QByteArray("[X]\r\nscale=1:9\r\n") << "UserDefault"
                                                      << "scale" << "";
    }
    void readsForeignFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QVERIFY(writeAll(ini(), file));
        QCOMPARE(readProfileString(ini(), section, key, {}, 79), expected);
    }

    void missingFileReadsFallback()
    {
        QCOMPARE(readProfileString(ini(), QStringLiteral("UserDefault"), QStringLiteral("scale"),
                                   QStringLiteral("1:100"), 79),
                 QStringLiteral("1:100"));
        QVERIFY(!QFile::exists(ini()));
    }

    // A write changes one line and leaves every other byte of the file alone;
    // new text goes out in GBK with CRLF, as the desktop's functions write it.
    void writeKeepsTheRest_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray() << "scale" << QStringLiteral("1:100")
                                  << QByteArray("[UserDefault]\r\nscale=1:100\r\n");
        QTest::newRow("Chinese in GBK") << QByteArray() << "DataBaseFilePath" << QStringLiteral("/srv/昆明/Data.mdb")
                                        << QByteArray("[UserDefault]\r\nDataBaseFilePath=/srv/\xc0\xa5\xc3\xf7/Data.mdb\r\n");
        QTest::newRow("replace, keep others")
            << QByteArray("; note\r\n[Other]\r\nscale=5\r\n[UserDefault]\r\nSCALE = 1:3\r\nx=\xff\r\n")
            << "scale" << QStringLiteral("1:4")
            << QByteArray("; note\r\n[Other]\r\nscale=5\r\n[UserDefault]\r\nscale=1:4\r\nx=\xff\r\n");
        QTest::newRow("add to the right section")
            << QByteArray("[UserDefault]\r\nscale=1:3\r\n\r\n[Other]\r\nk=v\r\n") << "SqlUser" << QString()
            << QByteArray("[UserDefault]\r\nscale=1:3\r\nSqlUser=\r\n\r\n[Other]\r\nk=v\r\n");
        QTest::newRow("LF file stays LF") << QByteArray("[UserDefault]\nscale=1:3\n") << "SqlPSW" << QString()
                                          << QByteArray("[UserDefault]\nscale=1:3\nSqlPSW=\n");
        QTest::newRow("section appended") << QByteArray("[Other]\r\nk=v") << "scale" << QStringLiteral("1:9")
                                          << QByteArray("[Other]\r\nk=v\r\n[UserDefault]\r\nscale=1:9\r\n");
    }
    void writeKeepsTheRest()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            QVERIFY(writeAll(ini(), before));
        QVERIFY(writeProfileString(ini(), QStringLiteral("UserDefault"), key, value));
        QCOMPARE(readAll(ini()), after);
        QCOMPARE(readProfileString(ini(), QStringLiteral("UserDefault"), key, {}, 79), value);
    }

    void writeToUnwritableFolderFails()
    {
        QVERIFY(!writeProfileString(m_dir.filePath(QStringLiteral("no/such/folder/x.ini")), QStringLiteral("S"),
                                    QStringLiteral("k"), QStringLiteral("v")));
    }

    // An unanswered prompt returns "cancel" at once, and is counted, so a
    // test never hangs on a dialog.
    void scriptedPrompter()
    {
        ScriptedPrompter prompts;
        prompts.answer(vbYes);
        prompts.answer(QStringLiteral("typed"));
        QCOMPARE(MsgBox(QStringLiteral("q?"), vbYesNo + vbQuestion), int(vbYes));
        QCOMPARE(InputBox(QStringLiteral("p"), QStringLiteral("d")), QStringLiteral("typed"));
        QCOMPARE(MsgBox(QStringLiteral("again?"), vbYesNo), int(vbNo));
        QCOMPARE(InputBox(QStringLiteral("p"), QStringLiteral("d")), QString());
        QCOMPARE(prompts.unanswered(), 2);
        QCOMPARE(prompts.shown().size(), 4);
        QCOMPARE(prompts.shown().at(0).title, QStringLiteral("城市基本信息"));
        QCOMPARE(prompts.shown().at(1).defaultText, QStringLiteral("d"));
    }

    void windowExistsOnce()
    {
        int made = 0;
        auto make = [&made]() -> QWidget * {
            ++made;
            return new QWidget;
        };
        const ShownWindow first = showWindowOnce(QStringLiteral("frmX"), make);
        const ShownWindow second = showWindowOnce(QStringLiteral("frmX"), make);
        QVERIFY(first.created);
        QVERIFY(!second.created);
        QCOMPARE(second.window, first.window);
        QCOMPARE(made, 1);
        QPointer<QWidget> w = first.window;
        w->close(); // discarded when closed; showing it again makes a new one at once
        QVERIFY(showWindowOnce(QStringLiteral("frmX"), make).created);
        QCOMPARE(made, 2);
        QTRY_VERIFY(w.isNull());
        openWindow(QStringLiteral("frmX"))->close();
    }

    // A prompt while a window is built lets the command run again: no
    // second window comes of it.
    void windowBuiltOnceDuringAPrompt()
    {
        int made = 0;
        std::function<QWidget *()> make;
        make = [&]() -> QWidget * {
            ++made;
            const ShownWindow inner = showWindowOnce(QStringLiteral("frmY"), make);
            if (inner.window)
                return nullptr;
            return new QWidget;
        };
        const ShownWindow shown = showWindowOnce(QStringLiteral("frmY"), make);
        QVERIFY(shown.created);
        QCOMPARE(made, 1);
        shown.window->close();
    }
};

CITYINFO_REGISTER_TEST(tst_Platform)
#include "tst_platform.moc"
