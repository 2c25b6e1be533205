// The building finder and the distance window over the shared item list.

#include "TestSupport.h"

#include "app/modIni.h"
#include "mapitem/usrItem.h"
#include "workspace/MapScene.h"
#include "tools/frmMapFind.h"
#include "tools/frmSpace.h"
#include "geo/GeorefStore.h"
#include "tools/ItemList.h"
#include "workspace/frmMain.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QPointer>

using testsupport::ProgramFolder;
using tools::SplitItemKey;

namespace {

// One row of tblMap. The control name is a category followed by the item's number, such as
// usrHotel1, and the position is given top first, as in the table's columns.
struct Placed
{
    const char *ctlName;
    QString itemName; // a null QString is stored as NULL
    double top, left;
};

// A main window with these items restored from tblMap.
std::unique_ptr<frmMain> mainWindowWith(ProgramFolder &folder, const QList<Placed> &items)
{
    const QString db = folder.createDatabase();
    for (const Placed &p : items) {
        // A null QVariant of string type is bound as NULL, while an empty but non-null QString is
        // stored as an empty text. The tests on skipped names depend on that difference.
        const QVariant name = p.itemName.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(p.itemName);
        testsupport::exec(db, QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"),
                          {QString::fromLatin1(p.ctlName), name, p.top, p.left});
    }
    // The rows must be in the file by now, because the window restores its items from them.
    auto w = std::make_unique<frmMain>();
    w->show();
    return w;
}

// Takes the category and the number apart: usrHotel2 is asked for as "usrHotel" and 2.
usrItem *item(frmMain &w, const char *key, int index)
{
    return w.mapScene()->item(QString::fromLatin1(key), index);
}

// Reads one role of the first column from top to bottom. It settles first, so callers can type or
// click and then compare at once.
QStringList listed(const QAbstractItemModel *model, int role = Qt::DisplayRole)
{
    // The rows are read on the database's thread.
    testsupport::settle();
    QStringList values;
    for (int r = 0; r < model->rowCount(); ++r)
        values << model->index(r, 0).data(role).toString();
    return values;
}

// Gives the first row with that name, or an invalid index when there is none. Look the row up
// again after filtering, since its position may have changed; where names repeat, address the row
// by number.
QModelIndex entryNamed(QTableView *view, const QString &name)
{
    const auto *model = view->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == name)
            return model->index(r, 0);
    return {};
}

void click(QTableView *view, const QModelIndex &index)
{
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // view.
    const QRect r = view->visualRect(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

void doubleClick(QTableView *view, const QModelIndex &index)
{
    const QRect r = view->visualRect(index);
    // The plain click goes first, as it does under a user's hand, so whatever a single click
    // triggers has happened before the double-click arrives.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

// Two capital letters of the Deseret alphabet, outside the basic plane.
QString deseret()
{
    return QString::fromUcs4(U"\U00010400\U00010401");
}

bool blinking(usrItem *i)
{
    return i->isBlinking();
}

} // namespace

// QTest runs the private slots as tests and feeds a test from the slot of the same name ending in
// _data. The tests that open windows declare the ProgramFolder first, then the main window, then
// the tool window. Locals are destroyed in reverse, so the windows are gone before the connection
// is released and the folder removed; keep that order in new tests.
class tst_Tools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitItemKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("indexText");
        // One row per known category, so a category added to data::categories() is covered without
        // a change here. A key such as "keyusrBank12" must split into "usrBank" and "12".
        for (const data::Category &c : data::categories())
            QTest::newRow(qPrintable(c.key)) << "key" + c.key + "12" << c.key << "12";
        // Without a known category the digits are not reported either: both parts come back empty.
        QTest::newRow("no category") << "keyLabel1" << "" << "";
        QTest::newRow("no digits") << "keyusrBank" << "usrBank" << "";
        // Categories are matched with their exact letter case, and again a mismatch empties the
        // index too.
        QTest::newRow("wrong case") << "keyUSRBANK1" << "" << "";
        // The "key" prefix is optional.
        QTest::newRow("without key prefix") << "usrPost7" << "usrPost" << "7";
        QTest::newRow("empty") << "" << "" << "";
    }
    void splitItemKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, category);
        QFETCH(QString, indexText);
        const tools::ItemKey k = SplitItemKey(key);
        QCOMPARE(k.category, category);
        QCOMPARE(k.indexText, indexText);
    }

    void generalNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 50000.0 << "50000";
        QTest::newRow("half") << 0.5 << "0.5";
        // Fifteen significant digits are kept, counted across the decimal point: four before it
        // and eleven after it here.
        QTest::newRow("15 digits") << 1234.56789012345 << "1234.56789012345";
        QTest::newRow("more digits cut") << 1.0 / 3.0 << "0.333333333333333";
        QTest::newRow("zero") << 0.0 << "0";
        // The sign of a negative zero must not show.
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("negative") << -12.25 << "-12.25";
    }
    void generalNumber()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(tools::generalNumber(value), text);
    }

    void distanceResult_data()
    {
        QTest::addColumn<QString>("tag1");
        QTest::addColumn<QString>("tag2");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("expected");
        // The tags hold "top|left". From 1000|2000 to 1300|2400 is 300 down and 400 across, so the
        // straight line is the root of 90000 + 160000, which is 500. The last line multiplies that
        // by the second part of the scale: 500 * 100 = 50000.
        const QString ab = QStringLiteral("A 与 B 垂直距离绝对值为 300\r\nA 与 B 水平距离绝对值为 400\r\n2点间最短距离为   500\r\n核算比例尺   ");
        QTest::newRow("example") << "1000|2000" << "1300|2400" << "1:100" << ab + "50000";
        QTest::newRow("1:250") << "1000|2000" << "1300|2400" << "1:250" << ab + "125000";
        QTest::newRow("2:100 takes the second part") << "1000|2000" << "1300|2400" << "2:100" << ab + "50000";
        QTest::newRow("third part ignored") << "1000|2000" << "1300|2400" << "1:100:7" << ab + "50000";
        // A scale that cannot be read spoils only the last line: the error text stands after its
        // label and the three distances remain.
        QTest::newRow("no colon") << "1000|2000" << "1300|2400" << "1-500" << ab + QStringLiteral("比例尺格式错误!");
        QTest::newRow("factor no number") << "1000|2000" << "1300|2400" << "1:abc" << ab + QStringLiteral("比例尺格式错误!");
        QTest::newRow("empty scale") << "1000|2000" << "1300|2400" << "" << ab + QStringLiteral("比例尺格式错误!");
        // Choosing one entry twice is valid and gives zeros, not an error.
        QTest::newRow("same entry twice") << "1000|2000" << "1000|2000" << "1:100"
                                          << QStringLiteral("A 与 B 垂直距离绝对值为 0\r\nA 与 B 水平距离绝对值为 0\r\n"
                                                            "2点间最短距离为   0\r\n核算比例尺   0");
        // The root of 15 * 15 + 15 * 15 is 21.2132034355964, and half of it is 10.6066017177982,
        // so the product is taken from the unrounded distance and the factor may be a fraction.
        QTest::newRow("fractions") << "0|0" << "15|15" << "1:0.5"
                                   << QStringLiteral("A 与 B 垂直距离绝对值为 15\r\nA 与 B 水平距离绝对值为 15\r\n"
                                                     "2点间最短距离为   21.2132034355964\r\n核算比例尺   10.6066017177982");
    }
    void distanceResult()
    {
        QFETCH(QString, tag1);
        QFETCH(QString, tag2);
        QFETCH(QString, scale);
        QFETCH(QString, expected);
        QCOMPARE(frmSpace::resultText(QStringLiteral("A"), tag1, QStringLiteral("B"), tag2, scale), expected);
    }

    // The filter keeps the names that contain the typed text taken
    // literally. Letter case is ignored as a case-insensitive QString
    // comparison ignores it: every script with case pairs, one letter for one
    // (so ß is no "ss"); characters without case match only themselves.
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("kept");
        // This row and the next four use characters that have a meaning in SQL strings or in LIKE
        // and GLOB patterns. Each must match just the name that contains it.
        QTest::newRow("quote") << "'" << QStringList{"O'Neil"};
        QTest::newRow("percent") << "%" << QStringList{"50% off"};
        QTest::newRow("asterisk") << "*" << QStringList{"[x]*"};
        QTest::newRow("underscore") << "_" << QStringList{"a_b"};
        QTest::newRow("bracket") << "[" << QStringList{"[x]*"};
        // The text may stand anywhere in the name. The kept names follow the order in which the
        // rows were added, not the alphabet.
        QTest::newRow("Chinese") << "饭店" << QStringList{"昆明饭店", "饭店"};
        QTest::newRow("letter case") << "o'neil" << QStringList{"O'Neil"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
        QTest::newRow("Latin") << "hotel" << QStringList{"Grand HOTEL"};
        QTest::newRow("Greek") << "σοφια" << QStringList{"ΣΟΦΙΑ"};
        // Both small sigmas fold to the same letter as the capital, so a final sigma finds a
        // capital at the start of the name.
        QTest::newRow("final sigma") << "ς" << QStringList{"ΣΟΦΙΑ"};
        QTest::newRow("full-width") << "ｔｏｋ" << QStringList{"Ｔｏｋｙｏ"};
        QTest::newRow("full-width is not ASCII") << "tok" << QStringList{};
        // Folding ß to "ss" would change the length of the text; only one-to-one pairs count, so
        // this finds nothing while the capital ẞ in the next row does match.
        QTest::newRow("sharp s is no ss") << "STRASSE" << QStringList{};
        QTest::newRow("capital sharp s") << "STRAẞE" << QStringList{"Straße"};
        QTest::newRow("title-case digraph") << "ǆ" << QStringList{"ǅemal"};
        QTest::newRow("digraph is not two letters") << "dž" << QStringList{};
        // U+10428 is the small form of U+10400, the first letter of the stored name. Both take two
        // UTF-16 units, so folding unit by unit would miss the match.
        QTest::newRow("outside the basic plane") << QString::fromUcs4(U"\U00010428") << QStringList{deseret()};
        QTest::newRow("dotted capital I") << "İZ" << QStringList{"İzmir"};
        // The typed text starts with an ordinary i. The dotted capital İ has no single-letter
        // folding to it, so "İzmir" is not found.
        QTest::newRow("dotless i") << "izmir" << QStringList{};
    }
    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, kept);
        const QList<Placed> items{{"usrHotel1", "50% off", 0, 0},  {"usrHotel2", "a_b", 0, 0},
                                  {"usrHotel3", "O'Neil", 0, 0},   {"usrHotel4", "[x]*", 0, 0},
                                  {"usrHotel5", "昆明饭店", 0, 0}, {"usrBank1", "饭店", 0, 0},
                                  {"usrBank2", "Grand HOTEL", 0, 0}, {"usrBank3", "ΣΟΦΙΑ", 0, 0},
                                  {"usrBank4", "Ｔｏｋｙｏ", 0, 0}, {"usrBank5", "Straße", 0, 0},
                                  {"usrBank6", "ǅemal", 0, 0},      {"usrBank7", deseret(), 0, 0},
                                  {"usrBank8", "İzmir", 0, 0}};
        ProgramFolder folder;
        auto w = mainWindowWith(folder, items);
        frmMapFind find(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        // The tester checks the model's own consistency at each change it signals, so a wrong row
        // insertion or removal fails the test even when the final list is right. It is declared
        // after the finder and so goes before the model does.
        QAbstractItemModelTester tester(find.items().model());
        QCOMPARE(listed(find.items().model()).size(), items.size()); // the initial "Find" is not applied
        find.txtFind()->setText(text);
        QCOMPARE(listed(find.items().model()), kept);
        // Emptying the box has to bring back the full list, whatever the previous filter had left.
        find.txtFind()->clear();
        QCOMPARE(listed(find.items().model()).size(), items.size());
    }

    // Typing on narrows the list from what it shows; taking letters back,
    // or typing something else, looks at every name again. Each step shows
    // what a fresh filter by that text shows.
    void filterAsTyped()
    {
        const QStringList names{"Lake View", "lakeside", "Blake", "Oak Lane", "湖景", "LAKE"};
        QList<Placed> rows;
        static const char *const keys[] = {"usrHotel1", "usrHotel2", "usrHotel3", "usrHotel4", "usrHotel5", "usrHotel6"};
        for (int i = 0; i < names.size(); ++i)
            rows.append({keys[i], names[i], 0, 0});
        ProgramFolder folder;
        auto w = mainWindowWith(folder, rows);
        frmMapFind find(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        QAbstractItemModelTester tester(find.items().model());
        // The steps cover both directions. "lake" to "lakes" narrows, and the next "lake" widens
        // again. "ak" is part of "lake" but no continuation of it, so "Oak Lane" must return.
        // "lake " keeps only "Lake View", which shows that the trailing space counts. "x" empties
        // the list, and "湖" must then find its name from nothing.
        const QStringList typed{"l", "la", "lak", "lake", "lakes", "lake", "ak", "lake", "lake ", "x", "湖", ""};
        for (const QString &text : typed) {
            find.txtFind()->setText(text);
            // The expected list is worked out afresh from the names for each step, so an error
            // carried over from an earlier step cannot hide.
            QStringList expected;
            for (const QString &n : names)
                if (n.contains(text, Qt::CaseInsensitive))
                    expected << n;
            // The loop runs inside one test function, so the message has to say which step failed.
            QVERIFY2(listed(find.items().model()) == expected, qPrintable("after typing \"" + text + "\""));
        }
    }

    // The list is a snapshot: rows stored while the finder is open show up
    // only after 返回, whatever is typed meanwhile; an emptied box shows the
    // rows already read without reading the table again.
    void finderSnapshot()
    {
        ProgramFolder folder;
        auto w = mainWindowWith(folder, {{"usrHotel1", "老楼", 0, 0}});
        frmMapFind find(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        const QString db = folder.path() + QStringLiteral("/Data.mdb");
        // Written on a separate connection, past the program, so the open finder has no part in
        // the change.
        QVERIFY(testsupport::exec(db, QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel2', '新楼', 0, 0, 540, 1095)")));
        find.txtFind()->setText(QStringLiteral("楼"));
        // The new row's name contains the typed text as well; its absence shows that filtering
        // works on the rows already read.
        QCOMPARE(listed(find.items().model()), QStringList{"老楼"});
        find.cmdAll()->click();
        QCOMPARE(listed(find.items().model()), (QStringList{"老楼", "新楼"}));
        QVERIFY(testsupport::exec(db, QStringLiteral("DELETE FROM tblMap WHERE CtlName = 'usrHotel1'")));
        // This text matches neither name, so the list goes empty before the box is cleared. The
        // deleted row coming back afterwards proves that the table was not read again.
        find.txtFind()->setText(QStringLiteral("楼楼"));
        find.txtFind()->clear();
        QCOMPARE(listed(find.items().model()), (QStringList{"老楼", "新楼"}));
        find.cmdAll()->click();
        QCOMPARE(listed(find.items().model()), QStringList{"新楼"});
    }

    // A file whose tblMap lacks its primary key may hold a CtlName twice (a
    // NULL CtlName and an empty one make the same list key): the first row
    // is listed, the later ones are not. A row skipped for its NULL name
    // takes no key. With a primary key on CtlName (one that lets NULLs in,
    // as a file made elsewhere may have it) only an empty key can repeat.
    void repeatedKeysSkipped_data()
    {
        const QVariant null(QMetaType::fromType<QString>());
        QTest::addColumn<QString>("key"); // the CtlName column's constraint
        QTest::addColumn<QList<QVariantList>>("rows");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("keys");
        // The third row repeats usrHotel1 and is dropped. The NULL control name becomes the bare
        // key "key", so the empty one after it is a repeat. The first usrHotel4 has a NULL name
        // and is skipped without claiming its key, so the second one, 庚, is listed.
        QTest::newRow("no primary key")
            << QString() << QList<QVariantList>{{"usrHotel1", "甲"}, {"usrHotel2", "乙"}, {"usrHotel1", "丙"}, {null, "丁"},
                                               {"", "戊"}, {"usrHotel4", null}, {"usrHotel4", "庚"}, {"usrHotel3", "己"}}
            << QStringList{"甲", "乙", "丁", "庚", "己"}
            << QStringList{"keyusrHotel1", "keyusrHotel2", "key", "keyusrHotel4", "keyusrHotel3"};
        // SQLite accepts several NULLs in a primary key that is not an INTEGER one. 丁 takes the
        // bare key "key", and 戊 and 辛 are dropped as its repeats.
        QTest::newRow("primary key")
            << QStringLiteral("PRIMARY KEY")
            << QList<QVariantList>{{"usrHotel1", "甲"}, {null, "丁"}, {"", "戊"}, {null, "辛"}, {"usrHotel2", "乙"}}
            << QStringList{"甲", "丁", "乙"} << QStringList{"keyusrHotel1", "key", "keyusrHotel2"};
    }
    void repeatedKeysSkipped()
    {
        QFETCH(QString, key);
        QFETCH(QList<QVariantList>, rows);
        QFETCH(QStringList, names);
        QFETCH(QStringList, keys);
        ProgramFolder folder;
        // The window opens on the ordinary, empty table. The table is exchanged afterwards, so
        // only the finder reads the odd rows.
        auto w = mainWindowWith(folder, {});
        const QString db = folder.path() + QStringLiteral("/Data.mdb");
        QVERIFY(testsupport::exec(db, QStringLiteral("DROP TABLE tblMap")));
        QVERIFY(testsupport::exec(db, QStringLiteral("CREATE TABLE tblMap (CtlName TEXT %1, ItemName TEXT, Top REAL, "
                                                     "Left REAL, Height REAL, Width REAL)").arg(key)));
        for (const QVariantList &r : rows)
            QVERIFY(testsupport::exec(db, QStringLiteral("INSERT INTO tblMap VALUES (?, ?, 0, 0, 540, 1095)"), r));
        frmMapFind find(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        QCOMPARE(listed(find.items().model()), names);
        QCOMPARE(listed(find.items().model(), tools::ItemListModel::KeyRole), keys);
        // A dropped row must not come back through the filter, even when its exact name is typed.
        find.txtFind()->setText(QStringLiteral("丙"));
        QCOMPARE(find.items().model()->rowCount(), 0);
    }

    // Two items share a name: the double-click blinks exactly the chosen one
    // and closes the finder; blinking goes on until the item is pressed.
    void finderBlinksTheChosenItem()
    {
        ProgramFolder folder;
        auto w = mainWindowWith(folder, {{"usrHotel1", "同名", 1000, 2000}, {"usrShool1", "同名", 1500, 2500},
                                         {"usrHotel2", "别的", 0, 0}});
        // Created on the heap because it deletes itself on closing; the QPointer then turns null,
        // which is how the test sees that the finder has gone.
        auto *find = new frmMapFind(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        find->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<frmMapFind> guard(find);
        find->show();
        QCOMPARE(listed(find->items().model()), (QStringList{"同名", "同名", "别的"})); // as added
        QTableView *list = find->lvW();
        // Addressed by row number, since the name would find the first of the two. Row 1 is
        // usrShool1.
        doubleClick(list, list->model()->index(1, 0));
        // The deletion happens in a later turn of the event loop, so the test has to wait for it.
        QTRY_VERIFY(guard.isNull());
        QVERIFY(blinking(item(*w, "usrShool", 1)));
        QVERIFY(!blinking(item(*w, "usrHotel", 1)));
        QVERIFY(!blinking(item(*w, "usrHotel", 2)));
    }

    void finderWithEmptyMap()
    {
        ProgramFolder folder;
        auto w = mainWindowWith(folder, {});
        frmMapFind find(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        find.show();
        QCOMPARE(find.items().model()->rowCount(), 0);
        // With no rows the double-click falls on empty space. It must neither choose anything nor
        // close the finder.
        QTest::mouseDClick(find.lvW()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(find.isVisible());
        QCOMPARE(find.txtFind()->text(), QStringLiteral("Find"));
    }

    // The designed texts "Find" and "Note" stay, but are selected whenever
    // their box gets the focus (the window opening, Tab, a click), so what
    // the user types replaces them instead of being added to them.
    void initialTextsReplacedByTyping_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("initial");
        QTest::newRow("finder opens") << "frmMapFind" << "txtFind" << "opens" << "Find";
        QTest::newRow("finder, click") << "frmMapFind" << "txtFind" << "click" << "Find";
        QTest::newRow("distance opens") << "frmSpace" << "txtFind" << "opens" << "Find";
        QTest::newRow("distance note, Tab back") << "frmSpace" << "txtNote" << "tab" << "Note";
        QTest::newRow("distance note, click") << "frmSpace" << "txtNote" << "click" << "Note";
    }
    void initialTextsReplacedByTyping()
    {
        QFETCH(QString, window);
        QFETCH(QString, box);
        QFETCH(QString, how);
        QFETCH(QString, initial);
        ProgramFolder folder;
        auto w = mainWindowWith(folder, {{"usrHotel1", "翠湖宾馆", 0, 0}});
        std::unique_ptr<QWidget> shown;
        if (window == QLatin1String("frmMapFind"))
            shown = std::make_unique<frmMapFind>(w.get(), w->mapModel());
        else
            shown = std::make_unique<frmSpace>(w.get(), w->mapModel());
        // Both windows are searched by object name, so one test body serves a QLineEdit and a
        // QPlainTextEdit alike.
        auto *edit = shown->findChild<QWidget *>(box);
        QVERIFY(edit);
        shown->show();
        shown->activateWindow();
        // A widget gets the keyboard focus only in the active window, so the focus checks below
        // would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(shown.get()));
        if (how != QLatin1String("opens")) {
            // Opening the window may already have put the focus in the box. Moving it to the list
            // first makes the Tab or click bring it back, which is the event under test.
            shown->findChild<QWidget *>(QStringLiteral("lvW"))->setFocus();
            QTRY_VERIFY(!edit->hasFocus());
        }
        if (how == QLatin1String("tab")) {
            // Goes back from the list, so the row relies on the note standing just before the list
            // in the tab order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        } else if (how == QLatin1String("click")) {
            // A QPlainTextEdit takes the mouse on its viewport, a line edit on itself. The click
            // is then sent to the window, so that it finds its widget and moves the focus as a
            // real one does.
            QWidget *surface = qobject_cast<QPlainTextEdit *>(edit) ? static_cast<QPlainTextEdit *>(edit)->viewport() : edit;
            QTest::mouseClick(shown->windowHandle(), Qt::LeftButton, {}, surface->mapTo(shown.get(), QPoint(4, 4)));
        }
        QTRY_VERIFY(edit->hasFocus());
        // This query is answered by both kinds of box. It is retried because the selection may
        // follow the focus by a turn of the event loop.
        QTRY_COMPARE(edit->inputMethodQuery(Qt::ImCurrentSelection).toString(), initial);
        // As an input method types Chinese: its text committed at the cursor.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("宾馆"));
        // A committed text replaces the selection. Were the initial text not selected, it would
        // still be in the box beside the new one.
        QApplication::sendEvent(edit, &typed);
        const QString text = qobject_cast<QLineEdit *>(edit) ? static_cast<QLineEdit *>(edit)->text()
                                                             : static_cast<QPlainTextEdit *>(edit)->toPlainText();
        QCOMPARE(text, QStringLiteral("宾馆"));
    }

    // "返回" lists every row again and keeps what was typed.
    void finderReturnKeepsTheText()
    {
        ProgramFolder folder;
        auto w = mainWindowWith(folder, {{"usrHotel1", "甲", 0, 0}, {"usrHotel2", "乙", 0, 0}});
        frmMapFind find(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        find.txtFind()->setText(QStringLiteral("甲"));
        QCOMPARE(find.items().model()->rowCount(), 1);
        find.cmdAll()->click();
        QVERIFY(testsupport::settle());
        // The list and the box now disagree on purpose: both rows are shown while the text would
        // match just one.
        QCOMPARE(find.items().model()->rowCount(), 2);
        QCOMPARE(find.txtFind()->text(), QStringLiteral("甲"));
    }

    // On a georeferenced map (2 m a pixel, north up, near Kunming) the
    // scale is the georeference's and a fifth line gives the geodesic
    // distance: 300 pixels across are 600 m of the Gauss-Krueger grid,
    // which is 1.00006 times the ground 71 km east of its meridian.
    void distanceOnAGeoreferencedMap()
    {
        ProgramFolder folder;
        const QString path = folder.createDatabase();
        {
            // The connection lives in this block so that its handle is gone before
            // removeDatabase() below.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("georef"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            std::vector<geo::ControlPoint> pts;
            // Three points that are not in one line are the fewest that fix an affine map. The
            // pixel's y grows downwards while the grid's northing grows upwards, hence the minus:
            // pixel (0, 800) lies at northing 2770400.
            for (const QPointF &p : {QPointF(0, 0), QPointF(1000, 0), QPointF(0, 800)})
                pts.push_back({p, {571000 + 2 * p.x(), 2772000 - 2 * p.y()}, true});
            const auto g = geo::makeGeoreference(geo::Method::Affine, 4543, geo::kCgcs2000, pts, QPointF(1125, 135),
                                                 QSize(1000, 800), nullptr);
            QString why;
            QVERIFY(geo::writeGeoreference(db, *g, &why));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("georef"));
        const QString db = path;
        // Both items have the same top, and their lefts differ by 4500 twips. At 15 twips to a
        // pixel that is 300 pixels, or 600 m on the grid.
        testsupport::exec(db, QStringLiteral("INSERT INTO tblMap VALUES ('usrHotel1', 'A', 1000, 2000, 540, 1095), "
                                             "('usrBank1', 'B', 1000, 6500, 540, 1095)"));
        // Built directly, because mainWindowWith() would create the database itself and the
        // georeference must be in the file before the window opens.
        auto w = std::make_unique<frmMain>();
        w->show();
        frmSpace space(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        space.show();
        QVERIFY(space.geoFrame());
        // Drops the "1:" and keeps the factor, here in metres per twip: 2 / 15 is 0.13333, and
        // dividing by the grid's 1.000062 gives about 0.133325.
        const double factor = space.s()->text().mid(2).toDouble();
        QVERIFY2(std::abs(factor * 15 / 2 - 1 / 1.000062) < 1e-4, qPrintable(space.s()->text()));
        click(space.lvW(), entryNamed(space.lvW(), "A"));
        click(space.lvW(), entryNamed(space.lvW(), "B"));
        const QStringList lines = space.noteText().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[2], QStringLiteral("2点间最短距离为   4500"));
        QVERIFY(lines[3].startsWith(QStringLiteral("核算比例尺   ")));
        QVERIFY(lines[4].startsWith(QStringLiteral("大地线距离   ")) && lines[4].endsWith(QStringLiteral(" 米")));
        // The label is five characters and three spaces, so the number starts at position 8; the
        // last two characters are the space and the unit. The expected value is 600 / 1.000062,
        // about 599.963.
        const double metres = lines[4].mid(8).chopped(2).toDouble();
        QVERIFY2(std::abs(metres - 600 / 1.000062) < 0.05, qPrintable(lines[4]));
        space.reject();
    }

    // The distance window's clicks: first, second, third; filtering and
    // "返回" keep the selections; closing stops every blink.
    void distanceClicks()
    {
        ProgramFolder folder;
        auto w = mainWindowWith(folder, {{"usrHotel1", "A", 1000, 2000}, {"usrBank1", "B", 1300, 2400},
                                         {"usrMine1", "C", 0, 0}, {"usrPost1", "D", 0, 0}});
        item(*w, "usrPost", 1)->View(true); // set blinking by the finder earlier
        frmSpace space(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        space.show();
        QCOMPARE(space.s()->text(), QStringLiteral("1:100"));
        QTableView *list = space.lvW();

        click(list, entryNamed(list, "A"));
        QCOMPARE(space.l1()->text(), QStringLiteral("A"));
        // The label carries the position as "top|left", the form that resultText() takes.
        QCOMPARE(space.l1()->property("Tag").toString(), QStringLiteral("1000|2000"));
        QVERIFY(blinking(item(*w, "usrHotel", 1)));
        // One chosen point gives no distance yet, so the note keeps its initial text.
        QCOMPARE(space.noteText(), QStringLiteral("Note"));

        space.txtFind()->setText(QStringLiteral("B")); // filtering keeps the selection
        QCOMPARE(space.l1()->text(), QStringLiteral("A"));
        // The row is looked up anew because the filter has just moved it.
        click(list, entryNamed(list, "B"));
        QCOMPARE(space.l2()->text(), QStringLiteral("B"));
        QVERIFY(blinking(item(*w, "usrBank", 1)));
        QVERIFY(space.noteText().endsWith(QStringLiteral("核算比例尺   50000")));
        // The text box gives its lines back with a bare \n, while noteText() has \r\n, so the two
        // are compared with different endings.
        QVERIFY(space.txtNote()->toPlainText().startsWith(QStringLiteral("A 与 B 垂直距离绝对值为 300\n")));

        space.cmdAll()->click();
        QVERIFY(testsupport::settle());
        QCOMPARE(space.items().model()->rowCount(), 4);
        QCOMPARE(space.l2()->text(), QStringLiteral("B"));
        const QString previous = space.noteText();
        // The third click starts a new pair: C becomes the first point and the second is cleared.
        // The blinking of A, B and even D, which this window never chose, has stopped, while the
        // previous result stays readable in the note.
        click(list, entryNamed(list, "C"));
        QCOMPARE(space.l1()->text(), QStringLiteral("C"));
        QCOMPARE(space.l2()->text(), QString());
        QVERIFY(!blinking(item(*w, "usrHotel", 1)));
        QVERIFY(!blinking(item(*w, "usrBank", 1)));
        QVERIFY(!blinking(item(*w, "usrPost", 1)));
        QVERIFY(blinking(item(*w, "usrMine", 1)));
        QCOMPARE(space.noteText(), previous);

        // Closing has to stop the blinking of a first point that never got its partner.
        space.reject();
        QVERIFY(!blinking(item(*w, "usrMine", 1)));
    }

    // A NULL name cannot be shown: the row is left out of the list, with its
    // key and position, in both windows. An empty name is listed.
    void nullNameSkipped_data()
    {
        QTest::addColumn<bool>("distance");
        QTest::newRow("finder") << false;
        QTest::newRow("distance window") << true;
    }
    void nullNameSkipped()
    {
        QFETCH(bool, distance);
        ProgramFolder folder;
        auto w = mainWindowWith(folder, {{"usrHotel1", "甲", 10, 20}, {"usrHotel2", QString(), 30, 40},
                                         {"usrHotel3", QStringLiteral(""), 50, 60}, {"usrHotel4", "乙", 70, 80}});
        std::unique_ptr<QWidget> window;
        // Points into the window held above, so it is valid just as long as that window is.
        tools::ItemList *items = nullptr;
        QLineEdit *txtFind = nullptr;
        if (distance) {
            auto *space = new frmSpace(w.get(), w->mapModel());
            QVERIFY(testsupport::settle());
            window.reset(space);
            items = &space->items();
            txtFind = space->txtFind();
        } else {
            auto *find = new frmMapFind(w.get(), w->mapModel());
            QVERIFY(testsupport::settle());
            window.reset(find);
            items = &find->items();
            txtFind = find->txtFind();
        }
        // The second row is missing from names, keys and tags alike. If it were dropped from one
        // of them alone, later rows would pair a name with a neighbour's key or position.
        const QStringList names{"甲", "", "乙"};
        const QStringList keys{"keyusrHotel1", "keyusrHotel3", "keyusrHotel4"};
        QCOMPARE(listed(items->model()), names);
        QCOMPARE(listed(items->model(), tools::ItemListModel::KeyRole), keys);
        if (distance)
            QCOMPARE(listed(items->model(), tools::ItemListModel::TagRole), (QStringList{"10|20", "50|60", "70|80"}));
        txtFind->setText(QStringLiteral("乙"));
        QCOMPARE(listed(items->model()), QStringList{"乙"});
        txtFind->clear();
        // Filtering and clearing again must not bring the skipped row back or shift the keys.
        QCOMPARE(listed(items->model(), tools::ItemListModel::KeyRole), keys);
    }

    // The distance window without a map (a window on its own, as the
    // benchmark opens it): it lists and reads the scale on the program's
    // connection.
    void distanceWithoutAMap()
    {
        ProgramFolder folder;
        auto w = mainWindowWith(folder, {{"usrHotel1", "A", 1000, 2000}});
        frmSpace space(w.get(), nullptr);
        // listed() settles before it reads, so no separate wait is needed after the constructor.
        QCOMPARE(listed(space.items().model()), QStringList{"A"});
    }

    void distanceReadsTheScale()
    {
        ProgramFolder folder;
        auto w = mainWindowWith(folder, {{"usrHotel1", "A", 1000, 2000}});
        // Written before the distance window is built, since the window takes the scale over as it
        // opens. With no value written, distanceClicks() sees 1:100.
        modIni::WriteIniValue(QStringLiteral("scale"), QStringLiteral("1:250"));
        frmSpace space(w.get(), w->mapModel());
        QVERIFY(testsupport::settle());
        QCOMPARE(space.s()->text(), QStringLiteral("1:250"));
        QCOMPARE(space.windowTitle(), QStringLiteral("地图距离量算"));
        QVERIFY(space.isModal());
    }
};

// The class is declared with Q_OBJECT in this source and not in a header, so its moc output has to
// be included here as well.
CITYINFO_TEST_MAIN(tst_Tools)
#include "tst_tools.moc"
