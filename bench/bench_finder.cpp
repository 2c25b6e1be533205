// The building finder and the distance window over 100,000 and 1,000,000
// rows of tblMap: opening, a keystroke whose fragment keeps 1 %, 99 % or
// none of the names, and the box emptied, each against the least work of
// its kind measured in the same run. At the larger size, the peak memory.

#include "BenchSupport.h"

#include "app/clsCurrentDb.h"
#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "platform/Shell.h"
#include "tools/frmMapFind.h"
#include "tools/frmSpace.h"

#include <QApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringMatcher>
#include <QTemporaryDir>
#include <algorithm>
#include <malloc.h>
#include <memory>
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

// The floor of opening and of an emptied box: the columns fetched through
// the program's connection into plain lists.
double fetchMs(int runs, const QString &sql, int columns, std::vector<QString> *namesOut = nullptr)
{
    std::vector<QString> names;
    const double ms = bench::medianMs(runs, [&] {
        QSqlQuery q(CurrentDb()->connection());
        q.setForwardOnly(true);
        q.exec(sql);
        names.clear();
        std::vector<QString> keys;
        std::vector<double> tops, lefts;
        while (q.next()) {
            names.push_back(q.value(0).toString());
            keys.push_back(q.value(1).toString());
            if (columns == 4) {
                tops.push_back(q.value(2).toDouble());
                lefts.push_back(q.value(3).toDouble());
            }
        }
    });
    if (namesOut)
        *namesOut = std::move(names);
    return ms;
}

// The floor of a keystroke: one scan of a case-folded copy of the names with
// QStringMatcher, the faster of a name at a time and one buffer of them all.
class ScanFloor
{
public:
    explicit ScanFloor(const std::vector<QString> &names)
    {
        m_folded.reserve(names.size());
        m_offsets.reserve(names.size() + 1);
        for (const QString &n : names) {
            m_offsets.push_back(m_buffer.size());
            m_folded.push_back(n.toCaseFolded());
            m_buffer += m_folded.back();
        }
        m_offsets.push_back(m_buffer.size());
    }

    double ms(int runs, const QString &fragment, int *kept) const
    {
        const QStringMatcher matcher(fragment.toCaseFolded());
        const double each = bench::medianMs(runs, [&] {
            int n = 0;
            for (const QString &name : m_folded)
                n += matcher.indexIn(name) >= 0 ? 1 : 0;
            *kept = n;
        });
        const double whole = bench::medianMs(runs, [&] {
            int n = 0;
            const qsizetype len = matcher.pattern().size();
            qsizetype at = matcher.indexIn(m_buffer, 0);
            auto row = m_offsets.begin();
            while (at >= 0) {
                row = std::upper_bound(row, m_offsets.end(), at) - 1; // the row the hit starts in
                const qsizetype end = *(row + 1);
                if (at + len <= end)
                    ++n;
                ++row;
                if (row + 1 >= m_offsets.end())
                    break;
                at = matcher.indexIn(m_buffer, *row);
            }
            *kept = n;
        });
        return std::min(each, whole);
    }

private:
    std::vector<QString> m_folded;
    QString m_buffer;
    std::vector<qsizetype> m_offsets;
};

void settle()
{
    QCoreApplication::processEvents();
}

// Opening: the window made, shown and laid out; closing it is not timed.
template <typename Window>
double openMs(int runs, QWidget *mainWindow)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        auto w = std::make_unique<Window>(mainWindow);
        w->show();
        settle();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A text change timed from the list that `before` shows, up to the list laid
// out and painted.
double keystrokeMs(int runs, QLineEdit *box, const QString &before, const QString &typed)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        box->setText(before);
        settle();
        QElapsedTimer t;
        t.start();
        box->setText(typed);
        settle();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Kilobytes of the process's resident set: now, or the peak since reset.
long residentKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts a new peak from the resident set as it stands.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

bool benchAt(int rows, QWidget *mainWindow, bool measureMemory)
{
    QTemporaryDir dir;
    platform::setProgramFolderOverride(dir.path());
    if (!fill(dir.filePath(QStringLiteral("Data.mdb")), rows) || !CurrentDb())
        return false;
    const int openRuns = rows > 100000 ? 3 : 5;
    const int keyRuns = rows > 100000 ? 5 : 11;
    const QByteArray n = QByteArray::number(rows);
    bool ok = true;

    std::vector<QString> names;
    const double fetch2 = fetchMs(openRuns, kFinderSql, 2, &names);
    ok &= bench::report(("open the finder on " + n + " rows").constData(), openMs<frmMapFind>(openRuns, mainWindow),
                        fetch2, 1.5);
    const double fetch4 = fetchMs(openRuns, kDistanceSql, 4);
    ok &= bench::report(("open the distance window on " + n + " rows").constData(),
                        openMs<frmSpace>(openRuns, mainWindow), fetch4, 1.5);

    {
        const ScanFloor floor(names);
        frmMapFind find(mainWindow);
        find.show();
        settle();
        for (const Keystroke &k : kKeystrokes) {
            int kept = 0;
            const double floorMs = floor.ms(keyRuns, k.typed, &kept);
            const double ms = keystrokeMs(keyRuns, find.txtFind(), k.before, k.typed);
            const QByteArray what = "a keystroke that " + QByteArray(k.what) + " of " + n + " names (" +
                                    QByteArray::number(kept) + " kept)";
            ok &= bench::report(what.constData(), ms, floorMs, 1.5);
        }
        const double emptied = keystrokeMs(openRuns, find.txtFind(), QStringLiteral("lake"), QString());
        ok &= bench::report(("the box emptied over " + n + " rows").constData(), emptied,
                            fetchMs(openRuns, kFinderSql, 2), 1.5);
    }
    names = {};

    if (measureMemory) {
        malloc_trim(0);
        resetPeak();
        const long before = residentKb("VmRSS:");
        {
            frmMapFind find(mainWindow);
            find.show();
            settle();
            for (const Keystroke &k : kKeystrokes) {
                find.txtFind()->setText(k.typed);
                settle();
            }
            find.txtFind()->clear();
            settle();
        }
        const long peak = residentKb("VmHWM:");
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
