// The CSV import of a large file against the least work that stores the
// same rows: the file read and split, then the same rows inserted into the
// same tables (the triggers of several clerks included) in one
// transaction through SQLite's C API with statements prepared once. And
// the import's peak memory, against twice the file's size plus 100 MB.
//
// Each side runs in a process of its own (this program, started again),
// so that its peak resident size is its own.
//
// BENCH_CSV_ROWS sets the rows of the large file (1,000,000), BENCH_CSV_RUNS
// the runs of each side (1 for the large file, 3 for 100,000 rows).

#include "BenchMemory.h"
#include "BenchSupport.h"

#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "db/Connection.h"
#include "db/Session.h"
#include "exchange/ImportPlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

constexpr double kTarget = 1.5;
// Rows of a category that place an item: the family's indexes end at 32,766.
constexpr int kPlacedPerCategory = 30000;

// A file as an office has it: each category in turn, the first rows of
// each placing an item, the others records only, some with a telephone.
bool writeFile(const QString &path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray out = "类别,名称,左(缇),上(缇),电话\r\n";
    const auto &cats = data::categories();
    for (int i = 0; i < rows; ++i) {
        const data::Category &c = cats[size_t(i) % cats.size()];
        const int n = i / int(cats.size());
        out += c.caption.toUtf8() + ',' + QByteArray::number(n) + "号,";
        if (n < kPlacedPerCategory)
            out += QByteArray::number(1200 + (n * 53) % 88000) + ',' + QByteArray::number(1200 + (n * 37) % 66000);
        else
            out += ',';
        out += ',';
        if (i % 3 == 0)
            out += "0871-" + QByteArray::number(6000000 + i);
        out += "\r\n";
        if (out.size() > (1 << 20)) {
            if (f.write(out) != out.size())
                return false;
            out.clear();
        }
    }
    return f.write(out) == out.size() && f.flush();
}

bool makeDatabase(const QString &path)
{
    QFile::remove(path);
    return bench::fillDatabase(path, [](QSqlDatabase &db) {
        QString why;
        return db::ensureMapExtras(db, &why);
    });
}

// The floor: read, decode and split the file, then insert its rows.
bool floorImport(const QString &csv, const QString &dbPath)
{
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    sqlite3 *db = nullptr;
    if (sqlite3_open(dbPath.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *item = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tblMap VALUES (?, ?, ?, ?, 540, 1095)", -1, &item, nullptr);
    QHash<QString, int> byCaption;
    std::vector<sqlite3_stmt *> records;
    std::vector<int> next;
    std::vector<bool> hasPhone;
    for (const data::Category &c : data::categories()) {
        byCaption.insert(c.caption, int(records.size()));
        sqlite3_stmt *r = nullptr;
        // A category without a telephone column leaves the file's value out, as the import does.
        hasPhone.push_back(c.columns.contains(QStringLiteral("电话")));
        const QByteArray sql = (hasPhone.back() ? QStringLiteral("INSERT INTO \"%1\" (\"%2\", 电话) VALUES (?, ?)")
                                                : QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES (?)"))
                                   .arg(c.caption, c.nameColumn)
                                   .toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &r, nullptr);
        records.push_back(r);
        next.push_back(0);
    }
    bool ok = true;
    const QStringView all(text);
    qsizetype from = all.indexOf(u'\n') + 1; // past the headings
    while (ok && from < all.size()) {
        qsizetype end = all.indexOf(u'\n', from);
        if (end < 0)
            end = all.size();
        QStringView line = all.sliced(from, end - from);
        from = end + 1;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        QStringView f[5];
        qsizetype at = 0;
        for (int i = 0; i < 5; ++i) {
            const qsizetype comma = i < 4 ? line.indexOf(u',', at) : line.size();
            f[i] = line.sliced(at, (comma < 0 ? line.size() : comma) - at);
            at = comma + 1;
        }
        const int c = byCaption.value(f[0].toString(), -1);
        const QByteArray name = f[1].toUtf8();
        if (!f[2].isEmpty()) {
            const QByteArray ctl = data::ctlName(data::categories()[size_t(c)].key, ++next[size_t(c)]).toUtf8();
            sqlite3_bind_text(item, 1, ctl.constData(), int(ctl.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(item, 3, f[3].toDouble());
            sqlite3_bind_double(item, 4, f[2].toDouble());
            ok = sqlite3_step(item) == SQLITE_DONE;
            sqlite3_reset(item);
        }
        sqlite3_stmt *r = records[size_t(c)];
        const QByteArray phone = f[4].toUtf8();
        sqlite3_bind_text(r, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (!hasPhone[size_t(c)])
            ;
        else if (phone.isEmpty())
            sqlite3_bind_null(r, 2);
        else
            sqlite3_bind_text(r, 2, phone.constData(), int(phone.size()), SQLITE_TRANSIENT);
        ok = ok && sqlite3_step(r) == SQLITE_DONE;
        sqlite3_reset(r);
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "bench: the floor failed: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(item);
    for (sqlite3_stmt *r : records)
        sqlite3_finalize(r);
    sqlite3_close(db);
    return ok;
}

// The program's import: the plan, then the write, as 导入… runs them.
bool ourImport(const QString &csv, const QString &dbPath, int rows)
{
    QSqlDatabase db;
    QString why;
    if (!db::openCityDatabase(dbPath, QStringLiteral("bench"), &db, &why)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(why));
        return false;
    }
    bool ok = false;
    {
        exchange::ImportPlan plan;
        db::Session session(db);
        exchange::ImportResult result;
        QElapsedTimer t;
        t.start();
        ok = exchange::planImportSource(exchange::csvFileSource(csv), db, &plan, &why);
        const qint64 planned = t.restart();
        ok = ok && exchange::commitImport(session, plan, &result, &why);
        if (qEnvironmentVariableIsSet("BENCH_CSV_PARTS"))
            std::fprintf(stderr, "plan %lld ms, write %lld ms\n", planned, t.elapsed());
        if (!ok)
            std::fprintf(stderr, "bench: import failed: %s\n", qPrintable(why));
        else if (plan.rowCount != rows || result.records != rows)
            std::fprintf(stderr, "bench: the import wrote %d records of %d rows\n", result.records, rows);
    }
    db = {};
    db::closeConnection(QStringLiteral("bench"));
    return ok;
}

// One side in a process of its own: its time and its peak resident size.
struct Run
{
    double ms = -1;
    long peakKb = -1;
};

Run runSide(const QString &side, const QString &csv, const QString &dbPath, int rows)
{
    if (!makeDatabase(dbPath))
        return {};
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {side, csv, dbPath, QString::number(rows)});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench: %s ended with %d\n", qPrintable(side), p.exitCode());
        return {};
    }
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    Run r;
    r.ms = out.value(0).toDouble();
    r.peakKb = out.value(1).toLong();
    return r;
}

bool measure(const QString &dir, int rows, int runs, bool memory)
{
    const QString csv = QDir(dir).filePath(QStringLiteral("rows-%1.csv").arg(rows));
    if (!writeFile(csv, rows))
        return false;
    const qint64 size = QFileInfo(csv).size();
    std::vector<double> ours, floors;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        const Run f = runSide(QStringLiteral("--floor"), csv, QDir(dir).filePath(QStringLiteral("floor.mdb")), rows);
        const Run o = runSide(QStringLiteral("--ours"), csv, QDir(dir).filePath(QStringLiteral("ours.mdb")), rows);
        if (f.ms < 0 || o.ms < 0) {
            std::fprintf(stderr, "bench: a run failed\n");
            return false;
        }
        floors.push_back(f.ms);
        ours.push_back(o.ms);
        peak = std::max(peak, o.peakKb);
    }
    const QString what = QStringLiteral("CSV import of %L1 rows (%2 MB)").arg(rows).arg(double(size) / 1e6, 0, 'f', 1);
    bool ok = bench::report(qPrintable(what), bench::median(ours), bench::median(floors), kTarget);
    if (memory) {
        const long limitKb = long(2 * size / 1024) + 100 * 1024;
        const bool memoryOk = peak > 0 && peak <= limitKb;
        std::printf("CSV import of %s rows, peak memory of the process: %ld kB (target <= 2 x %lld kB + 100 MB = %ld kB) %s\n",
                    qPrintable(QStringLiteral("%L1").arg(rows)), peak, size / 1024, limitKb, memoryOk ? "ok" : "MISSED");
        ok = ok && memoryOk;
    }
    QFile::remove(csv);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && (args[1] == QStringLiteral("--floor") || args[1] == QStringLiteral("--ours"))) {
        QElapsedTimer t;
        t.start();
        const bool ok = args[1] == QStringLiteral("--floor") ? floorImport(args[2], args[3])
                                                            : ourImport(args[2], args[3], args[4].toInt());
        const double ms = double(t.nsecsElapsed()) / 1e6;
        std::printf("%.1f %ld\n", ms, bench::statusKb("VmHWM:"));
        return ok ? 0 : 1;
    }
    QTemporaryDir dir;
    const int large = qEnvironmentVariableIntValue("BENCH_CSV_ROWS") > 0 ? qEnvironmentVariableIntValue("BENCH_CSV_ROWS")
                                                                         : 1000000;
    const int runs = qEnvironmentVariableIntValue("BENCH_CSV_RUNS");
    bool ok = measure(dir.path(), 100000, runs > 0 ? runs : 3, false);
    ok = measure(dir.path(), large, runs > 0 ? runs : 1, true) && ok;
    return ok ? 0 : 1;
}
