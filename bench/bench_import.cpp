// Converting an Access-format city database of 10,000 items per category
// (100,000 records and their 100,000 tblMap rows), the file read by the
// reader in a process of its own as the converter always does, against the
// floor of reading the same tables with mdb-export into /dev/null plus
// inserting the same rows into SQLite in one transaction.

#include "BenchSupport.h"

#include "CityMdb.h"
#include "access/CityImport.h"
#include "data/Catalogue.h"
#include "db/Connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// The label passed to the final report spells out 100000, so a change here has to be carried there
// by hand.
constexpr int kPerCategory = 10000;

// Runs one process per table, one after the other, and stops at the first that fails.
bool exportAll(const QString &path, const QList<jetwriter::Table> &tables)
{
    for (const jetwriter::Table &t : tables) {
        QProcess p;
        // The exported text goes straight to the null device, so this process spends no time
        // reading or buffering it.
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("mdb-export"), {path, t.name});
        // The -1 waits without a time limit; a program that cannot be started also ends up here as
        // a failure.
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            return false;
    }
    return true;
}

bool insertAll(const QString &path, const QList<jetwriter::Table> &tables)
{
    QString error;
    const bool ok = db::createCityDatabase(path, [&tables](QSqlDatabase &db, QString *why) {
        for (const jetwriter::Table &t : tables) {
            QStringList names;
            QStringList marks;
            for (const jetwriter::Column &c : t.columns) {
                names << data::bracketed(c.name);
                marks << QStringLiteral("?");
            }
            // Prepared once per table and executed again for each row with new values, so the SQL
            // is parsed once per table.
            QSqlQuery q(db);
            if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(data::bracketed(t.name), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))))) {
                *why = q.lastError().text();
                return false;
            }
            for (const QVariantList &row : t.rows) {
                // Values are bound by position, so each row must list them in the order of the
                // table's columns.
                for (int i = 0; i < row.size(); ++i)
                    q.bindValue(i, row.at(i));
                if (!q.exec()) {
                    *why = q.lastError().text();
                    return false;
                }
            }
        }
        return true;
    }, &error);
    if (!ok)
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(error));
    // Removed after success and failure alike, so the next repetition starts without the file; the
    // removal counts in the measured time, as it does for the conversion.
    QFile::remove(path);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.mdb"));
    const QList<jetwriter::Table> tables = citymdb::cityTables(kPerCategory);
    QString error;
    if (!jetwriter::writeJet4(old, tables, &error)) {
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(error));
        return 1;
    }
    const QString fresh = dir.filePath(QStringLiteral("new.mdb"));
    bool ok = true;
    // The call stands before "&& ok" so that a failed repetition cannot short-circuit the later
    // ones, while its failure still sticks.
    const double exportMs = bench::medianMs(3, [&] { ok = exportAll(old, tables) && ok; });
    const double insertMs = bench::medianMs(3, [&] { ok = insertAll(fresh, tables) && ok; });
    qint64 written = 0;
    const double convertMs = bench::medianMs(3, [&] {
        const accessdb::ImportResult r = accessdb::convertAccessFile(old, fresh, {}, {});
        ok = ok && r.ok;
        // Reset in each repetition, so the check below sees the last run's rows, not the sum of
        // three.
        written = 0;
        for (const accessdb::TableCount &t : r.tables)
            written += t.written;
        QFile::remove(fresh);
    });
    // With ten categories this expects 2 * 10000 * 10 = 200000 rows: the records plus one tblMap
    // row for each.
    if (!ok || written != 2 * kPerCategory * data::kCategoryCount) {
        std::fprintf(stderr, "bench_import: a run failed (%lld rows written)\n", static_cast<long long>(written));
        return 1;
    }
    std::printf("floor: mdb-export %.1f ms + SQLite insert %.1f ms\n", exportMs, insertMs);
    return bench::report("convert 100000 records and their tblMap rows", convertMs, exportMs + insertMs, 1.5) ? 0 : 1;
}
