// The CSV export of 200,000 records with their 200,000 items (20,000 of
// each per category) against the least work that gives the same files:
// the sqlite3 shell writing the same joins as CSV (`.mode csv`, one file
// per category), in the same run. And the memory the export takes above
// the program's own, read from the peak resident size.

#include "BenchMemory.h"
#include "BenchSupport.h"

#include "data/Catalogue.h"
#include "db/Connection.h"
#include "exchange/ExportFiles.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

constexpr int kPerCategory = 20000;
constexpr double kTarget = 1.5;
constexpr long kMemoryLimitKb = 20 * 1024;

QString nameOf(const data::Category &c, int i)
{
    return QStringLiteral("%1第%2号").arg(c.caption).arg(i);
}

bool fill(const QString &path)
{
    return bench::fillDatabase(path, [](QSqlDatabase &db) {
        QSqlQuery item(db);
        item.prepare(QStringLiteral("INSERT INTO tblMap (CtlName, ItemName, [Top], [Left], [Height], [Width]) "
                                    "VALUES (?, ?, ?, ?, 540, 1095)"));
        for (const data::Category &c : data::categories()) {
            QStringList names;
            QStringList marks;
            for (const QString &column : c.columns) {
                if (column == QStringLiteral("编号"))
                    continue;
                names << data::bracketed(column);
                marks << QStringLiteral("?");
            }
            QSqlQuery record(db);
            record.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(data::bracketed(c.caption), names.join(QLatin1Char(',')),
                                    marks.join(QLatin1Char(','))));
            for (int i = 1; i <= kPerCategory; ++i) {
                for (const QString &column : c.columns) {
                    if (column != QStringLiteral("编号"))
                        record.addBindValue(column == c.nameColumn ? nameOf(c, i) : bench::officeValue(column, i));
                }
                item.addBindValue(c.key + QString::number(i));
                item.addBindValue(nameOf(c, i));
                item.addBindValue(double(i % 400) * 15);
                item.addBindValue(double(i / 400) * 15);
                if (!record.exec() || !item.exec())
                    return false;
            }
        }
        return true;
    });
}

// The floor's statements for one category, written here from the rules
// and not taken from the program: the records in number order, each with
// the item of its name (every name is unique here, so the k-th record of a
// name is joined with the k-th item by a plain join), then the items no
// record has, by index. The items of the category are found by the index
// on CtlName.
QString floorStatements(const data::Category &c, const QString &file)
{
    const QString above = c.key.chopped(1) + QChar(c.key.back().unicode() + 1);
    const QString ofCategory = QStringLiteral("i.CtlName >= '%1' AND i.CtlName < '%2'").arg(c.key, above);
    QStringList columns;
    QStringList unjoined;
    for (const QString &column : c.columns) {
        columns << QStringLiteral("r.\"%1\"").arg(column);
        unjoined << (column == c.nameColumn ? QStringLiteral("i.ItemName") : QStringLiteral("NULL"));
    }
    const QString item = QStringLiteral("i.CtlName, i.\"Left\", i.\"Top\", round(i.\"Left\" / 15), round(i.\"Top\" / 15)");
    return QStringLiteral(".headers on\n.output '%1'\n"
                          "SELECT '%2' AS 类别, %3, %4 FROM \"%2\" r LEFT JOIN tblMap i ON i.ItemName = r.\"%5\" AND %6 "
                          "ORDER BY r.\"编号\";\n"
                          ".headers off\n"
                          "SELECT '%2', %7, %4 FROM tblMap i WHERE %6 AND NOT EXISTS "
                          "(SELECT 1 FROM \"%2\" r WHERE r.\"%5\" = i.ItemName) "
                          "ORDER BY CAST(substr(i.CtlName, %8) AS INTEGER);\n"
                          ".output stdout\n")
        .arg(file, c.caption, columns.join(QStringLiteral(", ")), item, c.nameColumn, ofCategory,
             unjoined.join(QStringLiteral(", ")))
        .arg(c.key.size() + 1);
}

// The sqlite3 shell writes the ten files; false when it failed.
bool shellExport(const QString &database, const QString &folder)
{
    QString script = QStringLiteral(".bail on\n.mode csv\n");
    for (const data::Category &c : data::categories())
        script += floorStatements(c, QDir(folder).filePath(QStringLiteral("floor_%1.csv").arg(c.caption)));
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {database});
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    if (!shell.waitForFinished(600000) || shell.exitCode() != 0) {
        std::fprintf(stderr, "bench: sqlite3 failed: %s\n", shell.readAllStandardError().constData());
        return false;
    }
    return true;
}

qint64 lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 n = 0;
    while (!f.atEnd())
        n += f.readLine().endsWith('\n');
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = bench::makeApplication(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    if (!fill(path))
        return 1;
    QSqlDatabase db;
    QString why;
    if (!db::openCityDatabase(path, QStringLiteral("bench"), &db, &why)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(why));
        return 1;
    }
    const QString out = dir.filePath(QStringLiteral("城市.csv"));
    bool exported = true;
    const auto exportCsv = [&] {
        QString error;
        exported = exchange::exportTables(db, out, exchange::ExportFormat::Csv, {}, nullptr, &error) ==
                       exchange::WriteResult::Written && exported;
        if (!exported)
            std::fprintf(stderr, "bench: the export failed: %s\n", qPrintable(error));
    };

    // The memory first, on a program that has not exported yet.
    const long before = bench::statusKb("VmRSS:");
    const bool peakReset = bench::resetPeak();
    exportCsv();
    const long peakKb = bench::statusKb("VmHWM:") - before;

    bool floorOk = true;
    std::vector<double> floorMs;
    std::vector<double> programMs;
    for (int run = 0; run < 5; ++run) {
        floorMs.push_back(bench::msOf([&] { floorOk = shellExport(path, dir.path()) && floorOk; }));
        programMs.push_back(bench::msOf(exportCsv));
    }
    if (!floorOk || !exported)
        return 1;
    const QString hotels = QDir(dir.path()).filePath(QStringLiteral("城市_酒店宾馆.csv"));
    const QString floorHotels = QDir(dir.path()).filePath(QStringLiteral("floor_酒店宾馆.csv"));
    if (lines(hotels) != lines(floorHotels) || lines(hotels) != kPerCategory + 1) {
        std::printf("the export wrote %lld lines for the hotels, the floor %lld: not the same rows\n",
                    qlonglong(lines(hotels)), qlonglong(lines(floorHotels)));
        return 1;
    }
    bool ok = bench::report("CSV export, 200000 records and 200000 items", bench::median(programMs),
                            bench::median(floorMs), kTarget);
    if (peakReset) {
        const bool memoryOk = peakKb <= kMemoryLimitKb;
        std::printf("CSV export, peak memory above the program's own: %ld kB (target <= %ld kB) %s\n", peakKb,
                    kMemoryLimitKb, memoryOk ? "ok" : "MISSED");
        ok = ok && memoryOk;
    }
    db = QSqlDatabase();
    db::closeConnection(QStringLiteral("bench"));
    return ok ? 0 : 1;
}
