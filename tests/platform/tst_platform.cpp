// The platform layer: the INI profile functions the settings file relies on,
// the scripted prompt seam and the once-only window registry.

#include "TestSupport.h"

#include "platform/IniProfile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/WindowRegistry.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringEncoder>
#include <functional>

using namespace platform;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// A settings file as other editors save it: UTF-8 or UTF-16LE, each with
// its byte-order mark.
QByteArray utf8Bom(const QString &text)
{
    // The three mark bytes contain no NUL, so building the QByteArray from the bare literal takes
    // them whole.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// QStringEncoder writes no byte-order mark unless asked to by a flag, so the mark is put in front
// by hand. An empty text would give the two mark bytes alone.
QByteArray utf16Bom(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
}

// A field of /proc/self/status in kB.
qint64 statusKb(const QByteArray &field)
{
    // Returns -1 when the file cannot be opened or has no such field. For a line "VmRSS:   1234
    // kB" the part after the colon is trimmed to "1234 kB" and split at the blank, which gives
    // 1234.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon is part of the match so that a field whose name merely begins with the wanted
        // one is not taken for it.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// How far the peak resident memory rose above its level before `run`, in
// kB; -1 where the peak cannot be reset, or says nothing of the code's own
// use (AddressSanitizer keeps freed memory in quarantine and shadows the rest).
qint64 peakGrowthKb(const std::function<void()> &run)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs makes Linux reset the process's peak resident size to its present
    // one. Under AddressSanitizer the first condition already ends the test, so the file is not
    // even opened.
    if (sanitized || !clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    // QFile buffers the byte; closing hands it to the kernel. Without this the reset would come
    // when the file object is destroyed, after the measurement, and an older, higher peak would be
    // counted.
    clear.close();
    // The level is taken after the reset and right before the run. With 20000 kB here and a peak
    // of 21500 kB afterwards the result is 1500, even if the run has freed that memory again by
    // then.
    const qint64 before = statusKb("VmRSS");
    run();
    return statusKb("VmHWM") - before;
}

} // namespace

// Qt Test calls a slot ending in _data first, then the slot of the same name once for each row it
// added. The file tests share one path, so each row depends on cleanup() having removed what the
// row before it left there.
class tst_Platform : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole test object and is deleted with it; tests are kept apart by
    // removing the file, not by changing folders.
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(QStringLiteral("UserDefault.ini")); }

private Q_SLOTS:
    // Qt Test runs this after every test function and after every data row. Rows with an empty
    // starting file rely on it: they write nothing and expect that no file exists.
    void cleanup() { QFile::remove(ini()); }

    // The read keeps at most 78 bytes of the code page (an 80-character
    // buffer with size 79); a cut never leaves half a Chinese character.
    void readLimit_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        const QString a78(78, QLatin1Char('a'));
        QTest::newRow("78 bytes whole") << a78 << a78;
        // One byte of the size 79 is kept for the terminator, so 78 remain and the 79th, the "b",
        // is lost.
        QTest::newRow("79 bytes cut") << a78 + QLatin1Char('b') << a78;
        QTest::newRow("120 bytes cut") << QString(120, QLatin1Char('x')) << QString(78, QLatin1Char('x'));
        // 39 characters of two bytes make exactly 78, the longest Chinese value that fits.
        const QString han39 = QString(39, QChar(0x6606)); // 昆, two bytes each
        QTest::newRow("39 Chinese = 78 bytes whole") << han39 << han39;
        // The 40th character would take bytes 79 and 80, so it goes as a whole.
        QTest::newRow("40 Chinese cut to 39") << han39 + QChar(0x660E) << han39;
        // 77 + 2 = 79 bytes is one too many. The lead byte alone would still fit, but the result
        // has to stop at 77 and not end in half a character.
        QTest::newRow("77 bytes + a Chinese character") << QString(77, QLatin1Char('a')) + QChar(0x6606)
                                                         << QString(77, QLatin1Char('a'));
        QTest::newRow("Chinese value exact") << QStringLiteral("昆明市盘龙区") << QStringLiteral("昆明市盘龙区");
        QTest::newRow("empty") << QString() << QString();
    }
    void readLimit()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // The value goes through the writer first, which stores it uncut; the limit applies on
        // reading.
        QVERIFY(writeProfileString(ini(), QStringLiteral("UserDefault"), QStringLiteral("k"), stored));
        // The fallback is empty, so a key that was not found fails every row except the one that
        // expects an empty value.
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
        // A plain string literal streamed into a row becomes a QString, which is why the section
        // and key columns need no wrapping, while file contents must be given as QByteArray.
        QTest::newRow("CRLF, GBK value") << QByteArray("[UserDefault]\r\nDataBaseFilePath=") + gbkPath + "\r\n"
                                         << "UserDefault" << "DataBaseFilePath" << QStringLiteral("D:\\数据\\Data.mdb");
        QTest::newRow("LF only") << QByteArray("[UserDefault]\nscale=1:500\n") << "UserDefault" << "scale" << "1:500";
        QTest::newRow("case of names") << QByteArray("[userdefault]\r\nSCALE=1:250\r\n") << "UserDefault" << "scale"
                                       << "1:250";
        QTest::newRow("blanks around") << QByteArray("  [ UserDefault ]  \r\n  scale  =   1:42   \r\n") << "UserDefault"
                                       << "scale" << "1:42";
        // The pair of quotes around a value is not part of it.
        QTest::newRow("quoted value") << QByteArray("[UserDefault]\r\nscale=\"1:7\"\r\n") << "UserDefault" << "scale"
                                      << "1:7";
        // The same key stands in both sections; finding 9 would mean that the search ignored the
        // section.
        QTest::newRow("other section first") << QByteArray("[Other]\r\nscale=9\r\n[UserDefault]\r\nscale=1:3\r\n")
                                             << "UserDefault" << "scale" << "1:3";
        // The first two bytes equal the UTF-16LE mark, yet the rest is single-byte text and the
        // key must be found. So the mark by itself must not commit the reader to UTF-16 here. The
        // line of equals signs has an empty name and must not disturb the lines after it.
        QTest::newRow("garbage lines") << QByteArray("\xff\xfe garbage\r\n;comment\r\nnoequals\r\n"
                                                     "[UserDefault]\r\n===\r\nscale=1:8\r\n")
                                       << "UserDefault" << "scale" << "1:8";
        // The last line counts even when the end of the file is what ends it.
        QTest::newRow("no final newline") << QByteArray("[UserDefault]\r\nscale=1:9") << "UserDefault" << "scale"
                                          << "1:9";
        QTest::newRow("key absent") << QByteArray("[UserDefault]\r\nscale=1:9\r\n") << "UserDefault" << "SqlUser"
                                    << "";
        QTest::newRow("key in another section only") << QByteArray("[X]\r\nscale=1:9\r\n") << "UserDefault"
                                                      << "scale" << "";

        // Lone CR line ends (as old Mac editors save), and line ends mixed.
        QTest::newRow("lone CR") << QByteArray("[UserDefault]\rscale=1:100\rSqlUser=\r") << "UserDefault" << "scale"
                                 << "1:100";
        // Here a lone CR must both end the first section and separate two keys, and the wanted
        // line has no line end at all.
        QTest::newRow("lone CR, other section first")
            << QByteArray("[Other]\rscale=9\r[UserDefault]\rDataBaseFilePath=x\rscale=1:250") << "UserDefault"
            << "scale" << "1:250";
        QTest::newRow("mixed line ends") << QByteArray("[Other]\nscale=9\r[UserDefault]\r\nscale=1:3\n") << "UserDefault"
                                         << "scale" << "1:3";

        // UTF-8 and UTF-16LE files with a byte-order mark read as the
        // code-page ones do. A value keeps as many characters as fit in 78
        // bytes of the code page (two a Chinese character); a character the
        // code page lacks counts four bytes, as GB18030 writes it.
        const QString path = QStringLiteral("D:\\数据\\Data.mdb");
        QTest::newRow("UTF-8 BOM") << utf8Bom(QStringLiteral("[UserDefault]\r\nDataBaseFilePath=") + path + "\r\n")
                                   << "UserDefault" << "DataBaseFilePath" << path;
        // Combines the rules for names, blanks and quotes after the mark has been skipped; were
        // the mark left in the text, the first header would not start with its bracket.
        QTest::newRow("UTF-8 BOM, case, blanks, quotes, LF")
            << utf8Bom(QStringLiteral("[other]\nscale=1\n[ userdefault ]\n  SCALE =  \"1:两百\"  \n")) << "UserDefault"
            << "scale" << QStringLiteral("1:两百");
        QTest::newRow("UTF-16LE BOM") << utf16Bom(QStringLiteral("[UserDefault]\r\nDataBaseFilePath=") + path + "\r\n")
                                      << "UserDefault" << "DataBaseFilePath" << path;
        // Single quotes are taken off like double ones.
        QTest::newRow("UTF-16LE BOM, lone CR, case, blanks, quotes")
            << utf16Bom(QStringLiteral("[X]\rscale=2\r[ userDEFAULT ]\r  Scale = '1:5'\r")) << "UserDefault" << "scale"
            << "1:5";
        QTest::newRow("UTF-16LE BOM, key absent") << utf16Bom(QStringLiteral("[UserDefault]\r\nscale=1:5\r\n"))
                                                  << "UserDefault" << "SqlUser" << "";
        const QString han40(40, QChar(0x6606)); // 昆: three bytes in UTF-8, two in the code page
        // The limit counts code-page bytes, not bytes of the file: 40 characters are 120 bytes in
        // UTF-8 but 80 in the code page, so 39 remain. Counting file bytes would leave 78 / 3 =
        // 26.
        QTest::newRow("UTF-8: 40 Chinese cut to 39") << utf8Bom("[UserDefault]\nk=" + han40) << "UserDefault" << "k"
                                                     << han40.left(39);
        // 77 + 2 = 79 in code-page bytes, so the last character is dropped just as in a GBK file.
        QTest::newRow("UTF-16LE: 77 bytes + a Chinese character")
            << utf16Bom("[UserDefault]\r\nk=" + QString(77, QLatin1Char('a')) + QChar(0x6606)) << "UserDefault" << "k"
            << QString(77, QLatin1Char('a'));
        // One character outside the basic plane, held as two QChars; a cut has to keep both or
        // neither.
        const QString grin = QStringLiteral("\U0001F600");
        // 74 + 4 = 78 bytes, so the character just fits.
        QTest::newRow("UTF-8: 74 bytes + a character outside the code page")
            << utf8Bom("[UserDefault]\nk=" + QString(74, QLatin1Char('a')) + grin) << "UserDefault" << "k"
            << QString(74, QLatin1Char('a')) + grin;
        // 75 + 4 = 79 bytes, so the character is dropped, with no lone surrogate left behind.
        QTest::newRow("UTF-16LE: 75 bytes + a character outside the code page")
            << utf16Bom("[UserDefault]\nk=" + QString(75, QLatin1Char('a')) + grin) << "UserDefault" << "k"
            << QString(75, QLatin1Char('a'));

        // Long lines are read in pieces: blanks, quotes and names still
        // count the same way whatever their length.
        const QByteArray mega(1 << 20, 'y');
        // One megabyte spans sixteen of the reader's 64 KB pieces, so whatever has to be
        // remembered about a line must survive many piece borders.
        const QByteArray blanks(1 << 20, ' ');
        QTest::newRow("long value cut") << QByteArray("[UserDefault]\r\nscale=") + mega + "\r\nk=v\r\n" << "UserDefault"
                                        << "scale" << QString(78, QLatin1Char('y'));
        // The closing quote comes a megabyte after the cut. Whether the opening quote belongs to
        // the value is known only at the end of the line, so the reader must go on to there
        // although it has enough characters.
        QTest::newRow("long quoted value loses its quote")
            << QByteArray("[UserDefault]\r\nscale=\"") + mega + "\"\r\n" << "UserDefault" << "scale"
            << QString(78, QLatin1Char('y'));
        // Without a closing quote the opening one is an ordinary character and uses up one of the
        // 78 bytes, which leaves room for 77 letters.
        QTest::newRow("long open quote kept") << QByteArray("[UserDefault]\r\nscale=\"") + mega + "\r\n" << "UserDefault"
                                              << "scale" << QLatin1Char('"') + QString(77, QLatin1Char('y'));
        // The closing quote is still the last character that counts, however many blanks follow
        // it.
        QTest::newRow("quoted value, long blank tail")
            << QByteArray("[UserDefault]\r\nscale=\"1:7\"") + blanks + "\r\n" << "UserDefault" << "scale" << "1:7";
        QTest::newRow("long blanks around the key")
            << QByteArray("[UserDefault]\r\n") + blanks + "scale" + blanks + "=1:6\r\n" << "UserDefault" << "scale"
            << "1:6";
        QTest::newRow("long blanks inside the header")
            << QByteArray("[") + blanks + "UserDefault" + blanks + "]\r\nscale=1:4\r\n" << "UserDefault" << "scale"
            << "1:4";
        // Three traps in one section: a long value, a long line without an equals sign, and a long
        // name with a bracket inside. A bracket that is not the first character of the line does
        // not open a section, so the search stays in UserDefault.
        QTest::newRow("long lines before the key")
            << QByteArray("[UserDefault]\r\nnote=") + mega + "\r\n" + mega + "\r\nx[" + mega + "=x\r\nscale=1:2\r\n"
            << "UserDefault" << "scale" << "1:2";
        // The name is far longer than the one asked for, but the line must still be known as a
        // header; otherwise the key below it would be found in the wrong section.
        QTest::newRow("long header of another section ends it")
            << QByteArray("[UserDefault]\r\n[") + mega + "]\r\nscale=1:2\r\n" << "UserDefault" << "scale" << "";
    }
    void readsForeignFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The bytes go to disk as they are, without the module's own writer, so the reader is
        // tested on files it had no part in making.
        QVERIFY(writeAll(ini(), file));
        QCOMPARE(readProfileString(ini(), section, key, {}, 79), expected);
    }

    // Cases recorded with the desktop's own functions on Windows 10 where a
    // plain reading of the format would differ: a long value read into a
    // large buffer, comments, a header without its "]", blanks around the
    // caller's names, the fallback's tabs and line ends.
    void readsAsWindows_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<QString>("expected");
        const QString a300(300, QLatin1Char('a'));
        // With a large buffer all 300 characters come back; the cut depends on the caller's size
        // and not on a fixed limit.
        QTest::newRow("300 characters, buffer of 1024") << "[S]\r\nk=" + a300.toLatin1() + "\r\n" << "S" << "k" << ""
                                                        << 1024 << a300;
        QTest::newRow("300 characters in quotes, buffer of 1024")
            << "[S]\r\nk=\"" + a300.toLatin1() + "\"\r\n" << "S" << "k" << "" << 1024 << a300;
        // The exact fit: 300 characters and the terminator make 301.
        QTest::newRow("300 characters, buffer of 301") << "[S]\r\nk=" + a300.toLatin1() + "\r\n" << "S" << "k" << ""
                                                       << 301 << a300;
        // The key asked for is the comment's own text up to the equals sign. Getting "none" shows
        // that the line was skipped and the fallback used.
        QTest::newRow("a comment is no key") << QByteArray("[S]\r\n;k=v\r\n") << "S" << ";k" << "none" << 79
                                             << "none";
        // Blanks and a tab before the semicolon do not turn the comment into a key.
        QTest::newRow("a comment after blanks") << QByteArray("[S]\r\n \t;k=v\r\nk=w\r\n") << "S" << ";k" << ""
                                                << 79 << "";
        QTest::newRow("the key after a comment of it") << QByteArray("[S]\r\n;k=v\r\nk=w\r\n") << "S" << "k" << ""
                                                       << 79 << "w";
        QTest::newRow("a header without ] opens the section") << QByteArray("[S\r\nk=v\r\n") << "S" << "k" << ""
                                                              << 79 << "v";
        // A header that lacks its bracket still closes section S, so the key belongs to T and is
        // not found.
        QTest::newRow("... and ends the one before") << QByteArray("[S]\r\n[T\r\nk=v\r\n") << "S" << "k" << ""
                                                     << 79 << "";
        QTest::newRow("blanks around the names asked for") << QByteArray("[sec]\r\nkey=v\r\n") << " sec " << "\tkey "
                                                           << "" << 79 << "v";
        // The fallback is not treated like a value from a file, whose blanks are trimmed at both
        // ends: tabs and line ends stay.
        QTest::newRow("fallback keeps tabs and line ends") << QByteArray() << "S" << "k" << "\t1:100\r\n" << 79
                                                           << "\t1:100\r\n";
        // Trailing blanks are cut from the fallback, but the leading one is kept.
        QTest::newRow("fallback loses trailing blanks") << QByteArray() << "S" << "k" << " 1:100   " << 79 << " 1:100";
    }
    void readsAsWindows()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, fallback);
        QFETCH(int, bufferSize);
        QFETCH(QString, expected);
        // An empty column stands for a missing file, not for a file of zero length.
        if (!file.isEmpty())
            QVERIFY(writeAll(ini(), file));
        QCOMPARE(readProfileString(ini(), section, key, fallback, bufferSize), expected);
    }

    // The writes as Windows makes them: the caller's names trimmed, and the
    // delete forms (a key's null value, a section's null key).
    void writesAsWindows_data()
    {
        QTest::addColumn<QByteArray>("before");
        // The test slot chooses the function to call by this text; anything but the first two
        // names runs the section removal, which does not use the key column.
        QTest::addColumn<QString>("operation"); // write, remove key, remove section
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("blanks around the names") << QByteArray() << "write" << " sec " << " key " << QByteArray("[sec]\r\nkey=v\r\n");
        // Names must be trimmed before the search too. Otherwise the existing key would be missed
        // and a second section or key written.
        QTest::newRow("blanks around the names, existing key")
            << QByteArray("[sec]\r\nkey=old\r\n") << "write" << " sec" << "key\t" << QByteArray("[sec]\r\nkey=v\r\n");
        // The match ignores case and the blanks before the equals sign, and the k of section A
        // stays because removal is limited to the section named.
        QTest::newRow("key removed") << QByteArray("[A]\r\nk=1\r\n[S]\r\nx=1\r\nK = 2\r\ny=3\r\n") << "remove key"
                                     << "S" << "k" << QByteArray("[A]\r\nk=1\r\n[S]\r\nx=1\r\ny=3\r\n");
        // The whole line goes, while the line before it keeps its own line end.
        QTest::newRow("last key removed, no line end") << QByteArray("[S]\nx=1\nk=2") << "remove key" << "S" << "k"
                                                       << QByteArray("[S]\nx=1\n");
        // Removing what is not there counts as success and must not even add the missing final
        // line end.
        QTest::newRow("absent key: file unchanged") << QByteArray("[S]\r\nx=1") << "remove key" << "S" << "k"
                                                    << QByteArray("[S]\r\nx=1");
        // Both S and s go, since section names ignore case. The blank line before T goes as well
        // because it lies within the first of them, while the comment above the first header
        // belongs to no section and stays.
        QTest::newRow("section removed, every one of the name")
            << QByteArray("; top\r\n[S]\r\nx=1\r\n\r\n[T]\r\ny=2\r\n[s]\r\nz=3\r\n") << "remove section" << "S" << ""
            << QByteArray("; top\r\n[T]\r\ny=2\r\n");
        QTest::newRow("section removed, UTF-16LE")
            << utf16Bom(QStringLiteral("[S]\r\nx=1\r\n[T]\r\ny=2\r\n")) << "remove section" << "S" << ""
            << utf16Bom(QStringLiteral("[T]\r\ny=2\r\n"));
    }
    void writesAsWindows()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, operation);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            QVERIFY(writeAll(ini(), before));
        bool ok = false;
        if (operation == QLatin1String("write"))
            ok = writeProfileString(ini(), section, key, QStringLiteral("v"));
        else if (operation == QLatin1String("remove key"))
            ok = removeProfileKey(ini(), section, key);
        else
            ok = removeProfileSection(ini(), section);
        QVERIFY(ok);
        // Raw bytes are compared, so a changed line end or encoding fails the test as well as a
        // wrong text.
        QCOMPARE(readAll(ini()), after);
    }

    // A value kept in memory reads back as the file would give it.
    void valueAsRead_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks and quotes") << "  \"1:5\"  " << "1:5";
        // 40 characters are 80 bytes; the limit of 78 leaves 39.
        QTest::newRow("cut to 78 bytes") << QString(40, QChar(0x6606)) << QString(39, QChar(0x6606));
        // A line end within the value would end the line in the file, so the text after it cannot
        // be part of what is read back.
        QTest::newRow("first line only") << "a\r\nb" << "a";
    }
    void valueAsRead()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The same expectation is checked twice, in memory here and through a real file below, so
        // the two ways cannot drift apart unnoticed.
        QCOMPARE(profileValueAsRead(value, 79), expected);
        QVERIFY(writeProfileString(ini(), QStringLiteral("S"), QStringLiteral("k"), value));
        QCOMPARE(readProfileString(ini(), QStringLiteral("S"), QStringLiteral("k"), {}, 79), expected);
    }

    void missingFileReadsFallback()
    {
        QCOMPARE(readProfileString(ini(), QStringLiteral("UserDefault"), QStringLiteral("scale"),
                                   QStringLiteral("1:100"), 79),
                 QStringLiteral("1:100"));
        // Reading must not create the file as a side effect.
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
        // The whole line is rewritten with the caller's spelling and without blanks, so "SCALE =
        // 1:3" becomes "scale=1:4". The equal key in the other section and the byte that is no
        // valid GBK text must come through untouched.
        QTest::newRow("replace, keep others")
            << QByteArray("; note\r\n[Other]\r\nscale=5\r\n[UserDefault]\r\nSCALE = 1:3\r\nx=\xff\r\n")
            << "scale" << QStringLiteral("1:4")
            << QByteArray("; note\r\n[Other]\r\nscale=5\r\n[UserDefault]\r\nscale=1:4\r\nx=\xff\r\n");
        // The new key goes after the last line with text in its section, ahead of the blank line
        // that separates it from the next. A null QString as the value writes an empty value here;
        // deleting a key has its own function.
        QTest::newRow("add to the right section")
            << QByteArray("[UserDefault]\r\nscale=1:3\r\n\r\n[Other]\r\nk=v\r\n") << "SqlUser" << QString()
            << QByteArray("[UserDefault]\r\nscale=1:3\r\nSqlUser=\r\n\r\n[Other]\r\nk=v\r\n");
        QTest::newRow("LF file stays LF") << QByteArray("[UserDefault]\nscale=1:3\n") << "SqlPSW" << QString()
                                          << QByteArray("[UserDefault]\nscale=1:3\nSqlPSW=\n");
        // The last line has no line end, so one is added first; otherwise the header would be
        // glued to "k=v" and not be seen as a header.
        QTest::newRow("section appended") << QByteArray("[Other]\r\nk=v") << "scale" << QStringLiteral("1:9")
                                          << QByteArray("[Other]\r\nk=v\r\n[UserDefault]\r\nscale=1:9\r\n");

        // A file keeps the line ends and the encoding it was read in, its
        // byte-order mark included; each line keeps its own line end.
        QTest::newRow("lone CR: key added")
            << QByteArray("[UserDefault]\rscale=1:3\r\r[Other]\rk=v\r") << "SqlPSW" << QString()
            << QByteArray("[UserDefault]\rscale=1:3\rSqlPSW=\r\r[Other]\rk=v\r");
        QTest::newRow("lone CR: replaced")
            << QByteArray("[Other]\rk=v\r[UserDefault]\rscale=1:3\r") << "scale" << QStringLiteral("1:4")
            << QByteArray("[Other]\rk=v\r[UserDefault]\rscale=1:4\r");
        QTest::newRow("lone CR: section appended") << QByteArray("[Other]\rk=v") << "scale" << QStringLiteral("1:9")
                                                   << QByteArray("[Other]\rk=v\r[UserDefault]\rscale=1:9\r");
        // The replaced line keeps its own LF, although the lines above it end in LF, CR and CRLF.
        QTest::newRow("mixed line ends kept") << QByteArray("[Other]\nk=v\r[UserDefault]\r\nscale=1:3\n") << "scale"
                                              << QStringLiteral("1:4")
                                              << QByteArray("[Other]\nk=v\r[UserDefault]\r\nscale=1:4\n");
        // New text must be written in the file's encoding. GBK bytes in a file that carries a
        // UTF-8 mark would not read back as the same characters.
        QTest::newRow("UTF-8 BOM: replaced")
            << utf8Bom(QStringLiteral("[UserDefault]\r\nDataBaseFilePath=/旧\r\nscale=1:3\r\n")) << "DataBaseFilePath"
            << QStringLiteral("/srv/昆明/Data.mdb")
            << utf8Bom(QStringLiteral("[UserDefault]\r\nDataBaseFilePath=/srv/昆明/Data.mdb\r\nscale=1:3\r\n"));
        QTest::newRow("UTF-8 BOM, LF: key added") << utf8Bom(QStringLiteral("[UserDefault]\nscale=1:3\n")) << "SqlUser"
                                                  << QStringLiteral("名")
                                                  << utf8Bom(QStringLiteral("[UserDefault]\nscale=1:3\nSqlUser=名\n"));
        QTest::newRow("UTF-8 BOM: section appended")
            << utf8Bom(QStringLiteral("[其他]\r\nk=v\r\n")) << "scale" << QStringLiteral("1:9")
            << utf8Bom(QStringLiteral("[其他]\r\nk=v\r\n[UserDefault]\r\nscale=1:9\r\n"));
        QTest::newRow("UTF-16LE BOM: replaced")
            << utf16Bom(QStringLiteral("[UserDefault]\r\nDataBaseFilePath=/旧\r\nscale=1:3\r\n")) << "DataBaseFilePath"
            << QStringLiteral("/srv/昆明/Data.mdb")
            << utf16Bom(QStringLiteral("[UserDefault]\r\nDataBaseFilePath=/srv/昆明/Data.mdb\r\nscale=1:3\r\n"));
        QTest::newRow("UTF-16LE BOM, lone CR: key added")
            << utf16Bom(QStringLiteral("[UserDefault]\rscale=1:3\r")) << "DataBaseFilePath"
            << QStringLiteral("/srv/昆明")
            << utf16Bom(QStringLiteral("[UserDefault]\rscale=1:3\rDataBaseFilePath=/srv/昆明\r"));
        // The file's only line end is a CRLF split between two of the
        // reader's 64 KB pieces: it still counts as one CRLF.
        const QByteArray header = "[Other]" + QByteArray(65535 - 7, ' ');
        // "[Other]" is 7 bytes, so the padding brings the header to 65535. The CR is then the last
        // byte of the first 65536 and the LF the first of the next piece. Taken as a lone CR, it
        // would make the added lines end in CR alone.
        QTest::newRow("CRLF across a read piece") << header + "\r\nk=v" << "scale" << QStringLiteral("1:9")
                                                  << header + "\r\nk=v\r\n[UserDefault]\r\nscale=1:9\r\n";
        // 32767 characters take 65534 bytes. Counted from after the mark, the CR fills bytes 65534
        // and 65535 and the LF starts at 65536, the next piece.
        const QString header16 = "[Other]" + QString(32767 - 7, QLatin1Char(' '));
        QTest::newRow("UTF-16LE: CRLF across a read piece")
            << utf16Bom(header16 + "\r\nk=v") << "scale" << QStringLiteral("1:9")
            << utf16Bom(header16 + "\r\nk=v\r\n[UserDefault]\r\nscale=1:9\r\n");
        // The file exists but holds no text; its mark alone decides that the new section is
        // written in UTF-16LE and is not repeated.
        QTest::newRow("UTF-16LE BOM only: section appended")
            << QByteArray("\xFF\xFE") << "scale" << QStringLiteral("1:100")
            << utf16Bom(QStringLiteral("[UserDefault]\r\nscale=1:100\r\n"));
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
        // Reading back through the module shows that the line is also found again in the file's
        // encoding, which the byte comparison alone does not tell.
        QCOMPARE(readProfileString(ini(), QStringLiteral("UserDefault"), key, {}, 79), value);
    }

    // A settings file of 100 MB costs a few MB at most, to read a key at
    // its end, a cut quoted value of 40 MB, or to write one key: the file
    // is read and copied in pieces.
    void largeFileCostsLittleMemory()
    {
        {
            // The inner block closes the file, and so writes out what is still buffered, before
            // anything reads it.
            QFile f(ini());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Other]\r\n");
            // 4 + 94 + 2 = 100 bytes a line. Ten thousand of them make 1 MB, and sixty such blocks
            // put 60 MB ahead of the section that is looked for.
            const QByteArray line = "key=" + QByteArray(94, 'v') + "\r\n";
            const QByteArray lines = line.repeated(10000); // 1 MB
            for (int i = 0; i < 60; ++i)
                f.write(lines);
            f.write("[UserDefault]\r\nDataBaseFilePath=\"");
            // Four bytes times 262144 is one megabyte; forty of them form a single quoted line of
            // about 42 MB, which a reader that holds whole lines could not take within the limit.
            const QByteArray shuju = QByteArray("\xca\xfd\xbe\xdd").repeated(1 << 18); // 数据, 1 MB
            for (int i = 0; i < 40; ++i)
                f.write(shuju);
            f.write("\"\r\nscale=1:100\r\n");
            QVERIFY(f.size() > 100'000'000);
        }
        const qint64 size = QFileInfo(ini()).size();
        const qint64 limitKb = 4 * 1024;
        const QString section = QStringLiteral("UserDefault");
        // Declared outside the measured function so that the results can be checked once the
        // measurement is over.
        QString scale, path;
        const qint64 readKb = peakGrowthKb([&] {
            scale = readProfileString(ini(), section, QStringLiteral("scale"), {}, 79);
            path = readProfileString(ini(), section, QStringLiteral("DataBaseFilePath"), {}, 79);
        });
        // A negative growth means that nothing could be measured. The test is then skipped as a
        // whole, the checks of the values read included.
        if (readKb < 0)
            QSKIP("the peak resident memory cannot be reset here, or says nothing of the reader's own");
        QCOMPARE(scale, QStringLiteral("1:100"));
        // Nineteen pairs and one more character are 39 characters, or 78 bytes. The opening quote
        // is gone although its partner stands some 42 MB further on.
        QCOMPARE(path, QStringLiteral("数据").repeated(19) + QStringLiteral("数"));
        bool written = false;
        const qint64 writeKb = peakGrowthKb([&] {
            written = writeProfileString(ini(), section, QStringLiteral("scale"), QStringLiteral("1:200"));
        });
        QVERIFY(written);
        qInfo("peak memory growth: read %lld kB, write %lld kB", readKb, writeKb);
        QVERIFY2(readKb < limitKb, qPrintable(QString::number(readKb)));
        QVERIFY2(writeKb < limitKb, qPrintable(QString::number(writeKb)));
        // "1:100" and "1:200" are equally long, so any change of size would mean that bytes were
        // lost or added in copying.
        QCOMPARE(QFileInfo(ini()).size(), size);
        QCOMPARE(readProfileString(ini(), section, QStringLiteral("scale"), {}, 79), QStringLiteral("1:200"));
        QFile f(ini());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(30).startsWith("[Other]\r\nkey=vvvv"));
        const QByteArray tail("\"\r\nscale=1:200\r\n");
        // Only the start and the end of the file are looked at, which avoids loading 100 MB for
        // the comparison. The tail begins with the closing quote of the long value, so it also
        // shows that the copy is joined correctly there.
        QVERIFY(f.seek(size - tail.size()));
        QCOMPARE(f.readAll(), tail);
    }

    void writeToUnwritableFolderFails()
    {
        // The folders on the way do not exist. The writer must not create them, and has to report
        // the failure through its result.
        QVERIFY(!writeProfileString(m_dir.filePath(QStringLiteral("no/such/folder/x.ini")), QStringLiteral("S"),
                                    QStringLiteral("k"), QStringLiteral("v")));
    }

    // An unanswered prompt returns "cancel" at once, and is counted, so a
    // test never hangs on a dialog.
    void scriptedPrompter()
    {
        ScriptedPrompter prompts;
        // Answers are used up in the order given: the first prompt below gets vbYes, the second
        // the typed text, and the last two find none left.
        prompts.answer(vbYes);
        prompts.answer(QStringLiteral("typed"));
        QCOMPARE(MsgBox(QStringLiteral("q?"), vbYesNo + vbQuestion), int(vbYes));
        QCOMPARE(InputBox(QStringLiteral("p"), QStringLiteral("d")), QStringLiteral("typed"));
        // A yes/no box has no cancel button, so the unanswered prompt comes back as vbNo.
        QCOMPARE(MsgBox(QStringLiteral("again?"), vbYesNo), int(vbNo));
        // A cancelled input gives an empty string and not the default text offered.
        QCOMPARE(InputBox(QStringLiteral("p"), QStringLiteral("d")), QString());
        QCOMPARE(prompts.unanswered(), 2);
        // Answered and unanswered prompts are both recorded, in the order shown.
        QCOMPARE(prompts.shown().size(), 4);
        // The call gave no title, so this is the one filled in for it.
        QCOMPARE(prompts.shown().at(0).title, QStringLiteral("城市基本信息"));
        QCOMPARE(prompts.shown().at(1).defaultText, QStringLiteral("d"));
    }

    void windowExistsOnce()
    {
        int made = 0;
        // Counts its calls, which tells a window that was really built from one that was found
        // again.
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
        // The QPointer turns null when the window is deleted, so the test can watch for that
        // without touching a dead object.
        QPointer<QWidget> w = first.window;
        w->close(); // discarded when closed; showing it again makes a new one at once
        // Asked for before the event loop has run again: a closed window must no longer count as
        // open, even if its object has not been deleted yet.
        QVERIFY(showWindowOnce(QStringLiteral("frmX"), make).created);
        QCOMPARE(made, 2);
        // Deletion may wait for the event loop, which this macro keeps running until the pointer
        // is null or the time is up.
        QTRY_VERIFY(w.isNull());
        // Closes the second window, so that none stays open under this name after the test.
        openWindow(QStringLiteral("frmX"))->close();
    }

    // A prompt while a window is built lets the command run again: no
    // second window comes of it.
    void windowBuiltOnceDuringAPrompt()
    {
        int made = 0;
        // Declared before it is assigned, because the function passes itself on to the nested
        // call; it is captured by reference and must outlive both calls.
        std::function<QWidget *()> make;
        make = [&]() -> QWidget * {
            ++made;
            // Stands for the command run again in the middle of building. The nested call has to
            // come back without a window and without calling make; otherwise the two would call
            // each other without end.
            const ShownWindow inner = showWindowOnce(QStringLiteral("frmY"), make);
            // Should the nested call yield a window after all, the outer one gets none, and the
            // check of "created" below fails.
            if (inner.window)
                return nullptr;
            return new QWidget;
        };
        const ShownWindow shown = showWindowOnce(QStringLiteral("frmY"), make);
        QVERIFY(shown.created);
        // One call of make in all: the nested request did not build anything.
        QCOMPARE(made, 1);
        shown.window->close();
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included after
// it, at the very end.
CITYINFO_REGISTER_TEST(tst_Platform)
#include "tst_platform.moc"
