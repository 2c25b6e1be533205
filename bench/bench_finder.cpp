// The building finder and the distance window over 100,000 and 1,000,000
// rows of tblMap: opening, a keystroke whose fragment keeps 1 %, 99 % or
// none of the names, and the box emptied (the rows are held: none is read
// again), each against the least work of its kind measured in the same
// run. At the larger size, the peak memory.

#include "BenchMemory.h"
#include "BenchDatabase.h"
#include "BenchSupport.h"

#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "platform/Shell.h"
#include "tools/frmMapFind.h"
#include "tools/frmSpace.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QSignalBlocker>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringMatcher>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <malloc.h>
#include <memory>
#include <numeric>
#include <vector>

namespace {

const QString kFinderSql = QStringLiteral("Select ItemName  ,ctlName   from tblMap ");
const QString kDistanceSql = QStringLiteral("Select ItemName  ,ctlName,top,left   from tblMap ");

// Every hundredth name holds "Lake"; all the others hold "大楼".
QString nameOf(int i)
{
    return i % 100 == 0 ? QStringLiteral("Lake View %1").arg(i) : QStringLiteral("大楼 %1 号").arg(i);
}

// Each keystroke is timed from a list that shows other rows, and its text
// does not extend the text before it: the whole list is scanned and rebuilt.
struct Keystroke
{
    const char *what;
    QString before;
    QString typed;
};
const Keystroke kKeystrokes[] = {
    {"keeps 1 %", QStringLiteral("大楼"), QStringLiteral("lake")},
    {"keeps 99 %", QStringLiteral("lake"), QStringLiteral("大楼")},
    {"keeps nothing", QStringLiteral("大楼"), QStringLiteral("zq")},
};

bool fill(const QString &path, int rows)
{
    return bench::fillDatabase(path, [rows](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)"));
        bool ok = true;
        for (int i = 1; ok && i <= rows; ++i) {
            const data::Category &c = data::categories()[size_t(i % data::kCategoryCount)];
            q.addBindValue(data::ctlName(c.key, i / data::kCategoryCount + 1));
            q.addBindValue(nameOf(i));
            q.addBindValue(double(15 * (i % 600)));
            q.addBindValue(double(15 * (i % 900)));
            ok = q.exec();
        }
        return ok;
    });
}

void settle()
{
    QCoreApplication::processEvents();
}

using bench::median;
using bench::msOf;

// Medians of a floor and of the program's run, taken in turns so that both
// see the same load on a shared machine. Each function times its own run.
struct Paired
{
    double floorMs;
    double ms;
};
Paired paired(int runs, const std::function<double()> &floor, const std::function<double()> &program)
{
    std::vector<double> f, p;
    for (int i = 0; i < runs; ++i) {
        f.push_back(floor());
        p.push_back(program());
    }
    return {median(f), median(p)};
}

qsizetype g_sink = 0; // what the floors read, so that no reading is left out

// The floor of opening and of an emptied box: the columns fetched through
// the program's connection, each value read as the list needs it (text or
// number) and let go.
double fetchOnceMs(const QString &sql, int columns)
{
    qsizetype seen = 0;
    double ms = 0;
    bench::onProgramDatabase([&](QSqlDatabase db) {
        ms = msOf([&] {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec(sql);
            while (q.next()) {
                seen += q.value(0).toString().size() + q.value(1).toString().size();
                if (columns == 4)
                    seen += qsizetype(q.value(2).toDouble() + q.value(3).toDouble());
            }
        });
    });
    g_sink += seen;
    return ms;
}

// Every name of tblMap, as the keystrokes' floor scans them.
std::vector<QString> allNames()
{
    std::vector<QString> names;
    bench::onProgramDatabase([&](QSqlDatabase db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(kFinderSql);
        while (q.next())
            names.push_back(q.value(0).toString());
    });
    return names;
}

// The floor of a keystroke, first part: one scan of a case-folded copy of
// the names with QStringMatcher that notes the numbers of the names it
// keeps; the fastest of a string per name, one buffer searched a name at a
// time, and one buffer searched as a whole.
class ScanFloor
{
public:
    explicit ScanFloor(const std::vector<QString> &names)
    {
        m_folded.reserve(names.size());
        m_at.reserve(names.size() + 1);
        for (const QString &n : names) {
            m_at.push_back(m_buffer.size());
            m_folded.push_back(n.toCaseFolded());
            m_buffer += m_folded.back();
        }
        m_at.push_back(m_buffer.size());
        m_kept.resize(names.size());
    }

    double onceMs(const QString &fragment, int *kept)
    {
        const QStringMatcher matcher(fragment.toCaseFolded());
        const double each = msOf([&] {
            int *out = m_kept.data();
            const int rows = int(m_folded.size());
            for (int row = 0; row < rows; ++row)
                if (matcher.indexIn(m_folded[size_t(row)]) >= 0)
                    *out++ = row;
            *kept = int(out - m_kept.data());
        });
        const double slices = msOf([&] {
            int *out = m_kept.data();
            const QStringView buffer(m_buffer);
            const int rows = int(m_at.size()) - 1;
            for (int row = 0; row < rows; ++row)
                if (matcher.indexIn(buffer.sliced(m_at[size_t(row)], m_at[size_t(row) + 1] - m_at[size_t(row)])) >= 0)
                    *out++ = row;
            *kept = int(out - m_kept.data());
        });
        const double whole = msOf([&] {
            // A hit that runs past its name's end is none; go on at the next name.
            int *out = m_kept.data();
            const qsizetype length = matcher.pattern().size();
            const int rows = int(m_at.size()) - 1;
            int row = 0;
            qsizetype hit = matcher.indexIn(m_buffer, 0);
            while (hit >= 0) {
                while (m_at[size_t(row) + 1] <= hit)
                    ++row;
                if (hit + length <= m_at[size_t(row) + 1])
                    *out++ = row;
                if (++row >= rows)
                    break;
                hit = matcher.indexIn(m_buffer, m_at[size_t(row)]);
            }
            *kept = int(out - m_kept.data());
        });
        return std::min({each, slices, whole});
    }

private:
    std::vector<QString> m_folded;
    QString m_buffer;
    std::vector<qsizetype> m_at;
    std::vector<int> m_kept;
};

// Opening: the window made, shown and laid out; closing it is not timed.
template <typename Window>
double openOnceMs(QWidget *mainWindow)
{
    std::unique_ptr<Window> w;
    const double ms = msOf([&] {
        w = std::make_unique<Window>(mainWindow, nullptr);
        w->show();
        settle();
    });
    w.reset();
    settle();
    return ms;
}

// The least a keystroke costs besides the scan: the same text typed into the
// box while the list already shows what it keeps, and the list's first
// screen and its scroll bar (whose length changed) painted again, with no
// filter run.
double showingOnceMs(frmMapFind &find, const QString &before, const QString &typed)
{
    QLineEdit *box = find.txtFind();
    {
        const QSignalBlocker quiet(box);
        box->setText(before);
    }
    settle();
    return msOf([&] {
        {
            const QSignalBlocker quiet(box);
            box->setText(typed);
        }
        find.lvW()->viewport()->update();
        find.lvW()->verticalScrollBar()->update();
        settle();
    });
}

// A bare list view set up as the finder's, over a model that only counts
// its rows: the least work of a list that shows a new number of rows.
class BareList : public QAbstractListModel
{
public:
    explicit BareList(int rows) : m_rows(rows)
    {
        m_view.setModel(this);
        m_view.verticalHeader()->hide();
        m_view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_view.verticalHeader()->setDefaultSectionSize(20);
        m_view.setShowGrid(false);
        m_view.resize(409, 233);
        m_view.show();
        settle();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("大楼 %1 号").arg(index.row())) : QVariant();
    }
    // Shows that many rows and paints.
    void show(int rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        m_view.doItemsLayout();
        m_view.viewport()->update();
        settle();
    }

private:
    int m_rows;
    QTableView m_view;
};

// A text change timed from the list that `before` shows, up to the list laid
// out and painted.
double keystrokeOnceMs(QLineEdit *box, const QString &before, const QString &typed)
{
    box->setText(before);
    settle();
    return msOf([&] {
        box->setText(typed);
        settle();
    });
}

bool report(const QByteArray &what, const Paired &p)
{
    return bench::report(what.constData(), p.ms, p.floorMs, 1.5);
}

bool benchAt(int rows, QWidget *mainWindow, bool measureMemory)
{
    QTemporaryDir dir;
    platform::setProgramFolderOverride(dir.path());
    if (!fill(dir.filePath(QStringLiteral("Data.mdb")), rows) || !CurrentDb())
        return false;
    const int openRuns = rows > 100000 ? 5 : 9;
    const int keyRuns = rows > 100000 ? 11 : 31;
    const QByteArray n = QByteArray::number(rows);
    bool ok = true;

    std::vector<QString> names = allNames();
    ok &= report("open the finder on " + n + " rows",
                 paired(openRuns, [] { return fetchOnceMs(kFinderSql, 2); },
                        [mainWindow] { return openOnceMs<frmMapFind>(mainWindow); }));
    ok &= report("open the distance window on " + n + " rows",
                 paired(openRuns, [] { return fetchOnceMs(kDistanceSql, 4); },
                        [mainWindow] { return openOnceMs<frmSpace>(mainWindow); }));
    {
        ScanFloor scan(names);
        names = {};
        frmMapFind find(mainWindow, nullptr);
        find.show();
        settle();
        for (const Keystroke &k : kKeystrokes) {
            int kept = 0;
            std::vector<double> scanMs, showMs;
            find.txtFind()->setText(k.typed);
            settle();
            const Paired p = paired(
                keyRuns,
                [&] {
                    scanMs.push_back(scan.onceMs(k.typed, &kept));
                    showMs.push_back(showingOnceMs(find, k.before, k.typed));
                    return scanMs.back() + showMs.back();
                },
                [&] { return keystrokeOnceMs(find.txtFind(), k.before, k.typed); });
            ok &= report("a keystroke that " + QByteArray(k.what) + " of " + n + " names (" + QByteArray::number(kept) +
                             " kept; floor: scan " + QByteArray::number(median(scanMs), 'f', 3) + " ms + showing " +
                             QByteArray::number(median(showMs), 'f', 3) + " ms)",
                         p);
        }
        // The rows are held: the least an emptied box costs is a list of
        // every row's number, and a list view like the finder's taking that
        // many rows (from the 1 % it showed) and painting its first screen.
        std::vector<int> every;
        BareList bare(rows / 100);
        ok &= report("the box emptied over " + n + " rows",
                     paired(keyRuns,
                            [&] {
                                bare.show(rows / 100);
                                return msOf([&] {
                                    every.resize(size_t(rows));
                                    std::iota(every.begin(), every.end(), 0);
                                    bare.show(int(every.size()));
                                });
                            },
                            [&] { return keystrokeOnceMs(find.txtFind(), QStringLiteral("lake"), QString()); }));
    }

    if (measureMemory) {
        malloc_trim(0);
        bench::resetPeak();
        const long before = bench::statusKb("VmRSS:");
        {
            frmMapFind find(mainWindow, nullptr);
            find.show();
            settle();
            for (const Keystroke &k : kKeystrokes) {
                find.txtFind()->setText(k.typed);
                settle();
            }
            find.txtFind()->clear();
            settle();
        }
        const long peak = bench::statusKb("VmHWM:");
        std::printf("peak memory with the finder open on %d rows: %.0f MB (%.0f MB above the %.0f MB before it "
                    "opened)\n",
                    rows, peak / 1024.0, (peak - before) / 1024.0, before / 1024.0);
    }
    releaseCurrentDb();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = bench::makeApplication(argc, argv);
    QWidget mainWindow;
    mainWindow.resize(1280, 1000);
    mainWindow.show();
    bool ok = benchAt(100000, &mainWindow, false);
    ok &= benchAt(1000000, &mainWindow, true);
    return ok ? 0 : 1;
}
