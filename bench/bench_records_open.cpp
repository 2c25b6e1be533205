// Opening a record window on a category table of 50,000 rows, from the menu
// (every row) and from a map item (the rows of one name): the time until
// the window is shown with its first rows painted, the first record in its
// text boxes and the position in its caption, against a plain query that
// fetches the same rows through the same driver in the same run.
//
// The window reads its whole record set while it loads, as it must: a
// statement left part-way open on the shared file would keep every other
// connection from writing. So the floor reads every row too.

#include "BenchSupport.h"
#include "app/CityDatabase.h"
#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "mapitem/PendingRecordRequest.h"
#include "platform/Shell.h"
#include "records/DataControl.h"
#include "records/RecordWindow.h"
#include "records/RecordWindowMember.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 50000;
constexpr int kRuns = 11;
constexpr double kTarget = 3.0;
const char *const kKey = "usrShool"; // the widest table, and its window shows the position

bool fill(const QString &path, const data::Category &c)
{
    return bench::fillDatabase(path, [&c](QSqlDatabase &db) {
        QSqlQuery insert(db);
        QStringList marks;
        for (int i = 1; i < c.columns.size(); ++i)
            marks << QStringLiteral("?");
        bool ok = insert.prepare(QStringLiteral("INSERT INTO [%1] (%2) VALUES (%3)")
                                     .arg(c.caption, c.columns.mid(1).join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        for (int r = 1; ok && r <= kRows; ++r) {
            insert.addBindValue(QStringLiteral("第%1中学").arg(r, 5, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("0871-%1").arg(6000000 + r));
            insert.addBindValue(QStringLiteral("始建于%1年, 市属重点中学, 有教学楼三栋、图书馆一座。").arg(1900 + r % 120));
            insert.addBindValue(QString::number(800 + r % 3000));
            insert.addBindValue(QStringLiteral("初中部, 高中部"));
            insert.addBindValue(QString::number(20000 + r % 50000));
            insert.addBindValue(QStringLiteral("物理实验室"));
            insert.addBindValue(QStringLiteral("数学, 物理, 化学"));
            ok = insert.exec();
        }
        return ok;
    });
}

using bench::median;

// The floor: the same statement, every row and every column read.
double plainQuery(const QSqlDatabase &db, const QString &sql, int expectedRows)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.exec(sql);
    const int columns = q.record().count();
    int rows = 0;
    qsizetype values = 0;
    while (q.next()) {
        ++rows;
        for (int i = 0; i < columns; ++i)
            values += q.value(i).isValid() ? 1 : 0;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (rows != expectedRows || values != qsizetype(rows) * columns)
        std::fprintf(stderr, "bench: plain query read %d rows\n", rows);
    return ms;
}

class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

struct Opened
{
    double ms;
    bool right;
};

// From the command to the window shown: its grid painted with the first
// rows, the first record in the boxes, the caption on its position.
Opened openWindow(QWidget *host, const data::Category &c, const QString &itemName, int expectedRows,
                  const QString &firstName)
{
    QElapsedTimer t;
    t.start();
    if (!itemName.isEmpty()) {
        PendingCtlName = c.key;
        PendingCtlIndex = 1;
        PendingItemName = itemName;
        PendingFilter = itemRecordFilter(c, itemName);
    }
    auto *w = qobject_cast<records::RecordWindow *>(records::showRecordWindow(c, host, nullptr));
    clearPendingRecordRequest();
    PaintWatch watch;
    w->grdDataGrid()->viewport()->installEventFilter(&watch);
    for (int i = 0; i < 1000 && !watch.painted; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double ms = t.nsecsElapsed() / 1e6;
    const bool right = watch.painted && w->datPrimaryRS()->recordCount() == expectedRows &&
                       w->nameField()->text() == firstName && w->datPrimaryRS()->Caption() == QStringLiteral("Record: 1") &&
                       w->grdDataGrid()->model()->rowCount() == expectedRows;
    w->grdDataGrid()->viewport()->removeEventFilter(&watch);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return {ms, right};
}

// The same window for a name that no record carries: what opening costs
// whatever the table holds.
double emptyWindow(QWidget *host, const data::Category &c)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run)
        times.push_back(openWindow(host, c, QStringLiteral("无此学校"), 0, {}).ms);
    return median(times);
}

bool measure(const char *label, QWidget *host, const QSqlDatabase &db, const data::Category &c, const QString &itemName,
             int expectedRows, const QString &firstName)
{
    const records::RecordWindowMember *m = records::memberFor(c.key);
    QString sql = m->selectStatement;
    if (!itemName.isEmpty())
        sql += QStringLiteral(" where ") + itemRecordFilter(c, itemName);
    std::vector<double> window, floor;
    bool right = true;
    for (int run = -2; run < kRuns; ++run) { // two warm-up runs
        const double f = plainQuery(db, sql, expectedRows);
        const Opened o = openWindow(host, c, itemName, expectedRows, firstName);
        right = right && o.right;
        if (run >= 0) {
            floor.push_back(f);
            window.push_back(o.ms);
        }
    }
    const double ratio = median(window) / median(floor);
    std::printf("%-28s window shown %9.3f ms   plain query %9.3f ms   ratio %6.2f   target <= %.0f   %s%s\n", label,
                median(window), median(floor), ratio, kTarget, ratio <= kTarget ? "met" : "NOT MET",
                right ? "" : "   (the window was not right!)");
    return right && ratio <= kTarget;
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = bench::makeApplication(argc, argv);

    QTemporaryDir dir;
    platform::setProgramFolderOverride(dir.path());
    const data::Category &c = *data::categoryByKey(QString::fromLatin1(kKey));
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    if (!fill(path, c))
        return 2;
    if (!CurrentDb())
        return 2;

    QWidget host;
    host.setObjectName(QStringLiteral("frmMain"));
    host.resize(1000, 800);
    host.show();

    QSqlDatabase db;
    QString why;
    if (!db::openCityDatabase(path, QStringLiteral("bench-plain"), &db, &why)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(why));
        return 2;
    }
    std::printf("record window opening on a table of %d rows (%s), median of %d runs\n", kRows, qPrintable(c.caption), kRuns);
    const bool all = measure("menu-opened (all rows)", &host, db, c, QString(), kRows, QStringLiteral("第00001中学"));
    const bool one = measure("map-opened (one name)", &host, db, c, QStringLiteral("第25000中学"), 1,
                             QStringLiteral("第25000中学"));
    const double none = emptyWindow(&host, c);
    std::printf("%-28s window shown %9.3f ms   (no rows: the cost of any window, whatever the table holds)\n",
                "map-opened (no record)", none);
    db = QSqlDatabase();
    db::closeConnection(QStringLiteral("bench-plain"));
    releaseCurrentDb();
    return all && one ? 0 : 1;
}
