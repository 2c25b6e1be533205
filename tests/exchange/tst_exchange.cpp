// Export to workbooks and CSV files, import from CSV files, and the search
// in every field of the records: against a real SQLite file, with the
// workbooks read back by a spreadsheet reader of their own (openpyxl).

#include "TestSupport.h"

#include "app/CityDatabase.h"
#include "data/Catalogue.h"
#include "db/Connection.h"
#include "exchange/Csv.h"
#include "exchange/Exchange.h"
#include "exchange/ExportFiles.h"
#include "exchange/ExportTables.h"
#include "exchange/ImportPlan.h"
#include "exchange/ImportPreview.h"
#include "exchange/RecordSearch.h"
#include "exchange/RecordSearchWindow.h"
#include "db/Database.h"
#include "db/Session.h"
#include "map/MapHistory.h"
#include "map/MapModel.h"
#include "platform/ScriptedPrompter.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QBuffer>
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QUndoStack>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QUuid>

using platform::ScriptedPrompter;
using testsupport::ProgramFolder;

namespace {

using Values = QList<std::pair<QString, QVariant>>;

// A city database of the test's own, opened the way the program opens its
// file, and handed to the commands as the program's connection is.
class CityDb
{
public:
    // The connection name holds a fresh UUID because Qt knows connections by name and some tests
    // have two databases open at once; a shared name would replace the first connection. A
    // constructor has no result, so a failed open is a warning and the test fails at its first
    // query.
    CityDb() : m_connection(QStringLiteral("exchange-test-") + QUuid::createUuid().toString())
    {
        ProgramFolder::createDatabase(path());
        QString why;
        if (!db::openCityDatabase(path(), m_connection, &m_db, &why))
            qWarning("cannot open the test database: %s", qPrintable(why));
    }
    // The order matters. The model was built on the database and goes first, the session holds the
    // connection, and Qt wants no QSqlDatabase copy left when a connection is removed, so m_db is
    // emptied before closeConnection(). The folder with the file goes last, with the members.
    ~CityDb()
    {
        m_model.reset();
        m_database.reset();
        m_session.reset();
        m_db = {};
        db::closeConnection(m_connection);
    }

    // For the readers and writers of this folder, which take a connection.
    QSqlDatabase db() const { return m_db; }
    // The session is made at the first call and wraps the same connection that db() gives out, so
    // what commitImport() writes through it can be read back through db().
    db::Session &session()
    {
        if (!m_session)
            m_session = std::make_unique<db::Session>(m_db);
        return *m_session;
    }
    // For the commands: the database of the program's kind, and a map on it.
    db::Database *database()
    {
        // Made at the first call and kept, so every command of a test works on one database
        // object. open() answers through a callback, therefore settle() runs before the pointer is
        // handed out. A failed open is only warned about here.
        if (!m_database) {
            m_database = std::make_unique<db::Database>();
            db::Target target;
            target.path = path();
            m_database->open(target, &m_answers, [](const db::Opened &opened) {
                if (!opened.ok())
                    qWarning("cannot open the test database: %s", qPrintable(opened.why));
            });
            testsupport::settle(m_database.get());
        }
        return m_database.get();
    }
    // Loads the items once, at the first call. A test that wants its rows in the model has to
    // insert them before it calls this; rows that exec() writes later are not brought in by this
    // load.
    map::MapModel *model()
    {
        if (!m_model) {
            m_model = std::make_unique<map::MapModel>(database());
            m_model->LoadMapItems();
            testsupport::settle();
        }
        return m_model.get();
    }
    QString path() const { return m_dir.filePath(QStringLiteral("Data.mdb")); }
    // An empty name gives the folder itself, which the tests use to list what an export left
    // behind.
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Works from the path of the file and not from m_db. The tests use it also as the write of
    // another clerk, which the program's own connection has not made.
    bool exec(const QString &sql, const QVariantList &params = {}) const
    {
        return testsupport::exec(path(), sql, params);
    }
    QList<QVariantList> query(const QString &sql, const QVariantList &params = {}) const
    {
        return testsupport::query(path(), sql, params);
    }
    // A query that gives no row counts as 0, because value() returns an empty value past the end.
    // A test that expects 0 therefore relies on the table name being right.
    int count(const QString &table) const
    {
        return query(QStringLiteral("SELECT count(*) FROM ") + data::bracketed(table)).value(0).value(0).toInt();
    }

    // The arguments are left before top, the statement has Top before Left, so the two are swapped
    // when bound. Positions are in twips, 15 to a pixel: left 1500 and top 3000 is the pixel 100,
    // 200. The size is the same for every item.
    bool addItem(const QString &ctlName, const QString &name, double left, double top) const
    {
        return exec(QStringLiteral("INSERT INTO tblMap (CtlName, ItemName, [Top], [Left], [Height], [Width]) "
                                   "VALUES (?, ?, ?, ?, 540, 1095)"),
                    {ctlName, name, top, left});
    }
    // Builds the insert from the columns given, with one question mark for each, and binds the
    // values, so quotes and line breaks in them need no care. Columns not named stay NULL, which
    // is how the fixture gets a missing text beside an empty one. At least one column is needed.
    bool addRecord(const QString &table, const Values &values) const
    {
        QStringList columns;
        QStringList marks;
        QVariantList params;
        for (const auto &[column, value] : values) {
            columns << data::bracketed(column);
            marks << QStringLiteral("?");
            params << value;
        }
        return exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(data::bracketed(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                    params);
    }

private:
    // Declared first and so destroyed last, when the connection to the file inside it is already
    // closed.
    QTemporaryDir m_dir;
    QString m_connection;
    QSqlDatabase m_db;
    QObject m_answers;
    std::unique_ptr<db::Session> m_session;
    std::unique_ptr<db::Database> m_database;
    std::unique_ptr<map::MapModel> m_model;
};

// Awkward values on purpose: commas, quotes, line breaks, Chinese, leading
// zeros, a text empty and a text missing; a record without an item, an item
// without a record; two records and three items that share one name.
void fillFixture(const CityDb &c)
{
    // "0120" has to stay text, or the leading zero is lost, and the comma in "四星, 涉外" makes the
    // CSV field a quoted one.
    QVERIFY(c.addRecord(QStringLiteral("酒店宾馆"), {{QStringLiteral("名称"), QStringLiteral("春城饭店")},
                                                   {QStringLiteral("电话"), QStringLiteral("0871-3163888")},
                                                   {QStringLiteral("电子邮箱"), QStringLiteral("info@chuncheng.cn")},
                                                   {QStringLiteral("房间数目"), QStringLiteral("0120")},
                                                   {QStringLiteral("级别"), QStringLiteral("四星, 涉外")}}));
    // The e-mail is an empty text and the telephone is missing (NULL). Both come out as an empty
    // cell. The line break in the last field has to survive inside quotes.
    QVERIFY(c.addRecord(QStringLiteral("酒店宾馆"), {{QStringLiteral("名称"), QStringLiteral("Say \"Hi\" Inn")},
                                                   {QStringLiteral("电子邮箱"), QStringLiteral("")},
                                                   {QStringLiteral("房间数目"), QStringLiteral("12")},
                                                   {QStringLiteral("级别"), QStringLiteral("第一行\n第二行")}}));
    QVERIFY(c.addRecord(QStringLiteral("酒店宾馆"), {{QStringLiteral("名称"), QStringLiteral("翠湖宾馆")}}));
    QVERIFY(c.addItem(QStringLiteral("usrHotel1"), QStringLiteral("春城饭店"), 1500, 3000));
    // 1234.5 twips divided by 15 is 82.3, so this item shows that the twips keep their fraction
    // while the pixels are whole: 82.
    QVERIFY(c.addItem(QStringLiteral("usrHotel2"), QStringLiteral("Say \"Hi\" Inn"), 1234.5, 0));
    QVERIFY(c.addItem(QStringLiteral("usrHotel3"), QStringLiteral("无记录酒店"), 15, 30));

    QVERIFY(c.addRecord(QStringLiteral("企业工厂"), {{QStringLiteral("企业名称"), QStringLiteral("同名厂")},
                                                   {QStringLiteral("产品"), QStringLiteral("机床")}}));
    QVERIFY(c.addRecord(QStringLiteral("企业工厂"), {{QStringLiteral("企业名称"), QStringLiteral("同名厂")},
                                                   {QStringLiteral("产品"), QStringLiteral("电机")}}));
    // The items are stored in the order 5, 1, 3 on purpose. Joined in index order, the first
    // record gets usrFactory1, the second usrFactory3, and usrFactory5 is left without a record;
    // the order of storing would give another result.
    QVERIFY(c.addItem(QStringLiteral("usrFactory5"), QStringLiteral("同名厂"), 450, 900));
    QVERIFY(c.addItem(QStringLiteral("usrFactory1"), QStringLiteral("同名厂"), 300, 600));
    QVERIFY(c.addItem(QStringLiteral("usrFactory3"), QStringLiteral("同名厂"), 150, 150));
}

// Cells as "s:text" (a text cell), "n:12.5" (a number) or "" (empty).
QString tagged(const QJsonValue &v)
{
    if (v.isString())
        return QStringLiteral("s:") + v.toString();
    // 17 significant digits tell any two doubles apart, so a position that came back slightly
    // changed would not compare equal. Whole numbers and 1234.5 still print short.
    if (v.isDouble())
        return QStringLiteral("n:") + QString::number(v.toDouble(), 'g', 17);
    return {};
}

// The sheet names are a list because their order is tested; the hash of rows has no order of its
// own. A sheet without any row has no entry, and value() then gives an empty list.
struct Workbook
{
    QStringList sheets;
    QHash<QString, QList<QStringList>> rows; // tagged cells
};

// The workbook as openpyxl reads it.
Workbook readWorkbook(const QString &path)
{
    QProcess python;
    // READ_XLSX is set by the build and is the script that prints the workbook as JSON. An
    // independent reader is used so that a mistake in the program's writer is not hidden by the
    // same mistake in a reader.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(READ_XLSX), path});
    // A failure gives an empty workbook after the warning with the reader's own words. The
    // comparison of the sheets or rows then fails, so no caller has to check for it.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning("openpyxl could not read %s: %s", qPrintable(path), python.readAllStandardError().constData());
        return {};
    }
    const QJsonObject doc = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    Workbook book;
    for (const QJsonValue &s : doc.value(QStringLiteral("sheets")).toArray())
        book.sheets << s.toString();
    const QJsonObject rows = doc.value(QStringLiteral("rows")).toObject();
    for (const QString &sheet : book.sheets) {
        for (const QJsonValue &row : rows.value(sheet).toArray()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toArray())
                cells << tagged(cell);
            book.rows[sheet] << cells;
        }
    }
    return book;
}

// The sheets a workbook has to hold, in order: the one with all items, then one for each category
// in catalogue order.
QStringList sheetNames()
{
    QStringList names{QStringLiteral("全部图标")};
    for (const data::Category &c : data::categories())
        names << c.caption;
    return names;
}

// Leaves out the columns that differ by nature between two databases.
QList<QStringList> withoutColumns(QList<QStringList> rows, const QStringList &dropped, bool tagged)
{
    // The first row is taken as the header below, so a list without rows has to leave here.
    if (rows.isEmpty())
        return rows;
    QList<int> drop;
    for (int i = 0; i < rows.front().size(); ++i) {
        QString h = rows.front()[i];
        if (tagged)
            h = h.mid(2);
        // Prepending puts the highest position first. With CtlName at 7 and 编号 at 1 the list is 7,
        // 1, and removing 7 does not move 1; the other way round the second removal would hit the
        // wrong column.
        if (dropped.contains(h))
            drop.prepend(i);
    }
    // The header loses its columns like the other rows. Each row has to be as long as the header,
    // since removeAt() needs a valid position.
    for (QStringList &row : rows) {
        for (int i : drop)
            row.removeAt(i);
    }
    return rows;
}

// Reads an exported file with the program's own decoder and parser. A file that cannot be decoded
// gives no rows, which the size checks and comparisons of the callers show.
QList<QStringList> csvRows(const QString &path)
{
    const auto decoded = exchange::decodeCsv(testsupport::readAll(path));
    if (!decoded)
        return {};
    QList<QStringList> rows;
    for (const exchange::CsvRecord &r : exchange::parseCsv(decoded->text, QLatin1Char(',')))
        rows << r.fields;
    return rows;
}

// Answers the import preview when it opens (it opens through the prompt
// seam), by pressing 导入 or 取消, and keeps what it showed. The answer is
// queued after those already queued.
class PreviewAnswer
{
public:
    // Queues the dialog's result and sets a callback that presses the matching button while the
    // dialog is open. A test has to queue the file name before it makes this object, because the
    // file is asked for before the preview.
    PreviewAnswer(ScriptedPrompter &prompts, bool confirm) : m_prompts(prompts)
    {
        const int answer = confirm ? QDialog::Accepted : QDialog::Rejected;
        prompts.answer(answer);
        // The callback keeps a pointer to this object. That is why the destructor takes it off
        // again and why copying is forbidden: a copy would keep the results nobody writes to.
        prompts.setWhileOpen([this, confirm, answer](const ScriptedPrompter::Shown &s) {
            auto *preview = qobject_cast<exchange::ImportPreview *>(s.dialog.data());
            // The callback is also called for other windows, such as messages; those are left
            // alone and do not count as the preview shown.
            if (!preview)
                return;
            shown = true;
            // The texts are copied here because the dialog may be gone when the test looks at
            // them.
            summary = preview->summary()->text();
            importEnabled = preview->importButton()->isEnabled();
            for (int i = 0; i < preview->problems()->count(); ++i)
                problems << preview->problems()->item(i)->text();
            (confirm ? preview->importButton() : preview->cancelButton())->click();
            // The button gives the dialog the result that the queued answer stands for.
            QCOMPARE(preview->result(), answer);
        });
    }
    ~PreviewAnswer() { m_prompts.setWhileOpen({}); }
    PreviewAnswer(const PreviewAnswer &) = delete;
    PreviewAnswer &operator=(const PreviewAnswer &) = delete;

    bool shown = false;
    bool importEnabled = false;
    QString summary;
    QStringList problems;

private:
    ScriptedPrompter &m_prompts;
};

// GBK is not among the encodings Qt brings itself; the encoder finds it by name where Qt was built
// with ICU.
QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// Takes the literal's bytes as they are and stops at the first NUL. Data with a NUL inside has to
// be made with an explicit length instead.
QByteArray utf8(const char *text)
{
    return QByteArray(text);
}

} // namespace

// ---------------------------------------------------------------------------
// CSV as written and read

class tst_Csv : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // RFC 4180: only fields with a comma, a quote or a line break are quoted.
    void csvRecord_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << QStringList{"a", "b"} << QByteArray("a,b\r\n");
        QTest::newRow("comma") << QStringList{"a,b", "c"} << QByteArray("\"a,b\",c\r\n");
        // The text say "hi" has two quotes, each is doubled, and the field gets a pair around it,
        // so three quotes stand together at its end.
        QTest::newRow("quote") << QStringList{"say \"hi\""} << QByteArray("\"say \"\"hi\"\"\"\r\n");
        QTest::newRow("line breaks kept inside quotes")
            << QStringList{"1\n2", "3\r\n4", "5\r6"} << QByteArray("\"1\n2\",\"3\r\n4\",\"5\r6\"\r\n");
        QTest::newRow("leading zeros, Chinese") << QStringList{"007", "春城"} << QByteArray("007,春城\r\n");
        QTest::newRow("empty fields") << QStringList{"", "", ""} << QByteArray(",,\r\n");
        // A reader that takes ';' as the separator (a first line with more
        // of them than commas) would split the field.
        QTest::newRow("semicolon quoted") << QStringList{"a;b", "c"} << QByteArray("\"a;b\",c\r\n");
        // An empty line is no record to a reader.
        QTest::newRow("one empty field") << QStringList{""} << QByteArray("\"\"\r\n");
    }
    void csvRecord()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, bytes);
        QCOMPARE(exchange::csvRecord(fields), bytes);
    }

    void parseCsv_data()
    {
        // The column "lines" holds the line on which each record begins, counted from 1. The
        // import names these numbers in its messages, so they have to fit what an editor shows.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QList<QStringList>>("records");
        QTest::newRow("CRLF") << "a,b\r\nc,d\r\n" << "," << QList<int>{1, 2}
                              << QList<QStringList>{{"a", "b"}, {"c", "d"}};
        QTest::newRow("LF, no last line end") << "a,b\nc,d" << "," << QList<int>{1, 2}
                                              << QList<QStringList>{{"a", "b"}, {"c", "d"}};
        QTest::newRow("CR alone") << "a\rb" << "," << QList<int>{1, 2} << QList<QStringList>{{"a"}, {"b"}};
        QTest::newRow("quoted separator, doubled quotes")
            << "\"x,y\",\"say \"\"hi\"\"\"\n" << "," << QList<int>{1} << QList<QStringList>{{"x,y", "say \"hi\""}};
        QTest::newRow("line breaks inside quotes count as lines")
            << "h1,h2\r\n\"one\r\ntwo\",3\r\nnext,4\r\n" << "," << QList<int>{1, 2, 4}
            << QList<QStringList>{{"h1", "h2"}, {"one\r\ntwo", "3"}, {"next", "4"}};
        QTest::newRow("blank lines left out") << "a\n\n\nb\n" << "," << QList<int>{1, 4}
                                              << QList<QStringList>{{"a"}, {"b"}};
        QTest::newRow("semicolon") << "a;b,c\n" << ";" << QList<int>{1} << QList<QStringList>{{"a", "b,c"}};
        QTest::newRow("empty fields") << ",,\n" << "," << QList<int>{1} << QList<QStringList>{{"", "", ""}};
        QTest::newRow("text after a closing quote kept") << "\"ab\"c,d" << "," << QList<int>{1}
                                                         << QList<QStringList>{{"abc", "d"}};
        QTest::newRow("quote inside an unquoted field") << "a\"b,c" << "," << QList<int>{1}
                                                        << QList<QStringList>{{"a\"b", "c"}};
        QTest::newRow("a record of one empty field") << "h\r\n\"\"\r\n\r\nx\r\n" << "," << QList<int>{1, 2, 4}
                                                     << QList<QStringList>{{"h"}, {""}, {"x"}};
    }
    void parseCsv()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QList<int>, lines);
        QFETCH(QList<QStringList>, records);
        const QList<exchange::CsvRecord> parsed = exchange::parseCsv(text, separator.front());
        QList<int> gotLines;
        QList<QStringList> got;
        for (const auto &r : parsed) {
            gotLines << r.line;
            got << r.fields;
            QVERIFY(!r.unterminated);
        }
        // The fields are compared before the line numbers, so a wrong split is reported as such
        // and not as a wrong number.
        QCOMPARE(got, records);
        QCOMPARE(gotLines, lines);
    }

    void parseUnterminatedQuote()
    {
        const auto parsed = exchange::parseCsv(u"h\na,\"b\nc", QLatin1Char(','));
        QCOMPARE(parsed.size(), 2);
        QVERIFY(parsed[1].unterminated);
        QCOMPARE(parsed[1].line, 2);
        QCOMPARE(parsed[1].fields, (QStringList{"a", "b\nc"}));
    }

    void detectSeparator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        // The first line alone decides: the semicolon in the second line does not count. A header
        // without any separator gives the comma.
        QTest::newRow("commas") << "a,b,c\n1;2" << ",";
        QTest::newRow("semicolons") << "a;b;c\n1,2,3,4" << ";";
        QTest::newRow("semicolons inside quotes do not count") << "\"x;y;z\",b\n" << ",";
        QTest::newRow("one column") << "名称\n" << ",";
    }
    void detectSeparator()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QCOMPARE(exchange::detectSeparator(text), separator.front());
    }

    // A cell a spreadsheet would run as a formula is written with an
    // apostrophe before it (OWASP's guard), and the reading takes it off:
    // what was stored comes back, also a text that starts with apostrophes
    // of its own.
    void formulaGuard_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        // The field also holds commas and quotes, so it is guarded first and quoted afterwards;
        // this column shows the guard alone.
        QTest::newRow("=") << "=HYPERLINK(\"http://evil/\",\"x\")" << "'=HYPERLINK(\"http://evil/\",\"x\")";
        QTest::newRow("+") << "+86 871 3163888" << "'+86 871 3163888";
        QTest::newRow("-") << "-2+3" << "'-2+3";
        QTest::newRow("@") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1" << "'\t=1";
        QTest::newRow("CR") << "\r=1" << "'\r=1";
        // A formula sign after apostrophes of its own gets one more. Reading takes exactly one
        // off, so two come back as two; without the extra one the stored text would lose an
        // apostrophe.
        QTest::newRow("apostrophes of its own") << "''=1+2" << "'''=1+2";
        // No formula sign follows the apostrophe, so nothing is added, and the reader has to leave
        // it in place. Taking off every leading apostrophe would damage such a text.
        QTest::newRow("an apostrophe before plain text") << "'abc" << "'abc";
        QTest::newRow("plain text") << "a=1" << "a=1";
        QTest::newRow("empty") << "" << "";
    }
    void formulaGuard()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        QCOMPARE(exchange::guardFormula(stored), written);
        // The way through a whole line: guard, write, parse. The parser itself takes the guard
        // off, so its callers see the stored text. The second field shows that the separator was
        // still found.
        const QByteArray line = exchange::csvRecord({exchange::guardFormula(stored), QStringLiteral("x")});
        const auto records = exchange::parseCsv(QString::fromUtf8(line), QLatin1Char(','));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].fields, (QStringList{stored, QStringLiteral("x")}));
    }

    // A file read a megabyte at a time gives the records the whole text
    // gives, also where a character, a line end, a doubled quote or a
    // quoted line break stands across the edge of a piece.
    void readerAcrossPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const qsizetype piece = 1 << 20;
        // `tail` starts `before` bytes ahead of the edge of the first piece.
        const auto across = [piece](const QByteArray &head, const QByteArray &tail, qsizetype before) {
            QByteArray bytes = head;
            const qsizetype fill = piece - before - bytes.size() - 3;
            bytes += "a,\"" + QByteArray(fill, 'x') + "\"" + tail;
            return bytes;
        };
        QStringEncoder le(QStringConverter::Utf16LE);
        const QByteArray utf8Head = "名称,x\n";
        for (qsizetype before : {0, 1, 2, 3}) {
            const QByteArray at = QByteArray::number(before);
            QTest::newRow("UTF-8 character " + at) << across(utf8Head, "\n中文字符,𠀀\n末,行\n", before - 1);
            QTest::newRow("CRLF " + at) << across(utf8Head, "\r\nb,c\r\n", before);
            QTest::newRow("doubled quote " + at) << across(utf8Head, "\nb,\"q\"\"q\"\"\"\n", before - 2);
            QTest::newRow("line break in quotes " + at) << across(utf8Head, "\nb,\"one\r\ntwo\"\r\nc,d", before - 5);
            QTest::newRow("GBK pair " + at) << across(gbk(QStringLiteral("名称,x\n")), gbk(QStringLiteral("\n酒店,宾馆\n")),
                                                       before - 1);
        }
        QByteArray utf16 = "\xff\xfe" + QByteArray(le.encode(QStringLiteral("名称,x\n")));
        while (utf16.size() < piece - 2)
            utf16 += QByteArray(le.encode(QStringLiteral("甲,乙\n")));
        // The cut is at an even offset, so no 16-bit unit is halved. The character needs two
        // units: the first takes the last two bytes of the piece, the second begins the next
        // piece, and a reader that decodes each piece alone would lose it.
        utf16 = utf16.left(piece - 2) + QByteArray(le.encode(QStringLiteral("𠀀,z\n")));
        QTest::newRow("UTF-16 pair") << utf16;
        QTest::newRow("unterminated quote") << across(utf8Head, "\nb,\"open\nmore\n", 4);
    }
    void readerAcrossPieces()
    {
        QFETCH(QByteArray, bytes);
        const auto decoded = exchange::decodeCsv(bytes);
        QVERIFY(decoded);
        // The parser over the whole text is the measure. Both get the same bytes, so the test
        // needs no list of expected records for its megabyte files.
        const QList<exchange::CsvRecord> whole = exchange::parseCsv(decoded->text, QLatin1Char(','));
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        exchange::CsvReader reader(&buffer);
        QString refusal;
        QVERIFY2(reader.start(&refusal), qPrintable(refusal));
        QCOMPARE(reader.encoding(), decoded->encoding);
        // The second pass begins after restart() and has to give the same again: line numbers from
        // 1 and a fingerprint of this pass alone, not one that went on from the first.
        for (int pass = 0; pass < 2; ++pass) {
            QList<exchange::CsvRecord> read;
            exchange::CsvRecord r;
            while (reader.next(&r))
                read << r;
            // next() is false at the end and also on an error, so a clean end has to be asked for
            // separately.
            QVERIFY(reader.error().isEmpty());
            QCOMPARE(read.size(), whole.size());
            for (qsizetype i = 0; i < read.size(); ++i) {
                QCOMPARE(read[i].line, whole[i].line);
                QCOMPARE(read[i].fields, whole[i].fields);
                QCOMPARE(read[i].unterminated, whole[i].unterminated);
            }
            // The fingerprint is the SHA-256 of the bytes as they are in the file, an encoding
            // mark included. It is compared after the last record, when the whole file has been
            // read.
            QCOMPARE(reader.fingerprint(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
            QVERIFY(reader.restart());
        }
    }

    // What spreadsheet programs write: UTF-8 with or without the mark, GBK,
    // UTF-16 with its mark. Other encodings are refused by name.
    void decodeCsv_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding"); // empty: refused
        QTest::addColumn<QString>("text");     // refused: a part of the reason
        QTest::newRow("UTF-8 with mark") << exchange::kUtf8Bom + utf8("名称,x") << "UTF-8" << "名称,x";
        QTest::newRow("UTF-8 without mark") << utf8("名称,x") << "UTF-8" << "名称,x";
        // One mark is taken off as the sign of the encoding. The second is an ordinary U+FEFF and
        // stays at the head of the text.
        QTest::newRow("a second mark is text") << exchange::kUtf8Bom + exchange::kUtf8Bom + utf8("a") << "UTF-8"
                                               << QString(QChar(0xfeff)) + "a";
        QTest::newRow("GBK") << gbk(QStringLiteral("名称,酒店宾馆")) << "GBK" << "名称,酒店宾馆";
        QTest::newRow("ASCII") << utf8("a,b") << "UTF-8" << "a,b";
        // 0x80 stands alone and has no character in strict GBK; the Windows code page 936 has the
        // euro sign there, and the decoder follows it.
        QTest::newRow("CP936 bytes without a character of their own") << QByteArray("a\x80") << "GBK" << "a€";
        // 0x81 begins a two-byte character, but 0x7F cannot be the second byte of one. The bytes
        // are not UTF-8 either, so no encoding is left.
        QTest::newRow("neither") << QByteArray("a\x81\x7f") << "" << "既不是 UTF-8 也不是 GBK";
        QTest::newRow("cut short in a character") << QByteArray("a\x81") << "" << "既不是 UTF-8 也不是 GBK";
        // The mark promises UTF-8, so the bytes are not tried as GBK although they would be good
        // GBK. The reason names the encoding promised.
        QTest::newRow("marked but not UTF-8") << exchange::kUtf8Bom + gbk(QStringLiteral("您好")) << ""
                                              << "标明编码是 UTF-8";
        // Bytes no GBK text holds, which decoders give as private-use characters.
        QTest::newRow("FF FF") << QByteArray("a,\xff\xff\r\n") << "" << "既不是 UTF-8 也不是 GBK";
        QTest::newRow("lead byte with FF") << QByteArray("\xb0\xff") << "" << "既不是 UTF-8 也不是 GBK";
        QTest::newRow("user-defined area") << QByteArray("\xaa\xa1") << "" << "既不是 UTF-8 也不是 GBK";
        QStringEncoder le(QStringConverter::Utf16LE);
        QStringEncoder be(QStringConverter::Utf16BE);
        const QString header = QStringLiteral("类别,名称\r\nschool,第一中学\r\n");
        QTest::newRow("UTF-16LE with mark") << QByteArray("\xff\xfe") + QByteArray(le.encode(header)) << "UTF-16LE"
                                            << header;
        QTest::newRow("UTF-16BE with mark") << QByteArray("\xfe\xff") + QByteArray(be.encode(header)) << "UTF-16BE"
                                            << header;
        // Plain letters in UTF-16 have a zero byte beside each of them. Without the mark such a
        // file is refused, and the reason says which byte order it seems to have.
        QTest::newRow("UTF-16LE without mark") << QByteArray(le.encode(QStringLiteral("category,name\r\n"))) << ""
                                               << "没有字节顺序标记的 UTF-16LE";
        QTest::newRow("UTF-16BE without mark") << QByteArray(be.encode(QStringLiteral("category,name\r\n"))) << ""
                                               << "没有字节顺序标记的 UTF-16BE";
        // After the two bytes of the mark three remain, one and a half units. The literal is in
        // pieces because a letter a or b right after \x.. would be read as another hex digit, and
        // the length is given because of the NUL.
        QTest::newRow("UTF-16LE mark, odd length") << QByteArray("\xff\xfe" "a\x00" "b", 5) << ""
                                                   << "标明编码是 UTF-16LE";
        // This mark begins with the two bytes of the UTF-16LE mark. UTF-32 has to be looked for
        // first, or the file would pass as UTF-16 text that starts with a NUL.
        QTest::newRow("UTF-32LE") << QByteArray("\xff\xfe\x00\x00" "a\x00\x00\x00", 8) << "" << "UTF-32";
        QTest::newRow("UTF-32BE") << QByteArray("\x00\x00\xfe\xff\x00\x00\x00" "a", 8) << "" << "UTF-32";
        QTest::newRow("GB18030 mark") << QByteArray("\x84\x31\x95\x33" "a") << "" << "GB18030";
    }
    void decodeCsv()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, text);
        QString refusal;
        const auto decoded = exchange::decodeCsv(bytes, &refusal);
        // An empty encoding in the row means that a refusal is expected. The text is then a part
        // of the reason; otherwise it is the whole decoded text.
        QCOMPARE(decoded.has_value(), !encoding.isEmpty());
        if (!decoded) {
            QVERIFY2(refusal.contains(text), qPrintable(refusal));
            return;
        }
        QCOMPARE(decoded->encoding, encoding);
        QCOMPARE(decoded->text, text);
    }
};
CITYINFO_REGISTER_TEST(tst_Csv)

// ---------------------------------------------------------------------------
// Export

class tst_Export : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The workbook as a spreadsheet reader sees it: the sheets in order,
    // every record once and every item once, joined by name in order, text
    // kept as text and positions as numbers, in twips and pixels.
    void workbookReadBack()
    {
        CityDb c;
        fillFixture(c);
        // An item whose name holds no key of the catalogue. It brings the count to 7 beside the
        // fixture's six and appears on the sheet of all items with an empty category.
        QVERIFY(c.addItem(QStringLiteral("Label1"), QStringLiteral("标签"), 0, 0));
        ScriptedPrompter prompts;
        QWidget owner;
        const QString path = c.file(QStringLiteral("城市.xlsx"));
        // The answer has to be queued before runExport() asks for the file name.
        prompts.answer(path);
        exchange::runExport(&owner, c.database());
        // The export goes on after runExport() has returned, so the file and the closing message
        // are looked at after settle().
        QVERIFY(testsupport::settle());
        QCOMPARE(prompts.shown().front().kind, ScriptedPrompter::Kind::SaveFile);
        QVERIFY2(prompts.shown().back().text.startsWith(QStringLiteral("已导出5条记录、7个图标")),
                 qPrintable(prompts.shown().back().text));

        const Workbook book = readWorkbook(path);
        QCOMPARE(book.sheets, sheetNames());
        // Whole rows are compared with the type of each cell. The pixels are the twips divided by
        // 15, so 1500 and 3000 give 100 and 200. Items go by category in catalogue order, then by
        // index, and the one without a category comes last.
        const QList<QStringList> all{
            {"s:类别", "s:CtlName", "s:名称", "s:左(缇)", "s:上(缇)", "s:宽(缇)", "s:高(缇)", "s:左(像素)", "s:上(像素)"},
            {"s:酒店宾馆", "s:usrHotel1", "s:春城饭店", "n:1500", "n:3000", "n:1095", "n:540", "n:100", "n:200"},
            {"s:酒店宾馆", "s:usrHotel2", "s:Say \"Hi\" Inn", "n:1234.5", "n:0", "n:1095", "n:540", "n:82", "n:0"},
            {"s:酒店宾馆", "s:usrHotel3", "s:无记录酒店", "n:15", "n:30", "n:1095", "n:540", "n:1", "n:2"},
            {"s:企业工厂", "s:usrFactory1", "s:同名厂", "n:300", "n:600", "n:1095", "n:540", "n:20", "n:40"},
            {"s:企业工厂", "s:usrFactory3", "s:同名厂", "n:150", "n:150", "n:1095", "n:540", "n:10", "n:10"},
            {"s:企业工厂", "s:usrFactory5", "s:同名厂", "n:450", "n:900", "n:1095", "n:540", "n:30", "n:60"},
            {"", "s:Label1", "s:标签", "n:0", "n:0", "n:1095", "n:540", "n:0", "n:0"},
        };
        QCOMPARE(book.rows.value(QStringLiteral("全部图标")), all);

        // Three kinds of row: a record with its item, a record without one (the cells from CtlName
        // on are empty) and, after all records, an item without a record, which has no 编号. The
        // record number is a number, the room count "0120" stays text.
        const QList<QStringList> hotels{
            {"s:类别", "s:编号", "s:名称", "s:电话", "s:电子邮箱", "s:房间数目", "s:级别", "s:CtlName", "s:左(缇)",
             "s:上(缇)", "s:左(像素)", "s:上(像素)"},
            {"s:酒店宾馆", "n:1", "s:春城饭店", "s:0871-3163888", "s:info@chuncheng.cn", "s:0120", "s:四星, 涉外",
             "s:usrHotel1", "n:1500", "n:3000", "n:100", "n:200"},
            {"s:酒店宾馆", "n:2", "s:Say \"Hi\" Inn", "", "", "s:12", "s:第一行\n第二行", "s:usrHotel2", "n:1234.5",
             "n:0", "n:82", "n:0"},
            {"s:酒店宾馆", "n:3", "s:翠湖宾馆", "", "", "", "", "", "", "", "", ""},
            {"s:酒店宾馆", "", "s:无记录酒店", "", "", "", "", "s:usrHotel3", "n:15", "n:30", "n:1", "n:2"},
        };
        QCOMPARE(book.rows.value(QStringLiteral("酒店宾馆")), hotels);

        // Three items and two records share a name. They are paired in order, so no record and no
        // item appears twice, and the third item has a row of its own.
        const QList<QStringList> factories{
            {"s:类别", "s:编号", "s:企业名称", "s:产品", "s:电话", "s:概况", "s:类型", "s:排污指标", "s:CtlName",
             "s:左(缇)", "s:上(缇)", "s:左(像素)", "s:上(像素)"},
            {"s:企业工厂", "n:1", "s:同名厂", "s:机床", "", "", "", "", "s:usrFactory1", "n:300", "n:600", "n:20", "n:40"},
            {"s:企业工厂", "n:2", "s:同名厂", "s:电机", "", "", "", "", "s:usrFactory3", "n:150", "n:150", "n:10", "n:10"},
            {"s:企业工厂", "", "s:同名厂", "", "", "", "", "", "s:usrFactory5", "n:450", "n:900", "n:30", "n:60"},
        };
        QCOMPARE(book.rows.value(QStringLiteral("企业工厂")), factories);
        // A category without rows still has its sheet with the header.
        QCOMPARE(book.rows.value(QStringLiteral("大型商场")).size(), 1);
    }

    // A CtlName's category is the first key of the catalogue it holds, its
    // index what is left without the key: rows that do not start with
    // their key, or hold a second one, still go to their category, in
    // index order (well-formed indexes first, then by CtlName).
    void oddCtlNames()
    {
        CityDb c;
        // The items below are added to the fixture's. "usrHouse1usrHotel" holds two keys and goes
        // to the hotels, because usrHotel comes before usrHouse in the catalogue, although the
        // name begins with the other key.
        fillFixture(c);
        for (const QString &ctlName : {QStringLiteral("xusrHotel7"), QStringLiteral("usrHouse1usrHotel"),
                                       QStringLiteral("usrHotel01"), QStringLiteral("usrHotel5usrHotel"),
                                       QStringLiteral("usrHouse2"), QStringLiteral("usrFoo1"), QStringLiteral("Label1")})
            QVERIFY(c.addItem(ctlName, QStringLiteral("无名"), 0, 0));
        QString why;
        QCOMPARE(exchange::exportTables(c.db(), c.file(QStringLiteral("o.xlsx")), exchange::ExportFormat::Xlsx, {},
                                        nullptr, &why),
                 exchange::WriteResult::Written);
        const Workbook book = readWorkbook(c.file(QStringLiteral("o.xlsx")));
        // Collects one column without the header. value() gives an empty text for a row that is
        // too short.
        const auto column = [](const QList<QStringList> &rows, int at) {
            QStringList cells;
            for (qsizetype r = 1; r < rows.size(); ++r)
                cells << rows[r].value(at);
            return cells;
        };
        // "usrHotel5usrHotel" sorts as index 5, since the key is taken out at both places.
        // "usrHotel01" has no well-formed index and comes after it, with the two other odd names.
        // The empty cell is the fixture's third record, which has no item.
        QCOMPARE(column(book.rows.value(QStringLiteral("酒店宾馆")), 7),
                 (QStringList{"s:usrHotel1", "s:usrHotel2", "", "s:usrHotel3", "s:usrHotel5usrHotel",
                              "s:usrHotel01", "s:usrHouse1usrHotel", "s:xusrHotel7"}));
        QCOMPARE(column(book.rows.value(QStringLiteral("住宅区")), 7), QStringList{"s:usrHouse2"});
        // On this sheet CtlName is the second column. The two names without a key stand at the
        // end, sorted by CtlName.
        QCOMPARE(column(book.rows.value(QStringLiteral("全部图标")), 1),
                 (QStringList{"s:usrHotel1", "s:usrHotel2", "s:usrHotel3", "s:usrHotel5usrHotel",
                              "s:usrHotel01", "s:usrHouse1usrHotel", "s:xusrHotel7", "s:usrFactory1", "s:usrFactory3",
                              "s:usrFactory5", "s:usrHouse2", "s:Label1", "s:usrFoo1"}));
    }

    // One file per category beside the chosen name: the mark, CRLF, quotes
    // only where RFC 4180 needs them, byte for byte.
    void csvFilesByteForByte()
    {
        CityDb c;
        fillFixture(c);
        // The item without a category has no CSV file to go to. The message therefore says 6
        // items, where the workbook with the same data has 7.
        QVERIFY(c.addItem(QStringLiteral("Label1"), QStringLiteral("标签"), 0, 0));
        ScriptedPrompter prompts;
        QWidget owner;
        // The extension is recognised in capitals too, and the files made from the name still end
        // in ".csv".
        prompts.answer(c.file(QStringLiteral("城市.CSV")));
        exchange::runExport(&owner, c.database());
        QVERIFY(testsupport::settle());
        QVERIFY2(prompts.shown().back().text.startsWith(QStringLiteral("已导出5条记录、6个图标")),
                 qPrintable(prompts.shown().back().text));

        QStringList expectedFiles;
        for (const data::Category &cat : data::categories())
            expectedFiles << QStringLiteral("城市_%1.csv").arg(cat.caption);
        // Name filters of QDir do not look at case, so a file under the chosen name "城市.CSV" would
        // be listed here and fail the comparison. Just the ten files of the categories may exist.
        QStringList present = QDir(c.file(QString())).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
        expectedFiles.sort();
        QCOMPARE(present, expectedFiles);

        // The line break inside the quoted field stays a single LF while the records end with
        // CRLF. The missing telephone and the empty e-mail of the second hotel look the same:
        // nothing between the commas.
        const QByteArray hotels = exchange::kUtf8Bom +
                                  QByteArray("类别,编号,名称,电话,电子邮箱,房间数目,级别,CtlName,左(缇),上(缇),左(像素),上(像素)\r\n"
                                             "酒店宾馆,1,春城饭店,0871-3163888,info@chuncheng.cn,0120,\"四星, 涉外\",usrHotel1,1500,3000,100,200\r\n"
                                             "酒店宾馆,2,\"Say \"\"Hi\"\" Inn\",,,12,\"第一行\n第二行\",usrHotel2,1234.5,0,82,0\r\n"
                                             "酒店宾馆,3,翠湖宾馆,,,,,,,,,\r\n"
                                             "酒店宾馆,,无记录酒店,,,,,usrHotel3,15,30,1,2\r\n");
        QCOMPARE(testsupport::readAll(c.file(QStringLiteral("城市_酒店宾馆.csv"))), hotels);
        // A category without rows still gets its file, with the mark and the header.
        QCOMPARE(testsupport::readAll(c.file(QStringLiteral("城市_大型商场.csv"))),
                 exchange::kUtf8Bom + QByteArray("类别,编号,电话,名称,营业面积,营业时间,CtlName,左(缇),上(缇),左(像素),上(像素)\r\n"));
    }

    // The CSV files beside the chosen name were not named in the dialog:
    // replacing them is asked, and No leaves them.
    void csvReplacingIsAsked()
    {
        CityDb c;
        fillFixture(c);
        const QString hotels = c.file(QStringLiteral("城市_酒店宾馆.csv"));
        // A known content, so that a replaced file can be told from one left alone.
        QVERIFY(testsupport::writeAll(hotels, "old"));
        ScriptedPrompter prompts;
        QWidget owner;
        prompts.answer(c.file(QStringLiteral("城市.csv")));
        prompts.answer(platform::vbNo);
        exchange::runExport(&owner, c.database());
        QVERIFY(testsupport::settle());
        // The dialog and the question, and no closing message: after No there is nothing to
        // report.
        QCOMPARE(prompts.shown().size(), 2);
        QVERIFY(prompts.shown()[1].text.contains(QDir::toNativeSeparators(hotels)));
        QCOMPARE(testsupport::readAll(hotels), QByteArray("old"));
        // No stops the whole export. Even the files that did not exist before are not written.
        QVERIFY(!QFile::exists(c.file(QStringLiteral("城市_企业工厂.csv"))));

        prompts.answer(c.file(QStringLiteral("城市.csv")));
        prompts.answer(platform::vbYes);
        exchange::runExport(&owner, c.database());
        QVERIFY(testsupport::settle());
        QVERIFY(testsupport::readAll(hotels).startsWith(exchange::kUtf8Bom + "类别"));
    }

    void unknownExtensionRefused()
    {
        CityDb c;
        ScriptedPrompter prompts;
        QWidget owner;
        prompts.answer(c.file(QStringLiteral("城市.txt")));
        exchange::runExport(&owner, c.database());
        QVERIFY(testsupport::settle());
        // The file dialog and one message that names an extension the export can write. The
        // message belongs to the window that asked for the export.
        QCOMPARE(prompts.shown().size(), 2);
        QVERIFY(prompts.shown()[1].text.contains(QStringLiteral(".xlsx")));
        QCOMPARE(prompts.shown()[1].owner.data(), &owner);
        QVERIFY(!QFile::exists(c.file(QStringLiteral("城市.txt"))));
    }

    // A cell longer than a workbook cell holds fails the workbook, with the
    // place named, instead of cutting the text; the old file stays. CSV
    // takes the whole text.
    void oversizedCellFailsTheWorkbook()
    {
        CityDb c;
        // A workbook cell holds at most 32767 characters, so 40000 is too long for the one format
        // and no trouble for the other.
        const QString huge(40000, QLatin1Char('x'));
        QVERIFY(c.addRecord(QStringLiteral("学校"), {{QStringLiteral("名称"), QStringLiteral("长概况学校")},
                                                 {QStringLiteral("概况"), huge}}));
        const QString path = c.file(QStringLiteral("城市.xlsx"));
        QVERIFY(testsupport::writeAll(path, "old"));
        ScriptedPrompter prompts;
        QWidget owner;
        prompts.answer(path);
        exchange::runExport(&owner, c.database());
        QVERIFY(testsupport::settle());
        QCOMPARE(prompts.shown().size(), 2);
        const auto &failure = prompts.shown()[1];
        // The place is counted as a spreadsheet shows it. Row 2 follows the header, and 概况 is the
        // fifth column because 类别 stands before the table's own columns; the CSV check below finds
        // the same cell at [1][4].
        QVERIFY2(failure.text.contains(QStringLiteral("工作表“学校”第2行第5列")), qPrintable(failure.text));
        QVERIFY(failure.text.contains(QStringLiteral("32767")));
        QCOMPARE(failure.owner.data(), &owner);
        QCOMPARE(testsupport::readAll(path), QByteArray("old"));

        prompts.answer(c.file(QStringLiteral("城市.csv")));
        exchange::runExport(&owner, c.database());
        QVERIFY(testsupport::settle());
        const QList<QStringList> rows = csvRows(c.file(QStringLiteral("城市_学校.csv")));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1][4], huge);
    }

    // Cancelling in the progress leaves every old file as it was.
    void cancelLeavesOldFiles_data()
    {
        // "name" is what the export is asked for, "written" the file that would be replaced. They
        // differ for CSV, where the category is added to the name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("workbook") << "城市.xlsx" << "城市.xlsx";
        QTest::newRow("CSV") << "城市.csv" << "城市_酒店宾馆.csv";
    }
    void cancelLeavesOldFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        CityDb c;
        // 1200 records are more than the 1000 at which the export is stopped, so it is cancelled
        // while there is still something to write.
        QVERIFY(c.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                                      "INSERT INTO [酒店宾馆] ([名称]) SELECT 'h' || i FROM n")));
        QVERIFY(testsupport::writeAll(c.file(written), "old"));
        QString why;
        qint64 seen = 0;
        // The progress function answers whether to go on. It says no at 1000, and "seen" keeps the
        // last number, so the check for 1000 also shows that it was not called again with a higher
        // one.
        const auto result = exchange::exportTables(c.db(), c.file(name), *exchange::exportFormatOf(name),
                                                   [&seen](qint64 done) {
                                                       seen = done;
                                                       return done < 1000;
                                                   },
                                                   nullptr, &why);
        QCOMPARE(result, exchange::WriteResult::Cancelled);
        QCOMPARE(seen, 1000);
        QCOMPARE(testsupport::readAll(c.file(written)), QByteArray("old"));
        // Nothing of the export is left beside the old file.
        QCOMPARE(QDir(c.file(QString())).entryList({QStringLiteral("*.csv*"), QStringLiteral("*.xlsx*")},
                                                   QDir::Files | QDir::Hidden),
                 QStringList{written});
    }

    // Text XML cannot carry (a NUL and the other control characters, a CR,
    // U+FFFE, half a surrogate pair) goes into the workbook as the format's
    // escape and reads back whole; the escapes must not eat a text that
    // looks like one. CSV carries them as they are, through the program's
    // own import too.
    void controlCharactersBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("NUL inside") << QStringLiteral("甲") + QChar(0) + QStringLiteral("乙");
        QTest::newRow("NUL in a phone") << QStringLiteral("12") + QChar(0) + QStringLiteral(" 34");
        QTest::newRow("NUL at the end") << QStringLiteral("x") + QChar(0);
        QTest::newRow("SOH, US") << QStringLiteral("甲\x01乙\x1f");
        QTest::newRow("tab") << QStringLiteral("tab\there");
        QTest::newRow("CRLF") << QStringLiteral("第一行\r\n第二行");
        QTest::newRow("a lone CR") << QStringLiteral("a\rb");
        // The workbook writes such a character as _xHHHH_. A text that already looks like this has
        // to be escaped itself, or the reader would turn "_x0041_" into "A".
        QTest::newRow("escape-like text") << QStringLiteral("_x0041_ and _X and _x00");
        QTest::newRow("escape-like after a NUL") << QString(QChar(0)) + QStringLiteral("_x0000_");
    }
    void controlCharactersBack()
    {
        QFETCH(QString, text);
        CityDb c;
        QVERIFY(c.addRecord(QStringLiteral("医院"), {{QStringLiteral("名称"), QStringLiteral("医院甲")},
                                                 {QStringLiteral("电话"), text}}));
        // Makes sure that the text was stored whole, so a difference further down comes from the
        // export or the import and not from the database.
        QCOMPARE(c.query(QStringLiteral("SELECT [电话] FROM [医院]")).value(0).value(0).toString(), text);
        QVERIFY(c.addItem(QStringLiteral("usrHospital1"), QStringLiteral("医院甲"), 15, 30));
        QString why;
        QCOMPARE(exchange::exportTables(c.db(), c.file(QStringLiteral("x.xlsx")), exchange::ExportFormat::Xlsx, {},
                                        nullptr, &why),
                 exchange::WriteResult::Written);
        const QList<QStringList> rows = readWorkbook(c.file(QStringLiteral("x.xlsx"))).rows.value(QStringLiteral("医院"));
        QCOMPARE(rows.size(), 2);
        // Position 3 is the telephone, after 类别, 编号 and 名称. The tag shows that the cell is text
        // also where it looks like a number.
        QCOMPARE(rows[1][3], QStringLiteral("s:") + text);

        QCOMPARE(exchange::exportTables(c.db(), c.file(QStringLiteral("x.csv")), exchange::ExportFormat::Csv, {},
                                        nullptr, &why),
                 exchange::WriteResult::Written);
        // The import goes into a second, empty database, so the text read at the end can have come
        // from the file alone.
        CityDb copy;
        exchange::ImportPlan plan;
        QVERIFY2(exchange::planImport(testsupport::readAll(c.file(QStringLiteral("x_医院.csv"))), copy.db(), &plan, &why),
                 qPrintable(why));
        exchange::ImportResult result;
        QVERIFY2(exchange::commitImport(copy.session(), plan, &result, &why), qPrintable(why));
        QCOMPARE(copy.query(QStringLiteral("SELECT [电话] FROM [医院]")).value(0).value(0).toString(), text);
    }

    // A text a spreadsheet would run as a formula is written with OWASP's
    // guard, a leading apostrophe, and comes back as typed through the
    // program's own import. The workbook needs nothing: its cells are text.
    void formulaCellsThroughCsv()
    {
        CityDb c;
        const QStringList texts{QStringLiteral("=HYPERLINK(\"http://evil/\",\"x\")"), QStringLiteral("=1+2"),
                                QStringLiteral("+86 871"), QStringLiteral("@SUM(A1)"), QStringLiteral("''=1")};
        const QStringList columns{QStringLiteral("名称"), QStringLiteral("电话"), QStringLiteral("电子邮箱"),
                                  QStringLiteral("房间数目"), QStringLiteral("级别")};
        Values values;
        // Each text goes into a column of its own, so one record tests them all, the name column
        // included.
        for (qsizetype i = 0; i < texts.size(); ++i)
            values << std::pair{columns[i], QVariant(texts[i])};
        QVERIFY(c.addRecord(QStringLiteral("酒店宾馆"), values));
        // The item carries the same name as the record, so both are in one row. Its left edge is
        // negative because a number may begin with a minus and must not be guarded like a text.
        QVERIFY(c.addItem(QStringLiteral("usrHotel1"), texts[0], -15, 30));
        QString why;
        QCOMPARE(exchange::exportTables(c.db(), c.file(QStringLiteral("f.csv")), exchange::ExportFormat::Csv, {},
                                        nullptr, &why),
                 exchange::WriteResult::Written);
        const QByteArray bytes = testsupport::readAll(c.file(QStringLiteral("f_酒店宾馆.csv")));
        // The first field is guarded and then quoted, so the apostrophe stands inside the quotes.
        // The position -15 is written bare and gives the pixel -1; an apostrophe before it would
        // make it unreadable as a number.
        QVERIFY2(bytes.contains("\r\n酒店宾馆,1,\"'=HYPERLINK(\"\"http://evil/\"\",\"\"x\"\")\",'=1+2,'+86 871,'@SUM(A1),'''=1,"
                                "usrHotel1,-15,30,-1,2\r\n"),
                 bytes.constData());

        CityDb copy;
        exchange::ImportPlan plan;
        QVERIFY2(exchange::planImport(bytes, copy.db(), &plan, &why), qPrintable(why));
        exchange::ImportResult result;
        QVERIFY2(exchange::commitImport(copy.session(), plan, &result, &why), qPrintable(why));
        const QVariantList stored = copy.query(QStringLiteral("SELECT [名称], [电话], [电子邮箱], [房间数目], [级别] FROM [酒店宾馆]")).value(0);
        QCOMPARE(stored, (QVariantList{texts[0], texts[1], texts[2], texts[3], texts[4]}));
        // The name of the item has lost its guard like the record's, and the negative position has
        // come back as a number.
        QCOMPARE(copy.query(QStringLiteral("SELECT ItemName, [Left] FROM tblMap")),
                 (QList<QVariantList>{{texts[0], -15.0}}));

        QCOMPARE(exchange::exportTables(c.db(), c.file(QStringLiteral("f.xlsx")), exchange::ExportFormat::Xlsx, {},
                                        nullptr, &why),
                 exchange::WriteResult::Written);
        const QList<QStringList> rows = readWorkbook(c.file(QStringLiteral("f.xlsx"))).rows.value(QStringLiteral("酒店宾馆"));
        QCOMPARE(rows.value(1).value(2), QStringLiteral("s:") + texts[0]);
    }
};
CITYINFO_REGISTER_TEST(tst_Export)

// ---------------------------------------------------------------------------
// Import

class tst_Import : public QObject
{
    Q_OBJECT

private:
    // One hotel that is both on the map and in the table. The rows about duplicates and about
    // records already there rely on its name and on usrHotel1.
    static void fillExisting(const CityDb &c)
    {
        QVERIFY(c.addItem(QStringLiteral("usrHotel1"), QStringLiteral("春城饭店"), 0, 0));
        QVERIFY(c.addRecord(QStringLiteral("酒店宾馆"), {{QStringLiteral("名称"), QStringLiteral("春城饭店")},
                                                       {QStringLiteral("电话"), QStringLiteral("1")}}));
    }

private Q_SLOTS:
    // Every problem by line number; rows with a problem are left out.
    void planProblems_data()
    {
        // "items" and "records" are what the plan would write, "skipped" the rows left out. A
        // message does not by itself leave a row out, so the three numbers are checked apart from
        // the messages.
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("skipped");
        const QString h = QStringLiteral("类别,名称,左(缇),上(缇)\n");
        // The headings may be English, and a category may be given by its caption or by its key.
        // Each row with a position brings an item and a record.
        QTest::newRow("simple form in English") << "category,name,left,top\n酒店宾馆,新店,15,30\nusrBank,某银行,0,0\n"
                                                << QStringList{} << 2 << 2 << 0;
        QTest::newRow("unknown category") << h + "酒店,甲,1,2\n" << QStringList{"第2行：未知类别“酒店”"} << 0 << 0 << 1;
        // One row may have two problems. Both are named, but it counts as one row left out.
        QTest::newRow("no category, no name") << h + ",,1,2\n"
                                              << QStringList{"第2行：缺少类别", "第2行：缺少名称"} << 0 << 0 << 1;
        QTest::newRow("blank name") << h + "医院,  ,1,2\n" << QStringList{"第2行：缺少名称"} << 0 << 0 << 1;
        // Three ways to have no usable position. "nan" is the one that number parsers accept, so
        // it has to be refused on its own; an empty cell is a fault here because the other
        // position is filled in.
        QTest::newRow("position not a number")
            << h + "酒店宾馆,甲,abc,2\n酒店宾馆,乙,,5\n酒店宾馆,丙,nan,5\n"
            << QStringList{"第2行：位置不是数字：左(缇)为“abc”", "第3行：位置不是数字：左(缇)为空",
                           "第4行：位置不是数字：左(缇)为“nan”"}
            << 0 << 0 << 3;
        // A duplicate needs both the category and the name. The second row has the same name in
        // another category and is taken.
        QTest::newRow("duplicate of an existing item")
            << h + "酒店宾馆,春城饭店,1,2\n医院,春城饭店,1,2\n"
            << QStringList{"第2行：与已有图标重复（usrHotel1，同类别同名）"} << 1 << 1 << 1;
        QTest::newRow("record only") << "类别,名称,电话\n酒店宾馆,翠湖宾馆,123\n" << QStringList{} << 0 << 1 << 0;
        // Both positions are empty, so the row is about the record alone. The record is there and
        // stays as it is; the row brings nothing, but it is not counted as left out.
        QTest::newRow("existing record kept") << "类别,名称,电话,左(缇),上(缇)\n酒店宾馆,春城饭店,999,,\n"
                                              << QStringList{"第2行：已有同名记录，保留原记录，本行的其他字段不导入"}
                                              << 0 << 0 << 0;
        QTest::newRow("unknown column") << "类别,名称,备注\n酒店宾馆,甲,x\n"
                                        << QStringList{"第1行：列“备注”不是任何类别的字段，其内容不导入"} << 0 << 1 << 0;
        QTest::newRow("field of another category") << "类别,名称,产品\n酒店宾馆,甲,机床\n"
                                                   << QStringList{"第2行：“产品”不是酒店宾馆的字段，该值不导入"} << 0
                                                   << 1 << 0;
        QTest::newRow("unterminated quote") << "类别,名称\n酒店宾馆,\"甲\n乙,丙\n"
                                            << QStringList{"第2行：引号没有闭合（从本行直到文件末尾）"} << 0 << 0 << 1;
        // The header has two columns. The third field with text in it is refused, since nobody
        // could say where it belongs, while the extra fields of the second row are empty and do no
        // harm.
        QTest::newRow("more fields than the header") << "类别,名称\n酒店宾馆,甲,多余\n酒店宾馆,乙,,\n"
                                                     << QStringList{"第2行：字段比表头多"} << 0 << 1 << 1;
        QTest::newRow("line numbers after a quoted line break") << "类别,名称,电话\n酒店宾馆,甲,\"1\n2\"\n酒店,乙,3\n"
                                                                << QStringList{"第4行：未知类别“酒店”"} << 0 << 1 << 1;
        // A row of separators alone and an empty line give neither a message nor a row left out.
        QTest::newRow("blank rows skipped") << h + ",,,\n\n医院,甲,1,1\n" << QStringList{} << 1 << 1 << 0;
    }
    void planProblems()
    {
        QFETCH(QString, csv);
        QFETCH(QStringList, messages);
        QFETCH(int, items);
        QFETCH(int, records);
        QFETCH(int, skipped);
        CityDb c;
        fillExisting(c);
        exchange::ImportPlan plan;
        QString why;
        QVERIFY2(exchange::planImport(csv.toUtf8(), c.db(), &plan, &why), qPrintable(why));
        QCOMPARE(plan.messages(), messages);
        QCOMPARE(plan.itemCount(), items);
        QCOMPARE(plan.recordCount(), records);
        QCOMPARE(plan.skippedCount(), skipped);
    }

    void fileRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("no header") << QByteArray("a,b\n1,2\n") << "第1行不是可以导入的表头";
        QTest::newRow("header after blank lines") << QByteArray("\n\nx\n") << "第3行不是可以导入的表头";
        QTest::newRow("empty") << QByteArray() << "文件是空的";
        QTest::newRow("neither UTF-8 nor GBK") << QByteArray("\x81\x7f,a\n") << "既不是 UTF-8 也不是 GBK";
        QStringEncoder utf32(QStringConverter::Utf32LE);
        // The encoder writes no mark of its own, so it is put before the text. Its length is given
        // because it ends with two NULs.
        QTest::newRow("UTF-32, named") << QByteArray("\xff\xfe\x00\x00", 4) + QByteArray(utf32.encode(QStringLiteral("类别,名称\n")))
                                       << "文件的编码是 UTF-32";
    }
    void fileRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        CityDb c;
        exchange::ImportPlan plan;
        QString error;
        // The whole file is refused, with a reason and no list of rows. A fault in a single row,
        // by contrast, is a message in the plan.
        QVERIFY(!exchange::planImport(bytes, c.db(), &plan, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    // Nothing is written until the clerk confirms in the preview.
    void writtenOnlyWhenConfirmed()
    {
        CityDb c;
        fillExisting(c);
        const QString file = c.file(QStringLiteral("in.csv"));
        // Three rows: two good ones in different categories and one with an unknown category. They
        // give the numbers in the preview's summary.
        QVERIFY(testsupport::writeAll(file, "类别,名称,左(缇),上(缇),电话\n酒店宾馆,新店,15,30,0871\n"
                                            "银行网点,某银行,45,60,\n酒店,坏,1,1,\n"));
        ScriptedPrompter prompts;
        QWidget owner;
        {
            prompts.answer(file);
            PreviewAnswer preview(prompts, false);
            exchange::runImport(&owner, c.model());
            QVERIFY(testsupport::settle());
            QVERIFY(preview.shown);
            QVERIFY(preview.importEnabled);
            QVERIFY2(preview.summary.contains(QStringLiteral("共3行：将放置2个图标，新增2条记录；1行有问题，不导入")),
                     qPrintable(preview.summary));
            QCOMPARE(preview.problems, QStringList{QStringLiteral("第4行：未知类别“酒店”")});
        }
        // Still the one item and the one record of fillExisting().
        QCOMPARE(c.count(QStringLiteral("tblMap")), 1);
        QCOMPARE(c.count(QStringLiteral("酒店宾馆")), 1);

        // The list of shown prompts starts anew, so what is checked at the end belongs to the
        // second import.
        prompts.clear();
        prompts.answer(file);
        PreviewAnswer preview(prompts, true);
        exchange::runImport(&owner, c.model());
        QVERIFY(testsupport::settle());
        // usrHotel1 is taken, so the new hotel becomes usrHotel2, while the first bank gets 1. The
        // file has no sizes; the items get height 540 and width 1095.
        QCOMPARE(c.query(QStringLiteral("SELECT CtlName, ItemName, [Top], [Left], [Height], [Width] FROM tblMap "
                                        "ORDER BY CtlName")),
                 (QList<QVariantList>{{"usrBank1", "某银行", 60.0, 45.0, 540.0, 1095.0},
                                      {"usrHotel1", "春城饭店", 0.0, 0.0, 540.0, 1095.0},
                                      {"usrHotel2", "新店", 30.0, 15.0, 540.0, 1095.0}}));
        // The e-mail is no column of the file. It is stored as NULL and not as an empty text, as
        // in a record where the field was never filled in.
        QCOMPARE(c.query(QStringLiteral("SELECT [名称], [电话], [电子邮箱] IS NULL FROM [酒店宾馆] WHERE [名称] = '新店'")),
                 (QList<QVariantList>{{"新店", "0871", 1}}));
        QCOMPARE(c.query(QStringLiteral("SELECT [名称] FROM [银行网点]")), (QList<QVariantList>{{"某银行"}}));
        QCOMPARE(prompts.shown().back().text, QStringLiteral("已导入：放置2个图标，新增2条记录。"));
    }

    // The write reads the file again: one that changed after the preview
    // (or is gone) is refused, and nothing is written.
    void changedFileRefused_data()
    {
        // In each row the file was good when the plan was made. One variant adds a row, one keeps
        // the number of rows and changes a name, one spoils a category; a count of rows alone
        // would miss two of them.
        QTest::addColumn<QByteArray>("after"); // empty: the file is removed
        QTest::newRow("a row more") << QByteArray("类别,名称,左(缇),上(缇)\n酒店宾馆,甲,1,1\n医院,乙,2,2\n医院,丙,3,3\n");
        QTest::newRow("a name changed") << QByteArray("类别,名称,左(缇),上(缇)\n酒店宾馆,甲,1,1\n医院,丁,2,2\n");
        QTest::newRow("a row now bad") << QByteArray("类别,名称,左(缇),上(缇)\n酒店宾馆,甲,1,1\n医,乙,2,2\n");
        QTest::newRow("removed") << QByteArray();
    }
    void changedFileRefused()
    {
        QFETCH(QByteArray, after);
        CityDb c;
        const QString file = c.file(QStringLiteral("in.csv"));
        QVERIFY(testsupport::writeAll(file, "类别,名称,左(缇),上(缇)\n酒店宾馆,甲,1,1\n医院,乙,2,2\n"));
        exchange::ImportPlan plan;
        QString why;
        // The plan is made from a source that opens the file, not from bytes in memory, so
        // commitImport() meets the file as it is at that time.
        QVERIFY2(exchange::planImportSource(exchange::csvFileSource(file), c.db(), &plan, &why), qPrintable(why));
        QCOMPARE(plan.itemCount(), 2);
        if (after.isEmpty())
            QVERIFY(QFile::remove(file));
        else
            QVERIFY(testsupport::writeAll(file, after));
        exchange::ImportResult result;
        bool changed = false;
        // "changed" tells this refusal from the other reasons for which a write can fail.
        QVERIFY(!exchange::commitImport(c.session(), plan, &result, &why, {}, nullptr, &changed));
        QVERIFY(changed);
        // The first row is the same in every variant that still has a file, yet it is not kept:
        // the write is undone as a whole.
        QCOMPARE(c.count(QStringLiteral("tblMap")), 0);
        QCOMPARE(c.count(QStringLiteral("酒店宾馆")), 0);
        QCOMPARE(c.count(QStringLiteral("医院")), 0);
    }

    // 取消 while the plan reads or the write writes: nothing is written.
    void cancelWritesNothing()
    {
        CityDb c;
        QByteArray csv = "类别,名称,左(缇),上(缇)\n";
        for (int i = 0; i < 5000; ++i)
            csv += "医院,院" + QByteArray::number(i) + ",1,1\n";
        exchange::ImportPlan plan;
        QString why;
        bool cancelled = false;
        int calls = 0;
        // True at the first call and false from the second on, so the work is stopped after it has
        // begun and not before.
        const exchange::ImportProgress stopSoon = [&calls](double) { return ++calls < 2; };
        QVERIFY(!exchange::planImportSource(exchange::csvBytesSource(csv), c.db(), &plan, &why, nullptr, stopSoon,
                                            &cancelled));
        QVERIFY(cancelled);
        QVERIFY(exchange::planImport(csv, c.db(), &plan, &why));
        QCOMPARE(plan.rowCount, 5000);
        // The plan counts all 5000 rows but keeps just the first ones to show. The write therefore
        // cannot take its rows from this list and reads the source again.
        QCOMPARE(plan.rows.size(), exchange::ImportPlan::kRowsShown);
        exchange::ImportResult result;
        // Set back so that the write, too, gets one call that says go on before it is stopped.
        calls = 0;
        QVERIFY(!exchange::commitImport(c.session(), plan, &result, &why, stopSoon, &cancelled));
        QVERIFY(cancelled);
        QCOMPARE(c.count(QStringLiteral("tblMap")), 0);
        QCOMPARE(c.count(QStringLiteral("医院")), 0);
        // A cancelled write leaves the plan usable: the same plan is written in full now, without
        // a new reading by the caller.
        QVERIFY2(exchange::commitImport(c.session(), plan, &result, &why), qPrintable(why));
        QCOMPARE(c.count(QStringLiteral("tblMap")), 5000);
    }

    // A quote never closed makes no record longer than the reader's
    // limit: the row says so, and nothing after it is read.
    void recordTooLong()
    {
        CityDb c;
        QByteArray csv = "类别,名称,左(缇),上(缇)\n医院,甲,1,1\n医院,\"乙,2,2\n";
        // Ten characters more than the limit follow the open quote. The row after them is good by
        // itself but lies inside the quoted field.
        csv += QByteArray(exchange::CsvReader::kMaxRecordChars + 10, 'x') + "\n医院,丙,3,3\n";
        exchange::ImportPlan plan;
        QString why;
        QVERIFY2(exchange::planImport(csv, c.db(), &plan, &why), qPrintable(why));
        // Two rows: the good one and the one that is too long. The last line of the file is not
        // read as a row, so it counts neither as an item nor as left out.
        QCOMPARE(plan.rowCount, 2);
        QCOMPARE(plan.itemCount(), 1);
        QCOMPARE(plan.skippedCount(), 1);
        QVERIFY2(plan.messages().value(0).startsWith(QStringLiteral("第3行：从本行起的内容超过1048576个字符而没有结束")),
                 qPrintable(plan.messages().join(QLatin1Char('\n'))));
    }

    // An import is one step of the history: 撤销 导入 takes back exactly
    // its items and records (the ones there before stay), 重做 writes it
    // again; once another clerk removed one of its items it cannot be
    // undone, and the step leaves the history.
    void importIsOneStep()
    {
        CityDb c;
        fillExisting(c);
        const QString file = c.file(QStringLiteral("城市.csv"));
        // Four kinds of row: a hotel and a bank with positions, a bank with a record alone, and a
        // hotel whose record exists. That makes two new items and three new records; the last row
        // changes nothing.
        QVERIFY(testsupport::writeAll(file, "类别,名称,左(缇),上(缇),电话\n酒店宾馆,新店,15,30,0871\n"
                                            "银行网点,某银行,45,60,\n银行网点,只有记录,,,\n酒店宾馆,春城饭店,,,2\n"));
        // A picture of the three tables the import touches, numbers included. Taken before and
        // after, it shows that undo gives back the exact state and not just the same number of
        // rows.
        const auto tables = [&c] {
            return QList<QList<QVariantList>>{
                c.query(QStringLiteral("SELECT CtlName, ItemName FROM tblMap ORDER BY CtlName")),
                c.query(QStringLiteral("SELECT [编号], [名称], [电话] FROM [酒店宾馆] ORDER BY [编号]")),
                c.query(QStringLiteral("SELECT [编号], [名称] FROM [银行网点] ORDER BY [编号]"))};
        };
        const auto before = tables();
        // The first call of model() loads the map, so the hotel of fillExisting() is in it before
        // the import.
        map::MapModel *model = c.model();
        QUndoStack *stack = model->history()->stack();
        std::unique_ptr<QAction> undo(model->history()->createUndoAction(nullptr));
        ScriptedPrompter prompts;
        QWidget owner;
        prompts.answer(file);
        PreviewAnswer preview(prompts, true);
        exchange::runImport(&owner, model);
        QVERIFY(testsupport::settle());
        const auto imported = tables();
        // One item was there and two came; two banks are new, one of them without an item.
        QCOMPARE(imported[0].size(), 3);
        QCOMPARE(imported[2].size(), 2);
        QCOMPARE(stack->count(), 1);
        QCOMPARE(undo->text(), QStringLiteral("撤销 导入 城市.csv"));
        QVERIFY(model->item(*map::ItemKey::fromCtlName(QStringLiteral("usrBank1"))));

        model->history()->undo();
        QVERIFY(testsupport::settle());
        // The record and the item from before the import stay, and so does the telephone "1",
        // which the file's "2" had not replaced.
        QCOMPARE(tables(), before);
        QVERIFY(!model->item(*map::ItemKey::fromCtlName(QStringLiteral("usrBank1"))));
        QVERIFY(model->item(*map::ItemKey::fromCtlName(QStringLiteral("usrHotel1"))));

        model->history()->redo();
        QVERIFY(testsupport::settle());
        // The items come back under the same CtlNames. For the records just the number of rows is
        // compared, so the test does not demand that they get the same 编号 again.
        QCOMPARE(tables()[0], imported[0]);
        QCOMPARE(tables()[1].size(), imported[1].size());
        QVERIFY(model->item(*map::ItemKey::fromCtlName(QStringLiteral("usrBank1"))));

        // Another clerk takes one of the imported items away.
        QVERIFY(c.exec(QStringLiteral("DELETE FROM tblMap WHERE CtlName = 'usrHotel2'")));
        // Connected before the undo, since a spy sees no signal from before it was made.
        QSignalSpy refused(model->history(), &map::MapHistory::refused);
        model->history()->undo();
        QVERIFY(testsupport::settle());
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused[0][1].toBool(), true);
        // The second argument was true, and the history is empty: a step that can no longer be
        // undone would otherwise block the ones before it.
        QCOMPARE(stack->count(), 0);
        QCOMPARE(c.count(QStringLiteral("tblMap")), 2); // nothing of the import was taken back
    }

    // Fresh CtlNames are claimed when writing, past the highest index in
    // tblMap then, so that an item another user stored after the preview
    // is never overwritten.
    void freshCtlNamesClaimedWhenWriting()
    {
        CityDb c;
        // "usrHotel0x" and "usrHotel99999" hold the hotel key but no well-formed index. They must
        // not raise the highest index, which is 7 for the hotels when the plan is made and 2 for
        // the banks.
        for (const char *ctl : {"usrHotel1", "usrHotel7", "usrBank2", "Label1", "usrHotel0x", "usrHotel99999"})
            QVERIFY(c.addItem(QString::fromLatin1(ctl), QStringLiteral("旧"), 0, 0));
        exchange::ImportPlan plan;
        QString why;
        QVERIFY(exchange::planImport("类别,名称,左(缇),上(缇)\n酒店宾馆,甲,1,1\n银行网点,乙,2,2\n"
                                     "酒店宾馆,丙,3,3\n酒店宾馆,丁,4,4\n",
                                     c.db(), &plan, &why));
        // Another clerk's item, stored between the plan and the write. An index chosen from the
        // state at planning time would begin at 8 and later run into 11.
        QVERIFY(c.addItem(QStringLiteral("usrHotel11"), QStringLiteral("别人的"), 9, 9));
        exchange::ImportResult result;
        QVERIFY2(exchange::commitImport(c.session(), plan, &result, &why), qPrintable(why));
        // The names follow the order of the rows. The hotels go on after 11 with 12, 13 and 14,
        // and the free numbers between 1 and 7 are not filled; the banks count for themselves.
        QCOMPARE(result.ctlNames(), (QStringList{"usrHotel12", "usrBank3", "usrHotel13", "usrHotel14"}));
        QCOMPARE(c.query(QStringLiteral("SELECT ItemName, [Left] FROM tblMap WHERE CtlName = 'usrHotel11'")),
                 (QList<QVariantList>{{"别人的", 9.0}}));
        QCOMPARE(c.query(QStringLiteral("SELECT ItemName FROM tblMap WHERE CtlName = 'usrHotel14'")),
                 (QList<QVariantList>{{"丁"}}));
    }

    // One transaction: a refusal part-way leaves the database as it was,
    // and the clerk is told, in the window that asked.
    void failureWritesNothing_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("why");
        // The trigger refuses the third row of the file, when two rows of other categories have
        // already been written. These have to disappear again.
        QTest::newRow("a refused row") << "CREATE TRIGGER refuse BEFORE INSERT ON tblMap WHEN NEW.ItemName = '坏' "
                                          "BEGIN SELECT RAISE(ABORT, 'refused here'); END"
                                       << "refused here";
        // The highest index an import gives out is 32766. It is in use here, so the hospital in
        // the file finds no number left.
        QTest::newRow("indexes used up") << "INSERT INTO tblMap VALUES ('usrHospital32766', 'x', 0, 0, 540, 1095)"
                                         << "医院的图标编号已用完（最多到32766）";
    }
    void failureWritesNothing()
    {
        QFETCH(QString, setup);
        QFETCH(QString, why);
        CityDb c;
        QVERIFY(c.exec(setup));
        const QString file = c.file(QStringLiteral("in.csv"));
        QVERIFY(testsupport::writeAll(file, "类别,名称,左(缇),上(缇)\n酒店宾馆,甲,1,1\n银行网点,乙,2,2\n"
                                            "医院,坏,3,3\n"));
        // One of the two setups stores an item itself, so the number before the import is 0 or 1.
        const int itemsBefore = c.count(QStringLiteral("tblMap"));
        ScriptedPrompter prompts;
        QWidget owner;
        prompts.answer(file);
        PreviewAnswer preview(prompts, true);
        exchange::runImport(&owner, c.model());
        QVERIFY(testsupport::settle());
        QVERIFY(preview.shown);
        const auto &failure = prompts.shown().back();
        // The preview was confirmed, so this message is the only sign that nothing was stored. It
        // says so first and gives the reason after it, in the window that asked.
        QVERIFY2(failure.text.startsWith(QStringLiteral("导入没有完成，数据库没有任何改变：")), qPrintable(failure.text));
        QVERIFY2(failure.text.contains(why), qPrintable(failure.text));
        QCOMPARE(failure.owner.data(), &owner);
        QCOMPARE(c.count(QStringLiteral("tblMap")), itemsBefore);
        QCOMPARE(c.count(QStringLiteral("酒店宾馆")), 0);
        QCOMPARE(c.count(QStringLiteral("银行网点")), 0);
        // The connection is usable again afterwards.
        QVERIFY(QSqlQuery(c.db()).exec(QStringLiteral("SELECT 1 FROM tblMap")));
    }

    // Files as spreadsheet programs save them.
    void spreadsheetFiles_data()
    {
        // Every row describes the same hotel at the same place, so one expected item serves all.
        // The telephone carries what is special about each file.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("phone");
        QTest::newRow("UTF-8 with mark, CRLF")
            << exchange::kUtf8Bom + utf8("类别,名称,左(缇),上(缇),电话\r\n酒店宾馆,春城,15,30,0871\r\n") << "0871";
        QTest::newRow("UTF-8 without mark, LF") << utf8("类别,名称,左(缇),上(缇),电话\n酒店宾馆,春城,15,30,0871\n")
                                                << "0871";
        // With semicolons as separators a comma is an ordinary character, so "0871,12" is one
        // value.
        QTest::newRow("GBK, semicolons")
            << gbk(QStringLiteral("类别;名称;左(缇);上(缇);电话\r\n酒店宾馆;春城;15;30;0871,12\r\n")) << "0871,12";
        // The line break in the quoted field is kept as CRLF, and the doubled quotes become single
        // ones.
        QTest::newRow("quoted field with a line break")
            << utf8("类别,名称,左(缇),上(缇),电话\r\n酒店宾馆,\"春城\",15,30,\"0871\r\n分机 \"\"2\"\"\"\r\n")
            << "0871\r\n分机 \"2\"";
        // The blanks around headings, the category and the numbers are ignored; otherwise the
        // header would not be recognised and " 15 " would be no number.
        QTest::newRow("blanks around numbers and headings")
            << utf8(" 类别 , 名称 , 左(缇) ,上(缇),电话\n 酒店宾馆 ,春城, 15 , 30 ,0871\n") << "0871";
        // Spreadsheet programs save "Unicode text" as UTF-16LE with its mark.
        QStringEncoder le(QStringConverter::Utf16LE);
        QTest::newRow("UTF-16LE with mark")
            << QByteArray("\xff\xfe") +
                   QByteArray(le.encode(QStringLiteral("类别,名称,左(缇),上(缇),电话\r\n酒店宾馆,春城,15,30,0871\r\n")))
            << "0871";
        // A guarded cell is read back as it was typed.
        QTest::newRow("formula guard taken off")
            << utf8("类别,名称,左(缇),上(缇),电话\r\n酒店宾馆,春城,15,30,'+86 871\r\n") << "+86 871";
    }
    void spreadsheetFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, phone);
        CityDb c;
        exchange::ImportPlan plan;
        QString why;
        QVERIFY2(exchange::planImport(bytes, c.db(), &plan, &why), qPrintable(why));
        // None of these forms is worth a message: a file as a spreadsheet saved it is taken
        // without comment.
        QCOMPARE(plan.messages(), QStringList{});
        exchange::ImportResult result;
        QVERIFY2(exchange::commitImport(c.session(), plan, &result, &why), qPrintable(why));
        QCOMPARE(c.query(QStringLiteral("SELECT CtlName, ItemName, [Left], [Top] FROM tblMap")),
                 (QList<QVariantList>{{"usrHotel1", "春城", 15.0, 30.0}}));
        QCOMPARE(c.query(QStringLiteral("SELECT [名称], [电话] FROM [酒店宾馆]")),
                 (QList<QVariantList>{{"春城", phone}}));
    }

    // A record is made as a placement makes it: added unless one of that
    // name exists. Rows that share a name and carry fields each bring
    // their own record; rows with only the name share the first one.
    // The same whether the write takes the plan's word (nobody wrote to
    // the file since) or asks the database row by row (another clerk did).
    void recordsAsPlacementMakesThem_data()
    {
        QTest::addColumn<bool>("othersWrote");
        QTest::newRow("the plan's word") << false;
        QTest::newRow("asked row by row") << true;
    }
    void recordsAsPlacementMakesThem()
    {
        QFETCH(bool, othersWrote);
        CityDb c;
        // The record that exists before the import. It gets the number 1, so the new ones begin at
        // 2.
        QVERIFY(c.addRecord(QStringLiteral("企业工厂"), {{QStringLiteral("企业名称"), QStringLiteral("丙")}}));
        exchange::ImportPlan plan;
        QString why;
        // The two rows of 甲 have no product and share one record. 乙 with A and with B brings two,
        // and the bare 乙 uses the first of them. 丙 exists and stays. That is three records for six
        // items.
        QVERIFY(exchange::planImport("类别,企业名称,产品,左(缇),上(缇)\n企业工厂,甲,,1,1\n企业工厂,甲,,2,2\n"
                                     "企业工厂,乙,A,3,3\n企业工厂,乙,B,4,4\n企业工厂,乙,,5,5\n企业工厂,丙,C,6,6\n",
                                     c.db(), &plan, &why));
        QCOMPARE(plan.recordCount(), 3);
        // The write goes to another table and changes nothing the import needs. It is enough that
        // the file was written to, which makes the plan's knowledge of existing records out of
        // date.
        if (othersWrote)
            QVERIFY(c.addRecord(QStringLiteral("学校"), {{QStringLiteral("名称"), QStringLiteral("别处")}}));
        exchange::ImportResult result;
        QVERIFY(exchange::commitImport(c.session(), plan, &result, &why));
        QCOMPARE(result.records, 3);
        QCOMPARE(result.itemCount, 6);
        // 丙 still has no product: the "C" of the file is not added to a record that was there
        // before.
        QCOMPARE(c.query(QStringLiteral("SELECT [企业名称], ifnull([产品], 'NULL') FROM [企业工厂] ORDER BY [编号]")),
                 (QList<QVariantList>{{"丙", "NULL"}, {"甲", "NULL"}, {"乙", "A"}, {"乙", "B"}}));
        // The new records have the numbers 2, 3 and 4 without a gap, so one range describes them
        // all.
        QCOMPARE(result.recordNumbers.size(), size_t(1));
        QCOMPARE(result.recordNumbers[0].from, 2);
        QCOMPARE(result.recordNumbers[0].to, 4);
    }

    // Export, import into an empty database, export again: the same rows
    // apart from CtlName and the record number, in the CSV files and in
    // the workbook.
    void roundTrip()
    {
        CityDb original;
        fillFixture(original);
        QString why;
        // The format comes from the extension of the name, which has to be one the export knows,
        // since the result is used without a check.
        const auto exportTo = [&why](const CityDb &c, const QString &name) {
            return exchange::exportTables(c.db(), c.file(name), *exchange::exportFormatOf(name), {}, nullptr, &why) ==
                   exchange::WriteResult::Written;
        };
        QVERIFY(exportTo(original, QStringLiteral("a.csv")));
        QVERIFY(exportTo(original, QStringLiteral("a.xlsx")));

        CityDb copy;
        // A CSV export is one file for each category, so the copy is filled by ten imports, one
        // after the other, into the same database.
        for (const data::Category &cat : data::categories()) {
            exchange::ImportPlan plan;
            QVERIFY(exchange::planImport(testsupport::readAll(original.file(QStringLiteral("a_%1.csv").arg(cat.caption))),
                                         copy.db(), &plan, &why));
            // What the program exported has to come in again without any message, also the
            // positions in pixels and the numbers, which the import does not need.
            QCOMPARE(plan.messages(), QStringList{});
            exchange::ImportResult result;
            QVERIFY2(exchange::commitImport(copy.session(), plan, &result, &why), qPrintable(why));
        }
        QVERIFY(exportTo(copy, QStringLiteral("b.csv")));
        QVERIFY(exportTo(copy, QStringLiteral("b.xlsx")));

        // Both are given anew. usrFactory1, 3 and 5 come back as 1, 2 and 3, and an item that had
        // no record gets one through the import, so its empty 编号 becomes a number.
        const QStringList differing{QStringLiteral("CtlName"), QStringLiteral("编号")};
        for (const data::Category &cat : data::categories()) {
            const auto before = withoutColumns(csvRows(original.file(QStringLiteral("a_%1.csv").arg(cat.caption))),
                                               differing, false);
            const auto after = withoutColumns(csvRows(copy.file(QStringLiteral("b_%1.csv").arg(cat.caption))),
                                              differing, false);
            QCOMPARE(after, before);
        }
        const Workbook a = readWorkbook(original.file(QStringLiteral("a.xlsx")));
        const Workbook b = readWorkbook(copy.file(QStringLiteral("b.xlsx")));
        // The sheets are compared first, since the loop below goes through the names of the first
        // workbook and would not notice an extra sheet in the second.
        QCOMPARE(b.sheets, a.sheets);
        QCOMPARE(a.rows.value(QStringLiteral("全部图标")).size(), 7); // the header and six items
        for (const QString &sheet : a.sheets)
            QCOMPARE(withoutColumns(b.rows.value(sheet), differing, true),
                     withoutColumns(a.rows.value(sheet), differing, true));
    }
};
CITYINFO_REGISTER_TEST(tst_Import)

// ---------------------------------------------------------------------------
// Search in every field

class tst_Search : public QObject
{
    Q_OBJECT

private:
    // Each record holds something a careless search gets wrong: wildcard characters, apostrophes,
    // a backslash, an accented letter, or a text that occurs in two fields.
    static void fill(const CityDb &c)
    {
        QVERIFY(c.addRecord(QStringLiteral("酒店宾馆"), {{QStringLiteral("名称"), QStringLiteral("Lake Hotel")},
                                                       {QStringLiteral("电话"), QStringLiteral("0871-3163888")},
                                                       {QStringLiteral("电子邮箱"), QStringLiteral("Info@LAKE.cn")}}));
        QVERIFY(c.addRecord(QStringLiteral("企业工厂"), {{QStringLiteral("企业名称"), QStringLiteral("云南机床厂")},
                                                       {QStringLiteral("电话"), QStringLiteral("0871-3163000")},
                                                       {QStringLiteral("概况"), QStringLiteral("100% 国有_控股")}}));
        QVERIFY(c.addRecord(QStringLiteral("行政区"), {{QStringLiteral("名称"), QStringLiteral("五华区")},
                                                     {QStringLiteral("政府驻地"), QStringLiteral("人民中路'12'号")}}));
        // The number is set by hand, so that the search for "123" has something it could find if
        // 编号 were searched.
        QVERIFY(c.addRecord(QStringLiteral("医院"), {{QStringLiteral("编号"), 123},
                                                   {QStringLiteral("名称"), QStringLiteral("第一医院")},
                                                   {QStringLiteral("级别"), QStringLiteral("C:\\docs")}}));
        QVERIFY(c.addRecord(QStringLiteral("住宅区"), {{QStringLiteral("小区名称"), QStringLiteral("École 小区")}}));
        // "a%b_c" is there to be found as it stands, "axb" to be found wrongly if the underscore
        // in a search text were taken as "any character".
        QVERIFY(c.addRecord(QStringLiteral("银行网点"), {{QStringLiteral("名称"), QStringLiteral("某银行")},
                                                       {QStringLiteral("营业时间"), QStringLiteral("a%b_c axb")}}));
    }

private Q_SLOTS:
    void containsLiteral_data()
    {
        // The 26 Latin letters are compared without regard to case and everything else exactly.
        // The database query has to follow the same rule, or it would find records in which no
        // field can be named.
        QTest::addColumn<QString>("haystack");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("found");
        QTest::newRow("Latin letters, case aside") << "Info@Example.COM" << "example.com" << true;
        QTest::newRow("digits") << "0871-3163888" << "3163" << true;
        QTest::newRow("Chinese") << "北京路12号" << "京路" << true;
        QTest::newRow("percent is itself") << "500" << "%" << false;
        QTest::newRow("underscore is itself") << "ab" << "_" << false;
        QTest::newRow("asterisk is itself") << "abc" << "a*" << false;
        QTest::newRow("accented letters keep their case") << "École" << "école" << false;
        QTest::newRow("full-width letters keep their case") << "ＡＢ" << "ａｂ" << false;
        QTest::newRow("not there") << "abc" << "abd" << false;
    }
    void containsLiteral()
    {
        QFETCH(QString, haystack);
        QFETCH(QString, needle);
        QFETCH(bool, found);
        QCOMPARE(exchange::containsLiteral(haystack, needle), found);
    }

    // Every field of every category, literally; the database and the
    // field test agree on what matches.
    void searchEveryField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("hits"); // category|name|fields
        QTest::newRow("phone in two categories") << "3163"
                                                 << QStringList{"酒店宾馆|Lake Hotel|电话", "企业工厂|云南机床厂|电话"};
        QTest::newRow("two fields of one record") << "lake" << QStringList{"酒店宾馆|Lake Hotel|名称、电子邮箱"};
        QTest::newRow("percent") << "%" << QStringList{"企业工厂|云南机床厂|概况", "银行网点|某银行|营业时间"};
        QTest::newRow("underscore") << "_" << QStringList{"企业工厂|云南机床厂|概况", "银行网点|某银行|营业时间"};
        // The stored text is "100% 国有_控股", with a blank after the percent sign. "0%国" does not
        // occur in it literally, but as a pattern it would match.
        QTest::newRow("percent is no wildcard") << "0%国" << QStringList{};
        QTest::newRow("apostrophes") << "'12'" << QStringList{"行政区|五华区|政府驻地"};
        QTest::newRow("backslash") << "\\docs" << QStringList{"医院|第一医院|级别"};
        // With Latin letters the database folds their case: % and _ stay themselves there too.
        QTest::newRow("letters with percent and underscore") << "A%B_C" << QStringList{"银行网点|某银行|营业时间"};
        // As a pattern this would match the "axb" of the bank's opening hours.
        QTest::newRow("underscore is no wildcard with letters") << "A_B" << QStringList{};
        QTest::newRow("record number not searched") << "123" << QStringList{};
        QTest::newRow("name column of its own") << "小区" << QStringList{"住宅区|École 小区|小区名称"};
        QTest::newRow("accented letter keeps its case") << "école" << QStringList{};
        QTest::newRow("nothing") << "没有这个" << QStringList{};
        // An empty text occurs in every field, but the search gives no hit and no error.
        QTest::newRow("empty text") << "" << QStringList{};
    }
    void searchEveryField()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, hits);
        CityDb c;
        fill(c);
        QList<exchange::SearchHit> found;
        QString why;
        QVERIFY2(exchange::searchRecords(c.db(), text, &found, &why), qPrintable(why));
        QStringList got;
        // The fields are all those that contain the text, in the order of the columns, so one
        // record is one hit even when it matches twice.
        for (const auto &h : found)
            got << QStringList{h.category->caption, h.name, h.fields.join(QStringLiteral("、"))}.join(QLatin1Char('|'));
        // The order is compared too: categories come in catalogue order, so the hotel stands
        // before the factory.
        QCOMPARE(got, hits);
    }

    // A double-click makes the items of the record's category that carry
    // its name blink and closes the window; without such an item the
    // clerk is told and the window stays.
    void doubleClickBlinks()
    {
        CityDb c;
        fill(c);
        // The items are stored with 4 before 1, to show that they blink in index order. The bank
        // of the same name has to stay out, because the record belongs to another category.
        QVERIFY(c.addItem(QStringLiteral("usrHotel4"), QStringLiteral("Lake Hotel"), 0, 0));
        QVERIFY(c.addItem(QStringLiteral("usrHotel1"), QStringLiteral("Lake Hotel"), 0, 0));
        QVERIFY(c.addItem(QStringLiteral("usrBank1"), QStringLiteral("Lake Hotel"), 0, 0));
        ScriptedPrompter prompts;
        QWidget owner;
        owner.resize(800, 600);
        owner.show();
        QStringList blinked;
        exchange::showRecordSearch(&owner, c.database(), [&blinked](const QString &key, int index) {
            blinked << key + QString::number(index);
        });
        // The search window is a child of the owner, which is how the test finds it.
        auto *w = owner.findChild<exchange::RecordSearchWindow *>();
        QVERIFY(w);
        // The positions of the rows and the mouse events need a window that is really on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Asking again while the window is open brings no second one. The empty function given
        // here does not replace the first: the double-click below still fills "blinked".
        exchange::showRecordSearch(&owner, c.database(), {});
        QCOMPARE(owner.findChildren<exchange::RecordSearchWindow *>().size(), 1);
        // Watches the model from here on and fails the test when a change of rows breaks the rules
        // of item models.
        QAbstractItemModelTester tester(w->results()->model());

        QTest::keyClicks(w->searchText(), QStringLiteral("0871"));
        QTest::keyClick(w->searchText(), Qt::Key_Return);
        QVERIFY(testsupport::settle());
        QCOMPARE(w->results()->model()->rowCount(), 2);
        QCOMPARE(w->status()->text(), QStringLiteral("找到2条记录。"));
        QCOMPARE(w->results()->model()->index(1, 0).data().toString(), QStringLiteral("企业工厂"));
        // The last column shows the content of the field that matched, here the factory's
        // telephone.
        QCOMPARE(w->results()->model()->index(1, 3).data().toString(), QStringLiteral("0871-3163000"));

        // 云南机床厂 has no item on the map.
        const auto doubleClick = [w](int row) {
            // The rectangle is asked for at each call, since it depends on what the view shows at
            // the time.
            const QRect r = w->results()->visualRect(w->results()->model()->index(row, 1));
            QTest::mouseClick(w->results()->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(w->results()->viewport(), Qt::LeftButton, {}, r.center());
            QVERIFY(testsupport::settle());
        };
        doubleClick(1);
        QCOMPARE(blinked, QStringList{});
        // The first prompt of the whole test: neither opening the window nor searching has asked
        // anything.
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(prompts.shown()[0].text, QStringLiteral("地图上没有名为“云南机床厂”的企业工厂图标。"));
        QVERIFY(w->isVisible());

        // The window is deleted after it closes, so the test needs a pointer that becomes null by
        // itself.
        QPointer<QWidget> guard(w);
        doubleClick(0);
        QCOMPARE(blinked, (QStringList{"usrHotel1", "usrHotel4"}));
        QVERIFY(!w->isVisible());
        // The deletion happens later in the event loop, so the check is repeated until the pointer
        // is null. Up to then the hidden window still exists.
        QTRY_VERIFY(guard.isNull());
    }
};
CITYINFO_REGISTER_TEST(tst_Search)

CITYINFO_TEST_MAIN_REGISTERED()

#include "tst_exchange.moc"
