// The city data model: catalogue, map item identity, schema and the tool
// that makes an empty database.

#include "TestSupport.h"

#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "db/Schema.h"

#include <QProcess>

using namespace data;

// Checks the catalogue in this process and the finished database through the cityinfo-initdb tool.
// The catalogue is the measure for both: the tool's tables have to show the same columns in the
// same order.
class tst_Data : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The reverse mapping relies on no key being contained in another.
    void noKeyContainsAnother()
    {
        // Each pair is tested in both directions. The addresses are compared to leave out an entry
        // against itself, so two entries with the same key would still fail.
        for (const Category &a : categories())
            for (const Category &b : categories())
                QVERIFY2(&a == &b || !a.key.contains(b.key), qPrintable(a.key + QLatin1Char('/') + b.key));
    }

    // The rows for splitCtlName(). The remainder is the text without the key, and the index is
    // what parseIndex() makes of it; 32767, the largest signed 16-bit number, is the last one
    // taken.
    void splitCtlName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");       // empty: no category
        QTest::addColumn<QString>("remainder");
        QTest::addColumn<int>("index");         // -1: not an index
        QTest::newRow("hotel 3") << "usrHotel3" << "usrHotel" << "3" << 3;
        QTest::newRow("school, as spelled") << "usrShool12" << "usrShool" << "12" << 12;
        QTest::newRow("market max") << "usrMarket32767" << "usrMarket" << "32767" << 32767;
        QTest::newRow("template") << "usrMine0" << "usrMine" << "0" << 0;
        QTest::newRow("past 16 bits") << "usrMine32768" << "usrMine" << "32768" << -1;
        QTest::newRow("negative") << "usrBank-1" << "usrBank" << "-1" << -1;
        QTest::newRow("leading zero") << "usrBank01" << "usrBank" << "01" << -1;
        QTest::newRow("fraction") << "usrBank1.5" << "usrBank" << "1.5" << -1;
        QTest::newRow("no digits") << "usrPost" << "usrPost" << "" << -1;
        // The key may stand in the middle: taking "usrHouse" out of "keyusrHouse7" joins "key" and
        // "7" to "key7", which has a category but no index.
        QTest::newRow("key inside a list key") << "keyusrHouse7" << "usrHouse" << "key7" << -1;
        QTest::newRow("case matters") << "usrhotel3" << "" << "" << -1;
        QTest::newRow("no key") << "Label1" << "" << "" << -1;
    }
    void splitCtlName()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, remainder);
        QFETCH(int, index);
        const auto parts = data::splitCtlName(text);
        QCOMPARE(parts.has_value(), !key.isEmpty());
        if (!parts)
            return;
        QCOMPARE(parts->category->key, key);
        QCOMPARE(parts->remainder, remainder);
        const auto i = parseIndex(parts->remainder);
        QCOMPARE(i.value_or(-1), index);
        // The way back holds for well-formed indexes alone. "usrBank01" has none, and a number 1
        // would give "usrBank1", another name.
        if (i)
            QCOMPARE(ctlName(key, *i), text);
    }

    void catalogueOrderAndNameColumns()
    {
        const QStringList keys = {"usrHotel", "usrFactory", "usrGov", "usrShool", "usrHospital",
                                  "usrBank", "usrPost", "usrHouse", "usrMine", "usrMarket"};
        for (int i = 0; i < kCategoryCount; ++i) {
            const Category &c = categories()[size_t(i)];
            QCOMPARE(c.key, keys[i]);
            QCOMPARE(c.recordWindow, QStringLiteral("frm") + c.caption);
            QVERIFY(c.columns.contains(c.nameColumn));
            QCOMPARE(c.columns.first(), QStringLiteral("编号"));
        }
        QCOMPARE(categoryByKey(QStringLiteral("usrHouse"))->nameColumn, QStringLiteral("小区名称"));
        // The name is not the second column in every table: the market has its telephone before
        // it, so position 2 is the third column. Code that needs the name has to ask nameColumn.
        QCOMPARE(categoryByKey(QStringLiteral("usrMarket"))->columns.indexOf(QStringLiteral("名称")), 2);
        QVERIFY(!categoryByKey(QStringLiteral("usrhotel")));
    }

    // The tool writes the eleven tables with columns in the record windows'
    // order, and never overwrites a file.
    void initdbTool()
    {
        // Runs the real tool into a folder that is removed at the end. The file name holds
        // Chinese, a blank and an apostrophe, which the tool and the queries both have to take.
        QTemporaryDir dir;
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/cityinfo-initdb");
        const QString path = dir.filePath(QStringLiteral("数据 O'Neil.mdb"));
        QCOMPARE(QProcess::execute(tool, {path}), 0);
        for (const Category &c : categories()) {
            const auto cols = testsupport::query(path, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {c.caption});
            QStringList names;
            for (const auto &row : cols)
                names << row.at(0).toString();
            QCOMPARE(names, c.columns);
        }
        QVERIFY(testsupport::exec(path, QStringLiteral("INSERT INTO 医院 (名称) VALUES ('a')")));
        // The insert gave no 编号, so the database has to number the record itself, beginning at 1.
        QCOMPARE(testsupport::query(path, QStringLiteral("SELECT 编号 FROM 医院")).at(0).at(0).toInt(), 1);
        QVERIFY(testsupport::exec(path, QStringLiteral("INSERT INTO tblMap (CtlName) VALUES ('usrHotel1')")));
        // The same CtlName a second time has to fail: it is the identity of a map item, and the
        // table itself refuses the duplicate.
        QVERIFY(!testsupport::exec(path, QStringLiteral("INSERT INTO tblMap (CtlName) VALUES ('usrHotel1')")));

        // The bytes are kept before the second run, so that even a file opened and rewritten with
        // the same tables would show. An existing file gives status 1, a missing path status 2.
        const QByteArray before = testsupport::readAll(path);
        QCOMPARE(QProcess::execute(tool, {path}), 1);
        QCOMPARE(testsupport::readAll(path), before);
        QCOMPARE(QProcess::execute(tool, {}), 2);
    }
};

CITYINFO_TEST_MAIN(tst_Data)
#include "tst_data.moc"
