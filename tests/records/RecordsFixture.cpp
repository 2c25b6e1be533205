/*
 * Runs a real main window over a temporary database so that tests can drive the record windows and
 * then check both the screen and the tables. The constructor fills the database before it creates
 * the window, because the map restores its items from tblMap. Work on the database is
 * asynchronous, so the item, window and query helpers settle pending work before they read a
 * result.
 */
#include "RecordsFixture.h"

#include "data/Catalogue.h"
#include "mapitem/PendingRecordRequest.h"
#include "mapitem/usrItem.h"
#include "workspace/MapScene.h"
#include "platform/WindowRegistry.h"
#include "records/DataControl.h"
#include "records/RecordSetModel.h"

RecordsFixture::RecordsFixture(const QList<StoredItem> &items, const std::function<void(const QString &)> &prepare)
{
    m_db = m_folder.createDatabase();
    if (prepare)
        prepare(m_db);
    int n = 0;
    for (const StoredItem &i : items) {
        ++n;
        // The third value is Top and the fourth is Left, so items form a column: the first has Top
        // 1500 + 600 * 1 = 2100, the second 2700, both with Left 3000.
        testsupport::exec(m_db, QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"),
                          {i.ctlName, i.itemName, 1500.0 + 600 * n, 3000.0});
    }
    m_main = std::make_unique<frmMain>();
    frmMain *main = m_main.get();
    // With main as the context object, the connection ends with the window that the lambda
    // captures.
    QObject::connect(main, &frmMain::recordWindowRequested, main,
                     [main](const data::Category &c) { records::showRecordWindow(c, main, main->mapModel()); });
    m_main->show();
    testsupport::settle();
}

RecordsFixture::~RecordsFixture()
{
    // The testers hold on to models of the record windows, so they go first; the main window
    // follows while the database folder still exists.
    m_testers.clear();
    m_main.reset();
}

usrItem *RecordsFixture::item(const char *key, int index)
{
    testsupport::settle();
    return m_main->mapScene()->item(QString::fromLatin1(key), index);
}

bool RecordsFixture::shown(const char *key, int index)
{
    const usrItem *i = item(key, index);
    return i && i->isVisible();
}

records::RecordWindow *openRecordWindow(const char *key)
{
    const records::RecordWindowMember *m = records::memberFor(QString::fromLatin1(key));
    // An unknown key and a window that is not a RecordWindow both give nullptr.
    return m ? qobject_cast<records::RecordWindow *>(platform::openWindow(m->windowName())) : nullptr;
}

records::RecordWindow *RecordsFixture::openFromMenu(const char *key)
{
    const data::Category *c = data::categoryByKey(QString::fromLatin1(key));
    m_main->menuCommand(c->menuName)->trigger();
    // Its records are read on the database's thread.
    testsupport::settle();
    return openRecordWindow(key);
}

records::RecordWindow *RecordsFixture::openFromItem(const char *key, int index)
{
    usrItem *i = item(key, index);
    OpenItemRecord(m_main.get(), QString::fromLatin1(key), index, i->Text());
    testsupport::settle();
    return openRecordWindow(key);
}

void RecordsFixture::watchModels(records::RecordWindow *w)
{
    // QtTest mode turns a broken model rule into a failure of the running test. The testers keep
    // watching until the fixture is destroyed.
    m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
        w->datPrimaryRS()->recordset(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
        w->datPrimaryRS()->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest));
}

QList<QVariantList> RecordsFixture::rows(const QString &sql, const QVariantList &params) const
{
    // What the windows asked of the database is answered first.
    testsupport::settle();
    return testsupport::query(m_db, sql, params);
}

QVariant RecordsFixture::value(const QString &sql, const QVariantList &params) const
{
    const auto r = rows(sql, params);
    // No row gives an invalid QVariant, which toInt() reads as 0.
    return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
}

QStringList RecordsFixture::column(const QString &sql, const QVariantList &params) const
{
    QStringList values;
    for (const QVariantList &r : rows(sql, params))
        values << r.value(0).toString();
    return values;
}

void addRecords(const QString &db, const QString &table, const QString &nameColumn, const QStringList &names)
{
    // Table and column names cannot be bound as parameters, so they are put into the text in
    // brackets; the name itself is bound. A failed insert ends the function, leaving later names
    // out.
    for (const QString &name : names)
        QVERIFY(testsupport::exec(db, QStringLiteral("INSERT INTO [%1] ([%2]) VALUES (?)").arg(table, nameColumn), {name}));
}

