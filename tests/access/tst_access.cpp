// The Access-format reader on real files (through its process), the
// converter's city mapping on an in-memory reader, and cityinfo-import's
// command line and refusals on real files.

#include "AccessTests.h"
#include "CityMdb.h"
#include "JetWriter.h"
#include "TestSupport.h"

#include "access/CityImport.h"
#include "access/ReaderProcess.h"
#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "db/Schema.h"
#include "platform/ScriptedPrompter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>
#include <sys/resource.h>
#include <csignal>

using namespace accesstests;
using accessdb::Kind;
using accessdb::Value;
using platform::ScriptedPrompter;
using testsupport::ProgramFolder;

namespace {

// Expected times are given in UTC, so the comparison does not depend on the time zone of the
// machine. Without a time it is midnight.
QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

// Every row of a table of the file, read whole.
QList<accessdb::Row> rowsOf(accessdb::Reader &r, const QString &table)
{
    // A failed read only warns and returns the rows that came before it; the caller's own check of
    // the rows has to notice.
    QList<accessdb::Row> rows;
    QString error;
    // The second argument, the reader's note on damage in the row, is ignored here.
    const bool ok = r.readRows(table, [&](const accessdb::Row &row, const QString &) {
        rows << row;
        return true;
    }, &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return rows;
}

// The converter's input made in memory: tables, columns and rows as given,
// and optionally a read error after some rows.
class MemoryReader final : public accessdb::Reader
{
public:
    // One table as the converter will see it. What the table claims (its rowCount) and what it
    // delivers (its rows) are separate, so a test can make them disagree.
    struct T
    {
        accessdb::Table table;
        QList<accessdb::Row> rows;
        // Index of the first row that is not delivered: 2 hands over rows 0 and 1 and then fails.
        // -1 matches no index, so the read goes through.
        int failAfter = -1;
        QStringList damage; // per row: what the file shows to be damaged there
    };
    // Public and in the order tables() reports; tests edit it directly to remove tables or to
    // change what they hold.
    QList<T> tables_;

    // The recorded count is taken from the rows given here. A test that changes the rows later
    // must set the count too, or use setRows.
    void add(const QString &name, const QList<accessdb::Column> &columns, const QList<accessdb::Row> &rows = {})
    {
        tables_ << T{{name, columns, rows.size()}, rows, -1, {}};
    }
    QList<accessdb::Table> tables() const override
    {
        QList<accessdb::Table> out;
        for (const T &t : tables_)
            out << t.table;
        return out;
    }
    // Plays one table back to the callback, with the damage note of each row, and can break off
    // with an error at a chosen row. Names are matched exactly, so the converter must ask with the
    // spelling that tables() gave it.
    bool readRows(const QString &name, const RowFn &row, QString *error) override
    {
        for (const T &t : tables_) {
            if (t.table.name != name)
                continue;
            for (int i = 0; i < t.rows.size(); ++i) {
                // Tested before the row is handed over, so the failing row itself is never seen by
                // the converter.
                if (i == t.failAfter) {
                    *error = QStringLiteral("page 12 cannot be read");
                    return false;
                }
                // A callback that wants no more rows ends the read, and that counts as success.
                // The damage list may be shorter than the rows: value() then gives an empty note,
                // meaning no damage.
                if (!row(t.rows.at(i), t.damage.value(i)))
                    return true;
            }
            return true;
        }
        *error = QStringLiteral("no table ") + name;
        return false;
    }
};

// Sets only the name and the kind; the remaining fields keep their defaults.
accessdb::Column col(const QString &name, Kind kind = Kind::Text)
{
    accessdb::Column c;
    c.name = name;
    c.kind = kind;
    return c;
}

// The eleven tables with the program's column names and no rows.
MemoryReader emptyCity()
{
    // The base of the import tests: a complete city that converts as it is, so each test adds just
    // the flaw it is about. The order of the tblMap columns is the one mapRow fills.
    MemoryReader r;
    r.add(QStringLiteral("tblMap"), {col(QStringLiteral("CtlName")), col(QStringLiteral("ItemName")),
                                     col(QStringLiteral("Top"), Kind::Single), col(QStringLiteral("Left"), Kind::Single),
                                     col(QStringLiteral("Height"), Kind::Single), col(QStringLiteral("Width"), Kind::Single)});
    // Taken from the program's own catalogue, so the tables here follow it when it changes. Only
    // 编号 is a number; all other columns are text.
    for (const data::Category &c : data::categories()) {
        QList<accessdb::Column> columns;
        for (const QString &name : c.columns)
            columns << col(name, name == QStringLiteral("编号") ? Kind::Integer : Kind::Text);
        r.add(c.caption, columns);
    }
    return r;
}

// The reference points into r.tables_, so it must not be used after r.add, which may move the
// list. The name must be the exact one, which means looking a table up before renaming it.
MemoryReader::T &tableOf(MemoryReader &r, const QString &name)
{
    for (MemoryReader::T &t : r.tables_) {
        if (t.table.name == name)
            return t;
    }
    // A wrong name is a mistake in the test itself, so the run is stopped instead of reported as a
    // failed check.
    qFatal("no table %s", qPrintable(name));
}

// Keeps the recorded count equal to the rows. If it were left at 0 or at an old number, the file
// would claim something else than it holds, which importCountsRowsTheFileLost tests on purpose.
void setRows(MemoryReader &r, const QString &name, const QList<accessdb::Row> &rows)
{
    MemoryReader::T &t = tableOf(r, name);
    t.rows = rows;
    t.table.rowCount = rows.size();
}

// Six cells in the column order of emptyCity: CtlName, ItemName, Top, Left, Height, Width. Tests
// that replace single cells count on it, for example index 2 for Top and 5 for Width.
accessdb::Row mapRow(const QString &ctl, const QString &item, float top = 1320, float left = 2400)
{
    return {Value::text(ctl), Value::text(item), Value::single(top), Value::single(left), Value::single(540),
            Value::single(1095)};
}

// What an import returned together with what it said on the way.
struct Run
{
    accessdb::ImportResult result;
    // The progress and summary lines in the order they were given, without line ends.
    QStringList lines;
};

// Runs the conversion inside the test process. The large default step keeps progress lines out of
// the small tests; a test that wants to see them passes a small one.
Run import(accessdb::Reader &r, const QString &newPath, qint64 progressEvery = 20000)
{
    Run run;
    accessdb::ImportOptions options;
    options.progressEvery = progressEvery;
    run.result = accessdb::importCity(r, newPath, options, [&run](const QString &line) { run.lines << line; });
    return run;
}

} // namespace

// The tests come in three groups: the reader on fixture files, importCity fed by a MemoryReader,
// and the cityinfo-import program run from outside. Slots ending in _data give the rows for the
// slot of the same name. Tests that write use a temporary directory of their own, so that a
// listing of it shows exactly what a run left.
class tst_Access : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every value the fixtures' README lists, read from each format: the
    // typed value, not only its text.
    void readerValues_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        // Rows are looked up by this value and not by position, so the order in which the reader
        // returns them does not matter.
        QTest::addColumn<QVariant>("key");    // value of the row's first column
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");

        // One column of Table1 with its expected value and text in both rows: first for the row
        // whose A is "abcdefg", second for the row whose A is "a".
        struct Cell { const char *column; Kind kind; QVariant first; QString firstText; QVariant second; QString secondText; };
        // Currency is compared in its raw form, the amount times 10,000: 35000 is 3.5.
        const QList<Cell> table1 = {
            {"A", Kind::Text, QStringLiteral("abcdefg"), QStringLiteral("abcdefg"), QStringLiteral("a"), QStringLiteral("a")},
            {"B", Kind::Text, QStringLiteral("hijklmnop"), QStringLiteral("hijklmnop"), QStringLiteral("b"), QStringLiteral("b")},
            {"C", Kind::Integer, qint64(2), QStringLiteral("2"), qint64(0), QStringLiteral("0")},
            {"D", Kind::Integer, qint64(222), QStringLiteral("222"), qint64(0), QStringLiteral("0")},
            {"E", Kind::Integer, qint64(333333333), QStringLiteral("333333333"), qint64(0), QStringLiteral("0")},
            {"F", Kind::Double, 444.555, QStringLiteral("444.555"), 0.0, QStringLiteral("0")},
            {"G", Kind::DateTime, utc(1974, 9, 21), QStringLiteral("1974-09-21"), utc(1981, 12, 12), QStringLiteral("1981-12-12")},
            {"H", Kind::Currency, qint64(35000), QStringLiteral("3.5"), qint64(0), QStringLiteral("0")},
            {"I", Kind::Boolean, true, QStringLiteral("True"), false, QStringLiteral("False")},
        };
        // The same content in three file formats: 3 files, 9 columns and 2 rows make 54 cases.
        for (const char *file : {"jet3-types.mdb", "jet4-types.mdb", "ace-types.accdb"}) {
            for (const Cell &c : table1) {
                QTest::addRow("%s %s row 1", file, c.column) << QString::fromLatin1(file) << QStringLiteral("Table1")
                    << QVariant(QStringLiteral("abcdefg")) << QString::fromLatin1(c.column) << int(c.kind) << c.first << c.firstText;
                QTest::addRow("%s %s row 2", file, c.column) << QString::fromLatin1(file) << QStringLiteral("Table1")
                    << QVariant(QStringLiteral("a")) << QString::fromLatin1(c.column) << int(c.kind) << c.second << c.secondText;
            }
        }
        // U+0001 to U+00FF, 255 characters in one cell. Zero is left out; the loop variable is
        // wider than a byte, so the loop can pass 0xff and end.
        QString allLatin1;
        for (char16_t ch = 1; ch <= 0xff; ++ch)
            allLatin1 += QChar(ch);
        // In the order of the rows in the file, since the key is made from the position. The
        // literal with \x1d is split because the digits after it would otherwise be read as part
        // of the escape.
        const QStringList unicode = {QStringLiteral("only ascii chars"), QStringLiteral("ääkkösiä"), QStringLiteral("Мир"),
                                     QString::fromUtf16(u"\u03f0\u03b1\u1f76 \u03c4\u1f79\u03c4' \u1f10\u03b3\u1f7c \u039a\u1f7b\u03f0\u03bb\u03c9\u03c0\u03b1"), QStringLiteral("漢字仮名交じり文"),
                                     QStringLiteral("3L9\x1d" "52\x02_AB(¥\x05!!V"), QStringLiteral("ümlaut"), allLatin1};
        for (int i = 0; i < unicode.size(); ++i) {
            QTest::addRow("unicode row %d", i + 1) << QStringLiteral("jet4-unicode.mdb") << QStringLiteral("Table")
                << QVariant(qint64(i + 1)) << QStringLiteral("Unicode") << int(Kind::Text) << QVariant(unicode.at(i)) << unicode.at(i);
        }
        // The password does not hide the rows from the reader; the converter
        // is the one that refuses the file.
        QTest::addRow("password row 1") << QStringLiteral("jet4-password.mdb") << QStringLiteral("Table1") << QVariant(qint64(1))
                                        << QStringLiteral("Data") << int(Kind::Text) << QVariant(QStringLiteral("One")) << QStringLiteral("One");
        QTest::addRow("password row 2") << QStringLiteral("jet4-password.mdb") << QStringLiteral("Table1") << QVariant(qint64(2))
                                        << QStringLiteral("Data") << int(Kind::Text) << QVariant(QStringLiteral("Two")) << QStringLiteral("Two");
    }
    // Finds the column by name and the row by key, then checks the kind, the raw value and the
    // text apart: a value could print correctly and still have the wrong type.
    void readerValues()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QVariant, key);
        QFETCH(QString, column);
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QString error;
        const auto reader = openReader(fixture(file), {}, &error);
        QVERIFY2(reader, qPrintable(error));
        // Stays -1 when the table or the column is not found, which the check after the loop
        // reports before the index is used.
        qsizetype index = -1;
        for (const accessdb::Table &t : reader->tables()) {
            if (t.name != table)
                continue;
            for (qsizetype i = 0; i < t.columns.size(); ++i) {
                if (t.columns.at(i).name == column) {
                    index = i;
                    // The kind the column declares; further down the kind of the value itself is
                    // checked against the same expectation.
                    QCOMPARE(int(t.columns.at(i).kind), kind);
                }
            }
        }
        QVERIFY(index >= 0);
        const QList<accessdb::Row> rows = rowsOf(*reader, table);
        const accessdb::Row *row = nullptr;
        // No break: the keys in the fixtures are expected to be unique. The pointer goes into
        // rows, which lives until the end of the test.
        for (const accessdb::Row &r : rows) {
            if (r.at(0).raw() == key)
                row = &r;
        }
        QVERIFY(row);
        const Value &v = row->at(index);
        QCOMPARE(int(v.kind()), kind);
        QCOMPARE(v.raw(), value);
        QCOMPARE(v.toText(), text);
    }

    // The tables each file lists, with their columns and rows as the
    // README says; system tables stay hidden.
    void readerTables_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("tables");
        // -1 stands for a number of columns that is not checked.
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<QList<int>>("rows");
        const QStringList four{QStringLiteral("Table1"), QStringLiteral("Table2"), QStringLiteral("Table3"), QStringLiteral("Table4")};
        for (const char *file : {"jet3-types.mdb", "jet4-types.mdb", "ace-types.accdb"})
            QTest::newRow(file) << QString::fromLatin1(file) << four << QList<int>{9, 89, -1, -1} << QList<int>{2, 0, 0, 0};
        QTest::newRow("empty") << QStringLiteral("jet4-empty.mdb") << QStringList() << QList<int>() << QList<int>();
        QTest::newRow("unicode") << QStringLiteral("jet4-unicode.mdb") << QStringList{QStringLiteral("Table")} << QList<int>{2}
                                 << QList<int>{8};
    }
    void readerTables()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, tables);
        QFETCH(QList<int>, columns);
        QFETCH(QList<int>, rows);
        QString error;
        const auto reader = openReader(fixture(file), {}, &error);
        QVERIFY2(reader, qPrintable(error));
        QStringList names;
        for (const accessdb::Table &t : reader->tables())
            names << t.name;
        // Compares the names and their order first, so the loop below can take the tables by
        // index.
        QCOMPARE(names, tables);
        for (int i = 0; i < tables.size(); ++i) {
            const accessdb::Table t = reader->tables().at(i);
            if (columns.at(i) >= 0)
                QCOMPARE(int(t.columns.size()), columns.at(i));
            // Checks the count the file records and, on the next line, the rows that are really
            // delivered; the importer relies on both being right.
            QCOMPARE(t.rowCount, qint64(rows.at(i)));
            QCOMPARE(int(rowsOf(*reader, t.name).size()), rows.at(i));
        }
    }

    // Jet 3 text is in the writing system's code page: 936 unless told
    // otherwise. The copy holds "城市abc" in GBK where the fixture has "abcdefg".
    void jet3CodePage_data()
    {
        QTest::addColumn<QString>("codePage");
        // Left empty where the file must not open at all.
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << QString() << QStringLiteral("城市abc");
        QTest::newRow("936") << QStringLiteral("936") << QStringLiteral("城市abc");
        QTest::newRow("GBK") << QStringLiteral("GBK") << QStringLiteral("城市abc");
        QTest::newRow("1252") << QStringLiteral("1252") << QStringLiteral("³ÇÊÐabc");
        QTest::newRow("unknown") << QStringLiteral("no-such-page") << QString();
    }
    void jet3CodePage()
    {
        QFETCH(QString, codePage);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QByteArray bytes = testsupport::readAll(fixture(QStringLiteral("jet3-types.mdb")));
        // Exactly one place may match, or the replacement would also alter other parts of the
        // file.
        QCOMPARE(bytes.count("abcdefg"), 1);
        // Both strings are 7 bytes long (two characters of two bytes and three letters), so
        // nothing in the file moves. The literal is split because a, b and c are hex digits and
        // would be taken into the last escape.
        bytes.replace("abcdefg", "\xb3\xc7\xca\xd0" "abc");
        const QString path = dir.filePath(QStringLiteral("gbk.mdb"));
        QVERIFY(testsupport::writeAll(path, bytes));
        accessdb::OpenOptions options;
        // Without a code page named, the option keeps its default, and that default is what the
        // first case tests.
        if (!codePage.isEmpty())
            options.codePage = codePage;
        QString error;
        const auto reader = openReader(path, options, &error);
        if (expected.isEmpty()) {
            QVERIFY(!reader);
            // The message must name the code page that was asked for.
            QVERIFY(error.contains(codePage));
            return;
        }
        QVERIFY2(reader, qPrintable(error));
        QStringList texts;
        for (const accessdb::Row &r : rowsOf(*reader, QStringLiteral("Table1")))
            texts << r.at(0).toText();
        // Looks for the text among all rows, so the case fails when the bytes were decoded in
        // another code page: under 1252 the same four bytes are four letters, not two characters.
        QVERIFY2(texts.contains(expected), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // The test writer's files are read back by mdbtools' own tools as
    // written: the tables, and the rows with their values.
    void writerReadsBackWithMdbtools()
    {
        QTemporaryDir dir;
        // Checks the test writer against another program. If only our own reader read its files, a
        // mistake shared by both would pass unseen.
        const QString path = writeCity(dir.filePath(QStringLiteral("city.mdb")), 2);
        QProcess tables;
        tables.start(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), path});
        // Also fails when the tool cannot be started, so mdbtools must be installed where the
        // tests run.
        QVERIFY(tables.waitForFinished());
        // The order counts too: the writer's catalogue has to list the tables as the program's own
        // list does.
        QCOMPARE(QString::fromUtf8(tables.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 data::requiredTables());
        QProcess exported;
        exported.start(QStringLiteral("mdb-export"), {path, QStringLiteral("酒店宾馆")});
        QVERIFY(exported.waitForFinished());
        // Nothing between two commas is a NULL; text comes in quotes and numbers without.
        QCOMPARE(QString::fromUtf8(exported.readAllStandardOutput()),
                 QStringLiteral("编号,名称,电话,电子邮箱,房间数目,级别\n"
                                "1,\"酒店宾馆1\",\"0371-6000001\",,101,\n"
                                "2,\"酒店宾馆2\",\"0371-6000002\",,102,\n"));
        // The same QProcess can be started again because the first run has ended and its output
        // has been read.
        exported.start(QStringLiteral("mdb-export"), {path, QStringLiteral("tblMap")});
        QVERIFY(exported.waitForFinished());
        QVERIFY(QString::fromUtf8(exported.readAllStandardOutput()).contains(QStringLiteral("\"usrHotel2\",\"酒店宾馆2\",600,2700,540,1095\n")));
    }

    // The eleven tables found whatever their letter case, columns by name
    // in any order, every kind of value stored in its column's form, other
    // tables and columns named and left out, progress for large tables.
    void importMapsCityTables()
    {
        QTemporaryDir dir;
        MemoryReader r = emptyCity();
        MemoryReader::T &map = tableOf(r, QStringLiteral("tblMap"));
        // Renamed after the lookup, since tableOf compares exactly. The converter still has to
        // find it and to report it as tblMap.
        map.table.name = QStringLiteral("TBLMAP");
        // Another order, other letter case and other number types than the new schema has. The
        // rows below follow this order: Top, CtlName, ItemName, Left, Width, Height.
        map.table.columns = {col(QStringLiteral("top"), Kind::Single), col(QStringLiteral("ctlname")),
                             col(QStringLiteral("ItemName")), col(QStringLiteral("LEFT"), Kind::Single),
                             col(QStringLiteral("Width"), Kind::Double), col(QStringLiteral("Height"), Kind::Integer)};
        map.rows = {{Value::single(1234.56f), Value::text(QStringLiteral("usrHotel1")), Value::text(QStringLiteral("O'Neil 酒店")),
                     Value::single(2400), Value::real(1095), Value::integer(540)},
                    {Value::single(100), Value::text(QStringLiteral("usrHotel2")), Value(), Value::single(-15), Value(), Value()},
                    {Value::single(7), Value::text(QStringLiteral("usrBank1")), Value::text(QStringLiteral("银行")),
                     Value::single(8), Value::real(9.25), Value::integer(10)}};
        map.table.rowCount = map.rows.size();
        MemoryReader::T &hotel = tableOf(r, QStringLiteral("酒店宾馆"));
        // Kinds that do not suit the columns: Currency, Boolean and DateTime have to become text.
        // 备注 is a column the program does not know, so it must be named in the result and left
        // out.
        hotel.table.columns = {col(QStringLiteral("编号"), Kind::Integer), col(QStringLiteral("名称")),
                               col(QStringLiteral("房间数目"), Kind::Integer), col(QStringLiteral("级别"), Kind::Currency),
                               col(QStringLiteral("电子邮箱"), Kind::Boolean), col(QStringLiteral("电话"), Kind::DateTime),
                               col(QStringLiteral("备注"))};
        hotel.rows = {{Value::integer(7), Value::text(QStringLiteral("O'Neil 酒店")), Value::integer(120),
                       Value::currency(35000), Value::boolean(true), Value::dateTime(utc(2003, 5, 1, 9, 30)),
                       Value::text(QStringLiteral("not kept"))},
                      {Value::integer(9), Value::text(QStringLiteral("第二\n行")), Value(), Value::currency(-12345678),
                       Value::boolean(false), Value::dateTime(utc(1999, 12, 31)), Value()}};
        // The rows were assigned directly, so the recorded count has to be set by hand.
        hotel.table.rowCount = hotel.rows.size();
        MemoryReader::T &gov = tableOf(r, QStringLiteral("行政区"));
        gov.table.name = QStringLiteral("行政区");
        // No 编号 here: the new file must number these rows itself, from 1 on.
        gov.table.columns = {col(QStringLiteral("名称")), col(QStringLiteral("面积"), Kind::Double),
                             col(QStringLiteral("人口总数"), Kind::Single), col(QStringLiteral("地区概况"), Kind::Decimal)};
        QList<accessdb::Row> many;
        // The numbers test how binary fractions turn into text: 0.1 + 4 has to come out as 4.1.
        // The Decimal has more digits than a double can hold, so it has to travel as text.
        for (int i = 0; i < 5; ++i)
            many << accessdb::Row{Value::text(QStringLiteral("区%1").arg(i)), Value::real(0.1 + i), Value::single(1.1f),
                                  Value::decimal(QStringLiteral("12345678901234567890.5"))};
        gov.rows = many;
        gov.table.rowCount = many.size();
        // Added last, because the references map, hotel and gov above would not survive the list
        // growing.
        r.add(QStringLiteral("备忘录"), {col(QStringLiteral("x"))}, {{Value::text(QStringLiteral("y"))}});

        const QString path = dir.filePath(QStringLiteral("new.mdb"));
        // A step of 2 makes progress lines appear in tables of 3 and 5 rows.
        const Run run = import(r, path, 2);
        QVERIFY2(run.result.ok, qPrintable(run.result.error));
        QCOMPARE(run.result.otherTables, QStringList{QStringLiteral("备忘录")});
        QCOMPARE(run.result.otherColumns, QStringList{QStringLiteral("酒店宾馆.备注")});
        QCOMPARE(run.result.rejected, 0);
        QVERIFY(run.result.reportPath.isEmpty());
        // NEW is the only file: with no row rejected there must be no report, nor any temporary
        // file left.
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("new.mdb")});

        QCOMPARE(int(run.result.tables.size()), 11);
        QCOMPARE(run.result.tables.at(0).table, QStringLiteral("tblMap"));
        QCOMPARE(run.result.tables.at(0).read, 3);
        QCOMPARE(run.result.tables.at(0).written, 3);
        QVERIFY(run.lines.contains(QStringLiteral("tblMap: 3 rows read, 3 written")));
        // Five rows at a step of 2 are announced at 2 and at 4; the end is covered by the summary
        // line.
        QVERIFY(run.lines.contains(QStringLiteral("行政区: 2 of 5 rows")));
        QVERIFY(run.lines.contains(QStringLiteral("行政区: 4 of 5 rows")));
        QVERIFY(run.lines.contains(QStringLiteral("tblMap: 2 of 3 rows")));
        QVERIFY(!run.lines.contains(QStringLiteral("酒店宾馆: 2 of 2 rows"))); // not larger than the step: no progress
        QVERIFY(run.lines.contains(QStringLiteral("医院: 0 rows read, 0 written")));

        // typeof shows how SQLite stored the value, which the value alone would not tell.
        const auto mapRows = testsupport::query(path, QStringLiteral(
            "SELECT CtlName, ItemName, Top, Left, Height, Width, typeof(Top) FROM tblMap ORDER BY CtlName"));
        QCOMPARE(mapRows.size(), 3);
        // Height is 10 and Width 9.25 although the source has Width first: the columns were
        // matched by name.
        QCOMPARE(mapRows.at(0), (QVariantList{QStringLiteral("usrBank1"), QStringLiteral("银行"), 7.0, 8.0, 10.0, 9.25,
                                             QStringLiteral("real")}));
        // A Single keeps the decimal it shows: 1234.56, not 1234.56005859375.
        QCOMPARE(mapRows.at(1), (QVariantList{QStringLiteral("usrHotel1"), QStringLiteral("O'Neil 酒店"), 1234.56, 2400.0,
                                             540.0, 1095.0, QStringLiteral("real")}));
        QVERIFY(mapRows.at(2).at(1).isNull());
        QCOMPARE(mapRows.at(2).at(3), QVariant(-15.0));
        QVERIFY(mapRows.at(2).at(4).isNull());

        const auto hotels = testsupport::query(path, QStringLiteral(
            "SELECT 编号, 名称, 电话, 电子邮箱, 房间数目, 级别 FROM 酒店宾馆 ORDER BY 编号"));
        QCOMPARE(hotels.size(), 2);
        // The raw currency 35000 reads 3.5, and a date with a time of day keeps that time.
        QCOMPARE(hotels.at(0), (QVariantList{7, QStringLiteral("O'Neil 酒店"), QStringLiteral("2003-05-01 09:30:00"),
                                            QStringLiteral("True"), QStringLiteral("120"), QStringLiteral("3.5")}));
        // -12345678 divided by 10,000 is -1234.5678, all four decimals kept. A date at midnight is
        // written without a time.
        QCOMPARE(hotels.at(1), (QVariantList{9, QStringLiteral("第二\n行"), QStringLiteral("1999-12-31"),
                                            QStringLiteral("False"), QVariant(QMetaType(QMetaType::QString)),
                                            QStringLiteral("-1234.5678")}));
        // Asks for NULL as such; an empty string would not pass here.
        QVERIFY(testsupport::query(path, QStringLiteral("SELECT 房间数目 FROM 酒店宾馆 WHERE 编号 = 9")).at(0).at(0).isNull());
        // Numbering goes on after the numbers kept.
        QVERIFY(testsupport::exec(path, QStringLiteral("INSERT INTO 酒店宾馆 (名称) VALUES ('x')")));
        // The highest number copied was 9, so the new row gets 10 although the table holds only
        // two other rows.
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT max(编号) FROM 酒店宾馆")).at(0).at(0).toInt(), 10);

        const auto govs = testsupport::query(path, QStringLiteral("SELECT 编号, 名称, 面积, 人口总数, 地区概况 FROM 行政区 ORDER BY 编号"));
        QCOMPARE(govs.size(), 5);
        // The Single 1.1 is stored as "1.1" and not with the digits its conversion to double would
        // add, and the Decimal keeps each of its digits.
        QCOMPARE(govs.at(0), (QVariantList{1, QStringLiteral("区0"), QStringLiteral("0.1"), QStringLiteral("1.1"),
                                          QStringLiteral("12345678901234567890.5")}));
        QCOMPARE(govs.at(4).at(2), QVariant(QStringLiteral("4.1")));
    }

    // Rows the new schema refuses, or whose values have no faithful form
    // there, are listed in the report beside NEW with every value, and
    // counted; the other rows are stored.
    void importReportsRowsItCannotStore()
    {
        QTemporaryDir dir;
        MemoryReader r = emptyCity();
        // Rows 1 and 5 are good. Row 2 repeats a CtlName, row 3 has none, and row 4 has text where
        // a number belongs.
        setRows(r, QStringLiteral("tblMap"),
                {mapRow(QStringLiteral("usrHotel1"), QStringLiteral("甲")), mapRow(QStringLiteral("usrHotel1"), QStringLiteral("乙\"引号\"")),
                 {Value(), Value::text(QStringLiteral("无名")), Value::single(1), Value::single(2), Value(), Value()},
                 {Value::text(QStringLiteral("usrHotel2")), Value::text(QStringLiteral("丙")), Value::text(QStringLiteral("abc")),
                  Value::single(2), Value(), Value()},
                 mapRow(QStringLiteral("usrHotel3"), QStringLiteral("丁"))});
        MemoryReader::T &hospital = tableOf(r, QStringLiteral("医院"));
        // The number 1 comes twice and "x1" is no number, so rows 2 and 3 are refused. Row 4 has
        // no number at all, which is no fault: it is given the next one, 2.
        hospital.rows = {{Value::integer(1), Value::text(QStringLiteral("一院")), Value(), Value()},
                         {Value::integer(1), Value::text(QStringLiteral("二院")), Value(), Value()},
                         {Value::text(QStringLiteral("x1")), Value::text(QStringLiteral("三院")), Value(), Value()},
                         {Value(), Value::text(QStringLiteral("四院")), Value(), Value()}};
        hospital.table.rowCount = 4;

        const QString path = dir.filePath(QStringLiteral("Data.mdb"));
        // Stands in for the report of an earlier run to the same path, which must survive this
        // one.
        QVERIFY(testsupport::writeAll(path + QStringLiteral(".rejected.txt"), "an earlier report"));
        const Run run = import(r, path);
        QVERIFY2(run.result.ok, qPrintable(run.result.error));
        // Three from tblMap and two from 医院. Rejected rows do not make the import fail.
        QCOMPARE(run.result.rejected, 5);
        QCOMPARE(run.result.tables.at(0).read, 5);
        QCOMPARE(run.result.tables.at(0).written, 2);
        QCOMPARE(run.result.tables.at(0).rejected, 3);
        QVERIFY(run.lines.contains(QStringLiteral("tblMap: 5 rows read, 2 written, 3 not stored")));
        QVERIFY(run.lines.contains(QStringLiteral("医院: 4 rows read, 2 written, 2 not stored")));
        // An earlier report is not overwritten.
        QCOMPARE(run.result.reportPath, path + QStringLiteral(".rejected.2.txt"));
        QCOMPARE(testsupport::readAll(path + QStringLiteral(".rejected.txt")), QByteArray("an earlier report"));

        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT CtlName, ItemName FROM tblMap ORDER BY CtlName")),
                 (QList<QVariantList>{{QStringLiteral("usrHotel1"), QStringLiteral("甲")},
                                      {QStringLiteral("usrHotel3"), QStringLiteral("丁")}}));
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT 编号, 名称 FROM 医院 ORDER BY 编号")),
                 (QList<QVariantList>{{1, QStringLiteral("一院")}, {2, QStringLiteral("四院")}}));

        const QString report = QString::fromUtf8(testsupport::readAll(run.result.reportPath));
        // Row numbers count from 1 in the order read. The rows are listed with their values so
        // that they can be entered by hand, and quotes inside a text are escaped.
        for (const QString &expected :
             {QStringLiteral("tblMap, row 2: UNIQUE constraint failed: tblMap.CtlName\n  CtlName = \"usrHotel1\"\n"
                             "  ItemName = \"乙\\\"引号\\\"\"\n  Top = 1320\n  Left = 2400\n  Height = 540\n  Width = 1095\n"),
              QStringLiteral("tblMap, row 3: NOT NULL constraint failed: tblMap.CtlName\n  CtlName = NULL\n"),
              QStringLiteral("tblMap, row 4: not a number: \"abc\"\n"),
              QStringLiteral("医院, row 2: UNIQUE constraint failed: 医院.编号\n  编号 = 1\n  名称 = \"二院\"\n"),
              QStringLiteral("医院, row 3: not a whole number: \"x1\"\n")})
            QVERIFY2(report.contains(expected), qPrintable(expected));
    }

    // Values the file shows to be changed by damage are never written as if
    // sound: a row the reader found damaged, and a map row whose CtlName
    // names no map item, go to the report with the reason.
    void importReportsWhatDamageChanged()
    {
        QTemporaryDir dir;
        MemoryReader r = emptyCity();
        // Rows 2 and 4 are well-formed text and the new schema would accept them; only the check
        // against the known map items finds them.
        setRows(r, QStringLiteral("tblMap"),
                {mapRow(QStringLiteral("usrHotel1"), QStringLiteral("甲")), mapRow(QStringLiteral("usrGmv6"), QStringLiteral("乙")),
                 mapRow(QStringLiteral("usrHotel2"), QStringLiteral("丙")), mapRow(QStringLiteral("usrBank007"), QStringLiteral("丁"))});
        // Three notes for four rows. The third belongs to row 3, whose values look sound, so the
        // note alone must keep it out; row 4 gets an empty one.
        tableOf(r, QStringLiteral("tblMap")).damage = {{}, {}, QStringLiteral("column ItemName holds bytes that are no text")};
        const QString path = dir.filePath(QStringLiteral("new.mdb"));
        const Run run = import(r, path);
        QVERIFY2(run.result.ok, qPrintable(run.result.error));
        // Two unknown names and one damaged row; only usrHotel1 is stored.
        QCOMPARE(run.result.rejected, 3);
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT CtlName FROM tblMap")),
                 (QList<QVariantList>{{QStringLiteral("usrHotel1")}}));
        const QString report = QString::fromUtf8(testsupport::readAll(run.result.reportPath));
        for (const QString &expected : {QStringLiteral("tblMap, row 2: CtlName \"usrGmv6\" names no map item\n"),
                                        QStringLiteral("tblMap, row 3: the file is damaged in this row: column ItemName holds "
                                                       "bytes that are no text\n  CtlName = \"usrHotel2\"\n"),
                                        QStringLiteral("tblMap, row 4: CtlName \"usrBank007\" names no map item\n")})
            QVERIFY2(report.contains(expected), qPrintable(report));
    }

    // Rows the file records but that cannot be found are counted as not
    // stored, and the report says how many (no row can be listed); a stale
    // count the other way (more rows than recorded) is no loss.
    void importCountsRowsTheFileLost()
    {
        QTemporaryDir dir;
        MemoryReader r = emptyCity();
        setRows(r, QStringLiteral("tblMap"), {mapRow(QStringLiteral("usrHotel1"), QStringLiteral("甲")),
                                              mapRow(QStringLiteral("usrHotel2"), QStringLiteral("乙"))});
        // Set after setRows, which would overwrite it. Five recorded against two delivered leaves
        // 3 rows unaccounted for.
        tableOf(r, QStringLiteral("tblMap")).table.rowCount = 5;
        setRows(r, QStringLiteral("医院"), {{Value::integer(1), Value::text(QStringLiteral("一院")), Value(), Value()}});
        // One row is delivered although none is recorded; this must neither count as a loss nor
        // give a negative number.
        tableOf(r, QStringLiteral("医院")).table.rowCount = 0;
        const QString path = dir.filePath(QStringLiteral("new.mdb"));
        const Run run = import(r, path);
        QVERIFY2(run.result.ok, qPrintable(run.result.error));
        // All three come from tblMap, though no row was refused: the loss is added to the same
        // count as the rejected rows, so a caller looking at that count alone learns of it.
        QCOMPARE(run.result.rejected, 3);
        QVERIFY(run.lines.contains(QStringLiteral("tblMap: 2 rows read, 2 written, 3 not stored")));
        QVERIFY(run.lines.contains(QStringLiteral("医院: 1 rows read, 1 written")));
        const QString report = QString::fromUtf8(testsupport::readAll(run.result.reportPath));
        QVERIFY2(report.contains(QStringLiteral("tblMap: the file records 5 rows, only 2 were found: 3 rows are missing")),
                 qPrintable(report));
    }

    // A position whose bytes are no finite number (damage leaves NaN and
    // infinities) is reported, not stored as NULL or as infinity.
    void importReportsNonFiniteNumbers()
    {
        QTemporaryDir dir;
        MemoryReader r = emptyCity();
        accessdb::Row nan = mapRow(QStringLiteral("usrHotel1"), QStringLiteral("甲"));
        // Index 5 is Width and index 2, below, is Top; one of each number type, since Double and
        // Single are converted separately. SQLite turns NaN into NULL, so without a check the
        // position would vanish silently.
        nan[5] = Value::real(std::numeric_limits<double>::quiet_NaN());
        accessdb::Row infinite = mapRow(QStringLiteral("usrHotel2"), QStringLiteral("乙"));
        infinite[2] = Value::single(std::numeric_limits<float>::infinity());
        setRows(r, QStringLiteral("tblMap"), {nan, infinite, mapRow(QStringLiteral("usrHotel3"), QStringLiteral("丙"))});
        const QString path = dir.filePath(QStringLiteral("new.mdb"));
        const Run run = import(r, path);
        QVERIFY2(run.result.ok, qPrintable(run.result.error));
        QCOMPARE(run.result.rejected, 2);
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT CtlName FROM tblMap")),
                 (QList<QVariantList>{{QStringLiteral("usrHotel3")}}));
        const QString report = QString::fromUtf8(testsupport::readAll(run.result.reportPath));
        QVERIFY2(report.contains(QStringLiteral("tblMap, row 1: not a number: nan")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("tblMap, row 2: not a number: inf")), qPrintable(report));
    }

    // A city column of a type the reader cannot read refuses the file,
    // naming the column: no value is made up. Elsewhere it is left out.
    void importRefusesUnreadableCityColumn()
    {
        QTemporaryDir dir;
        MemoryReader r = emptyCity();
        // The column keeps its right name, so the table is complete and only the type can be the
        // reason for the refusal.
        accessdb::Column odd = col(QStringLiteral("电话"), Kind::Unsupported);
        odd.typeNumber = 0x15;
        odd.unsupported = QStringLiteral("type 21, which this reader does not know");
        // Replaces 电话, the third column of the table.
        tableOf(r, QStringLiteral("酒店宾馆")).table.columns[2] = odd;
        // The same column outside the city tables. It must not be the cause of the refusal, which
        // is why the error is checked for the name of the city table.
        r.add(QStringLiteral("Other"), {odd});
        const Run run = import(r, dir.filePath(QStringLiteral("new.mdb")));
        QVERIFY(!run.result.ok);
        QCOMPARE(run.result.failure, accessdb::Failure::UnsupportedColumn);
        QVERIFY2(run.result.error.contains(QStringLiteral("table 酒店宾馆, column 电话: type 21")), qPrintable(run.result.error));
        QCOMPARE(filesIn(dir.path()), QStringList());
    }

    // Text that is no text in a real file (a non-character, as damage
    // leaves it): the reader names the row, the converter reports it.
    void cliReportsTextThatIsNoText()
    {
        QTemporaryDir dir;
        // The function passed in changes the tables before they are written: second table (酒店宾馆),
        // second row, second cell (名称).
        const QString old = writeCity(dir.filePath(QStringLiteral("old.mdb")), 2, [](QList<jetwriter::Table> &t) {
            t[1].rows[1][1] = QString(QStringLiteral("宾馆")) + QChar(0xffff);
        });
        const QString fresh = dir.filePath(QStringLiteral("new.mdb"));
        const Cli cli = runImport({old, fresh});
        // The import still succeeds: a damaged row is a matter for the report, not for the exit
        // status.
        QVERIFY2(cli.status == 0, qPrintable(cli.err));
        // Of two rows one is stored; the row is dropped whole, not written with the bad text
        // blanked.
        QVERIFY2(cli.out.contains(QStringLiteral("酒店宾馆: 2 rows read, 1 written, 1 not stored")), qPrintable(cli.out));
        const QString report = QString::fromUtf8(testsupport::readAll(fresh + QStringLiteral(".rejected.txt")));
        QVERIFY2(report.contains(QStringLiteral("酒店宾馆, row 2: the file is damaged in this row: column 名称 holds bytes "
                                                "that are no text")),
                 qPrintable(report));
    }

    // Any failure leaves no NEW and no report behind; an existing NEW is
    // never opened.
    void importFailsWithoutLeavingNew_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("error");
        QTest::newRow("tables missing") << QStringLiteral("missing") << QStringLiteral("the file lacks city tables: 学校, 大型商场");
        QTest::newRow("read error") << QStringLiteral("read error") << QStringLiteral("page 12 cannot be read");
        QTest::newRow("NEW exists") << QStringLiteral("exists") << QStringLiteral("exists already, not overwritten");
    }
    void importFailsWithoutLeavingNew()
    {
        QFETCH(QString, scene);
        QFETCH(QString, error);
        QTemporaryDir dir;
        MemoryReader r = emptyCity();
        // The second row repeats a CtlName, so a report has something to say before the failures
        // below happen; that report must go away as well.
        setRows(r, QStringLiteral("tblMap"), {mapRow(QStringLiteral("usrHotel1"), QStringLiteral("甲")),
                                              mapRow(QStringLiteral("usrHotel1"), QStringLiteral("乙")),
                                              mapRow(QStringLiteral("usrHotel2"), QStringLiteral("丙"))});
        const QString path = dir.filePath(QStringLiteral("new.mdb"));
        if (scene == QStringLiteral("missing")) {
            // Two tables are taken out, and the message has to list both, not just the first one
            // noticed.
            r.tables_.removeIf([](const MemoryReader::T &t) {
                return t.table.name == QStringLiteral("学校") || t.table.name == QStringLiteral("大型商场");
            });
        } else if (scene == QStringLiteral("read error")) {
            tableOf(r, QStringLiteral("tblMap")).failAfter = 2; // after the row that goes to the report
        } else {
            // Content that is no database at all, so any attempt to open or alter it would show in
            // the comparison below.
            QVERIFY(testsupport::writeAll(path, "someone's file"));
        }
        const Run run = import(r, path);
        QVERIFY(!run.result.ok);
        QVERIFY2(run.result.error.contains(error), qPrintable(run.result.error));
        // An existing NEW must keep its bytes; in the other scenes the directory must be empty.
        if (scene == QStringLiteral("exists")) {
            QCOMPARE(testsupport::readAll(path), QByteArray("someone's file"));
            QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("new.mdb")});
        } else {
            QCOMPARE(filesIn(dir.path()), QStringList());
        }
    }

    // cityinfo-import on a city database in the Access format: what it
    // prints, the rows in NEW, and OLD untouched.
    void cliConverts()
    {
        QTemporaryDir dir;
        // Three rows for each of the ten categories, and tblMap has one row for each of them, 30
        // in all.
        const QString old = writeCity(dir.filePath(QStringLiteral("old.mdb")), 3, [](QList<jetwriter::Table> &t) {
            // The copy brings tblMap to 31 rows, of which the last must be refused for its
            // CtlName.
            t[0].rows << t[0].rows.first(); // a second row with usrHotel1
            t << jetwriter::Table{QStringLiteral("Switchboard Items"), {{QStringLiteral("ItemText"), jetwriter::Type::Text}}, {}};
        });
        // Taken before the run, so that any write to OLD shows, even one that leaves its size as
        // it was.
        const QByteArray before = sha256(old);
        const QString fresh = dir.filePath(QStringLiteral("new.mdb"));
        const Cli cli = runImport({old, fresh});
        QVERIFY2(cli.status == 0, qPrintable(cli.err));
        QVERIFY2(cli.out.contains(QStringLiteral("reading %1 (Jet 4 (Access 2000-2003))\n").arg(old)), qPrintable(cli.out));
        QVERIFY(cli.out.contains(QStringLiteral("tblMap: 31 rows read, 30 written, 1 not stored\n")));
        QVERIFY(cli.out.contains(QStringLiteral("大型商场: 3 rows read, 3 written\n")));
        QVERIFY(cli.out.contains(QStringLiteral("not copied, not city tables: Switchboard Items\n")));
        QVERIFY(cli.out.contains(QStringLiteral("1 rows could not be stored; they are listed in %1.rejected.txt\n").arg(fresh)));
        // 31 map rows and 30 category rows were read, 61 together; one was refused.
        QVERIFY(cli.out.contains(QStringLiteral("done: %1 written, 60 of 61 rows\n").arg(fresh)));
        QCOMPARE(sha256(old), before);
        QCOMPARE(testsupport::query(fresh, QStringLiteral("SELECT CtlName, ItemName, Top, Left FROM tblMap WHERE CtlName = 'usrMine2'")),
                 (QList<QVariantList>{{QStringLiteral("usrMine2"), QStringLiteral("矿产资源2"), 10200.0, 2700.0}}));
        // A text with line breaks must arrive in one piece, as the memo field holds it.
        QCOMPARE(testsupport::query(fresh, QStringLiteral("SELECT 编号, 企业名称, 电话, 概况 FROM 企业工厂 WHERE 编号 = 3")),
                 (QList<QVariantList>{{3, QStringLiteral("企业工厂3"), QStringLiteral("0371-6000003"),
                                       QStringLiteral("企业工厂3 的概况:\n第一行。\n第二行。")}}));
        // Numbers in the old file, text in the new one.
        QCOMPARE(testsupport::query(fresh, QStringLiteral("SELECT 人口总数, 面积 FROM 行政区 WHERE 编号 = 2")),
                 (QList<QVariantList>{{QStringLiteral("102"), QStringLiteral("5")}}));
    }

    // The command line: help and version answer whatever else is on the
    // line, with status 0; a wrong line gets status 2 and one line saying why.
    void cliArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The part of the usage line that does not depend on how the program was started.
        const QString usage = QStringLiteral("[options] OLD NEW");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << usage << QString();
        QTest::newRow("-h with too many") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("-h")}
                                          << 0 << usage << QString();
        // Help has to win even over an option that is not known.
        QTest::newRow("--help with a wrong option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("--help")} << 0
                                                    << usage << QString();
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("cityinfo-import 1.")
                                   << QString();
        QTest::newRow("nothing") << QStringList() << 2 << QString() << QStringLiteral("expected OLD and NEW, got 0");
        QTest::newRow("one") << QStringList{QStringLiteral("a")} << 2 << QString() << QStringLiteral("got 1 argument");
        QTest::newRow("three") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")} << 2 << QString()
                               << QStringLiteral("got 3 argument");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("a"), QStringLiteral("b")} << 2
                                        << QString() << QStringLiteral("Unknown option 'bogus'");
        QTest::newRow("value missing") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("--report")} << 2
                                       << QString() << QStringLiteral("Missing value after '--report'");
        // Zero is refused like text: a limit of no seconds would let nothing be read.
        QTest::newRow("time limit") << QStringList{QStringLiteral("--time-limit"), QStringLiteral("0"), QStringLiteral("a"),
                                                   QStringLiteral("b")}
                                    << 2 << QString() << QStringLiteral("--time-limit takes a number of seconds");
        QTest::newRow("memory limit") << QStringList{QStringLiteral("--memory-limit"), QStringLiteral("lots"), QStringLiteral("a"),
                                                     QStringLiteral("b")}
                                      << 2 << QString() << QStringLiteral("--memory-limit takes a number of megabytes");
    }
    void cliArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // The names a, b and c need no files behind them: a wrong line must be answered before any
        // file is looked at.
        const Cli cli = runImport(args);
        QCOMPARE(cli.status, status);
        QVERIFY2(cli.out.contains(out), qPrintable(cli.out));
        if (status == 0) {
            QVERIFY2(cli.err.isEmpty(), qPrintable(cli.err));
            if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
                // Each option has to be mentioned in the help, so one added or renamed without its
                // text is noticed.
                for (const char *option : {"--code-page", "--report", "--time-limit", "--memory-limit", "--progress", "--version"})
                    QVERIFY2(cli.out.contains(QLatin1String(option)), option);
            }
        } else {
            QVERIFY2(cli.err.contains(err), qPrintable(cli.err));
            // Exactly one line end: the reason alone, without the usage text behind it.
            QCOMPARE(cli.err.count(QLatin1Char('\n')), 1);
        }
    }

    // The refusals on real files: exit status 1, no NEW (nor report), and
    // OLD exactly as it was.
    void cliRefuses_data()
    {
        // Either the name of a fixture, recognised by its .mdb ending, or a keyword from which the
        // test builds the file.
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("error");
        QTest::newRow("no city tables") << QStringLiteral("jet4-types.mdb") << QStringLiteral("the file lacks city tables: tblMap, 酒店宾馆");
        QTest::newRow("no tables at all") << QStringLiteral("jet4-empty.mdb") << QStringLiteral("the file lacks city tables");
        QTest::newRow("database password") << QStringLiteral("jet4-password.mdb") << QStringLiteral("protected by a database password");
        QTest::newRow("text file") << QStringLiteral("text") << QStringLiteral("not an Access database file");
        QTest::newRow("SQLite file") << QStringLiteral("sqlite") << QStringLiteral("not an Access database file");
        QTest::newRow("encrypted accdb") << QStringLiteral("compound") << QStringLiteral("encrypted with a password");
        QTest::newRow("cut in a page") << QStringLiteral("cut odd") << QStringLiteral("cut short or damaged");
        QTest::newRow("cut to half") << QStringLiteral("cut half") << QStringLiteral("damaged");
        QTest::newRow("city file, last page missing") << QStringLiteral("city last page") << QStringLiteral("damaged");
        QTest::newRow("city file cut") << QStringLiteral("city cut") << QStringLiteral("damaged");
        // The file still opens here; only the comparison of recorded and found rows shows the
        // loss. Because the missing rows cannot be put down to a readable cause, the run is
        // refused, not reported.
        QTest::newRow("city file, a page lost") << QStringLiteral("city page") << QStringLiteral("table 学校: the file records 300 rows");
        QTest::newRow("unknown code page") << QStringLiteral("code page") << QStringLiteral("unknown code page");
    }
    void cliRefuses()
    {
        QFETCH(QString, scene);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString old = dir.filePath(QStringLiteral("old.mdb"));
        const QByteArray types = testsupport::readAll(fixture(QStringLiteral("jet4-types.mdb")));
        QStringList extra;
        // Each branch puts the file at the same path under the same name, so the checks at the end
        // are shared by all scenes.
        if (scene.endsWith(QStringLiteral(".mdb"))) {
            QVERIFY(QFile::copy(fixture(scene), old));
        } else if (scene == QStringLiteral("text")) {
            QVERIFY(testsupport::writeAll(old, "Provider=Microsoft.Jet.OLEDB.4.0\r\n"));
        } else if (scene == QStringLiteral("sqlite")) {
            QVERIFY(ProgramFolder::createDatabase(old));
        } else if (scene == QStringLiteral("compound")) {
            // 8 bytes of signature and 4088 zeros make 4096 bytes, so the file is not refused
            // merely for being too short.
            QVERIFY(testsupport::writeAll(old, QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(4088, '\0')));
        } else if (scene == QStringLiteral("cut odd")) {
            // The extra 100 bytes make the cut fall inside a page.
            QVERIFY(testsupport::writeAll(old, types.left(types.size() / 2 + 100)));
        } else if (scene == QStringLiteral("cut half")) {
            // Dividing and multiplying by 4096 rounds down to a page boundary: half of 20,480 is
            // 10,240, which becomes 8192. The length then looks right and the damage must be found
            // another way.
            QVERIFY(testsupport::writeAll(old, types.left(types.size() / 2 / 4096 * 4096)));
        } else if (scene.startsWith(QStringLiteral("city"))) {
            // With 300 rows in each category the tables spread over many pages, so a cut or a lost
            // page takes rows with it.
            QByteArray city = testsupport::readAll(writeCity(dir.filePath(QStringLiteral("whole.mdb")), 300));
            // Removed again, since the last check allows only old.mdb in the directory.
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("whole.mdb"))));
            if (scene == QStringLiteral("city cut")) {
                city = city.left(city.size() * 3 / 4 / 4096 * 4096);
            } else if (scene == QStringLiteral("city last page")) {
                city.chop(4096);
            } else {
                // The data page holding the last school overwritten with zeros.
                const QString school = QStringLiteral("学校300");
                // The writer stores text as plain UCS-2, so the bytes of the QString can be
                // searched for directly: 5 characters, 10 bytes.
                const QByteArray needle(reinterpret_cast<const char *>(school.utf16()), school.size() * 2);
                // The name stands in tblMap as well, so it occurs more than once; the last place
                // is the one wanted.
                const qsizetype at = city.lastIndexOf(needle);
                QVERIFY(at > 0);
                // Rounds down to the start of the page, so position 10,000 means the page at 8192.
                // The length does not change and the other pages keep their numbers.
                city.replace(at / 4096 * 4096, 4096, QByteArray(4096, '\0'));
            }
            QVERIFY(testsupport::writeAll(old, city));
        } else {
            // The file itself is good, so only the option can be the reason for the refusal.
            writeCity(old, 2);
            extra = {QStringLiteral("--code-page"), QStringLiteral("no-such-page")};
        }
        const QByteArray before = sha256(old);
        const Cli cli = runImport(extra + QStringList{old, dir.filePath(QStringLiteral("new.mdb"))});
        // An unknown code page is a mistake on the command line, hence 2; trouble with the file
        // gives 1.
        QCOMPARE(cli.status, scene == QStringLiteral("code page") ? 2 : 1);
        QVERIFY2(cli.err.contains(error), qPrintable(cli.err));
        // Neither NEW nor a report nor a temporary file may stay beside OLD.
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("old.mdb")});
        QCOMPARE(sha256(old), before);
    }

    // Files that crash libmdb, make it loop or eat memory (found by the fuzz
    // loop): the reader process is stopped, the caller lives on and refuses
    // the file with the reason; OLD is as it was and nothing is written.
    void damagedFilesRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("reason");
        // Each file brings the reader down in its own way, and the caller has to tell the three
        // apart, as the reason is what the user gets to see.
        QTest::newRow("crash") << QStringLiteral("crash-catalogue.mdb") << int(accessdb::Failure::ReaderCrashed)
                               << QStringLiteral("the reader stopped with signal 11");
        QTest::newRow("endless loop") << QStringLiteral("hang-catalogue.mdb") << int(accessdb::Failure::ReaderTimedOut)
                                      << QStringLiteral("made no progress for 2 s");
        QTest::newRow("endless memory") << QStringLiteral("memory-catalogue.mdb") << int(accessdb::Failure::ReaderMemory)
                                        << QStringLiteral("needed more than 256 MB of memory");
    }
    void damagedFilesRefused()
    {
        QFETCH(QString, file);
        QFETCH(int, failure);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString old = dir.filePath(QStringLiteral("old.mdb"));
        // Works on a copy, so the fixture itself is never exposed to the program.
        QVERIFY(QFile::copy(fixture(QStringLiteral("damaged/") + file), old));
        const QByteArray before = sha256(old);

        accessdb::ReaderLimits limits;
        // Short limits keep the test quick. The expected reasons quote these numbers, so they must
        // be changed together, along with the options given to the program below.
        limits.idleSeconds = 2;
        limits.memoryBytes = qint64(256) << 20;
        QString error;
        accessdb::Failure got = accessdb::Failure::None;
        // First through the library, with the failure as a value; then the same file and limits
        // through the program, where the failure is seen as text and exit status.
        QVERIFY(!openReader(old, {}, &error, &got, limits));
        QCOMPARE(int(got), failure);
        QVERIFY2(error.contains(reason), qPrintable(error));

        // With --progress the program also prints lines meant for another program, such as the
        // "@failed" one checked below.
        const Cli cli = runImport({QStringLiteral("--progress"), QStringLiteral("--time-limit"), QStringLiteral("2"),
                                   QStringLiteral("--memory-limit"), QStringLiteral("256"), old,
                                   dir.filePath(QStringLiteral("new.mdb"))});
        QCOMPARE(cli.status, 1);
        // Only the first 2000 characters are shown on failure, because the library can say a great
        // deal about such a file.
        QVERIFY2(cli.err.contains(reason), qPrintable(cli.err.left(2000)));
        QVERIFY(cli.out.contains(QStringLiteral("@failed ") + accessdb::failureName(accessdb::Failure(failure))));
        // The library's endless output is kept to a bounded log.
        QVERIFY2(cli.err.size() < 200 * 1024, qPrintable(QString::number(cli.err.size())));
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("old.mdb")});
        QCOMPARE(sha256(old), before);
    }

    // A disk that fills up during the copy (here: the file size limit)
    // fails the run and takes NEW away again.
    void cliFullDisk()
    {
        QTemporaryDir dir;
        // Large enough for NEW to grow past the limit set below.
        const QString old = writeCity(dir.filePath(QStringLiteral("old.mdb")), 2000);
        const QByteArray before = sha256(old);
        const Cli cli = runImport({old, dir.filePath(QStringLiteral("new.mdb"))}, [] {
            // By default the signal for passing the size limit ends the process. Ignored, the
            // write fails with an error instead, as it does on a full disk, and the program can
            // clean up. An ignored signal stays ignored when another program is started.
            std::signal(SIGXFSZ, SIG_IGN);
            // 262,144 bytes, as both the soft and the hard limit, so the program could not raise
            // it again without special rights.
            const rlimit limit{256 * 1024, 256 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        QCOMPARE(cli.status, 1);
        QVERIFY2(cli.err.contains(QStringLiteral("nothing written")), qPrintable(cli.err));
        // The half-written NEW must be gone, along with any journal SQLite kept beside it.
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("old.mdb")});
        QCOMPARE(sha256(old), before);
    }

};

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it has to be
// included here, after the class.
CITYINFO_TEST_MAIN(tst_Access)
#include "tst_access.moc"
