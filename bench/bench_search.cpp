// The record search over 100,000 records (10,000 per category): each search
// against one scan of the same rows through SQLite's instr(), reading the
// same columns of the rows it finds, in the same run.

#include "BenchSupport.h"

#include "app/CityDatabase.h"
#include "data/Catalogue.h"
#include "db/Connection.h"
#include "exchange/RecordSearch.h"

#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// Fills a scratch database in a temporary folder, then times several search texts against it, each
// by a plain scan and by exchange::searchRecords. The filling and the scan both take their columns
// from exchange::searchedColumns, so the scan tests just the columns that were written. For each
// text the two hit counts must agree and bench::report must accept the two medians; one failure in
// any case makes the exit code 1.
constexpr int kPerCategory = 10000;

bool fill(const QString &path)
{
    return bench::fillDatabase(path, [](QSqlDatabase &db) {
        for (const data::Category &c : data::categories()) {
            const QStringList columns = exchange::searchedColumns(c);
            QStringList names;
            QStringList marks;
            for (const QString &column : columns) {
                names << data::bracketed(column);
                marks << QStringLiteral("?");
            }
            QSqlQuery q(db);
            // Prepared once per category. Each exec() starts the positional binding again at the
            // first mark, so the values must be added in the order of columns.
            q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(data::bracketed(c.caption), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            for (int i = 1; i <= kPerCategory; ++i) {
                for (const QString &column : columns)
                    q.addBindValue(column == c.nameColumn ? QStringLiteral("%1第%2号").arg(c.caption).arg(i)
                                                          : bench::officeValue(column, i));
                if (!q.exec())
                    return false;
            }
        }
        return true;
    });
}

// The floor: the same rows found with instr() and their columns read.
int instrScan(const QSqlDatabase &db, const QString &text)
{
    int found = 0;
    for (const data::Category &c : data::categories()) {
        const QStringList columns = exchange::searchedColumns(c);
        QStringList selected;
        QStringList tests;
        for (const QString &column : columns) {
            selected << data::bracketed(column);
            // The tests are joined with OR, so a row that holds the text in two columns still
            // counts once.
            tests << QStringLiteral("instr(%1, ?) > 0").arg(data::bracketed(column));
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY [编号]")
                      .arg(selected.join(QStringLiteral(", ")), data::bracketed(c.caption),
                           tests.join(QStringLiteral(" OR "))));
        // Each column's test has its own mark, so the same text is bound once per column.
        for (qsizetype i = 0; i < columns.size(); ++i)
            q.addBindValue(text);
        q.exec();
        while (q.next()) {
            // The value is thrown away; fetching and converting it puts the cost of reading the
            // found rows into the floor.
            for (qsizetype i = 0; i < columns.size(); ++i)
                q.value(int(i)).toString();
            ++found;
        }
    }
    return found;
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

    struct Case
    {
        const char *what;
        QString text;      // what the clerk types
        QString floorText; // the same rows for instr(), which minds letter case
    };
    const QList<Case> cases{
        {"a phone number fragment", QStringLiteral("3163"), QStringLiteral("3163")},
        {"an address fragment", QStringLiteral("北京路12"), QStringLiteral("北京路12")},
        {"an e-mail domain, letter case aside", QStringLiteral("example.COM"), QStringLiteral("Example.com")},
        {"an area code found in most records", QStringLiteral("0871"), QStringLiteral("0871")},
        {"a text found nowhere", QStringLiteral("没有这个"), QStringLiteral("没有这个")},
    };
    bool ok = true;
    for (const Case &c : cases) {
        int floorFound = 0;
        const double floorMs = bench::medianMs(5, [&] { floorFound = instrScan(db, c.floorText); });
        // The same list goes to each timed run, so the comparison of counts holds only if a search
        // replaces what the list held.
        QList<exchange::SearchHit> hits;
        const double searchMs = bench::medianMs(5, [&] { exchange::searchRecords(db, c.text, &hits, &why); });
        if (hits.size() != floorFound) {
            std::printf("%s: %lld hits, instr() found %d: not the same rows\n", c.what, qlonglong(hits.size()),
                        floorFound);
            ok = false;
        }
        // The 100000 is written out here and does not follow kPerCategory.
        const QString what = QStringLiteral("search 100000 records for %1 (%2 hits)").arg(QString::fromUtf8(c.what)).arg(hits.size());
        // The report stands left of && so that it still runs after an earlier case has failed.
        ok = bench::report(qPrintable(what), searchMs, floorMs, 2.0) && ok;
    }
    // Qt wants no handle left on a connection that is being removed, so this one is emptied first.
    db = QSqlDatabase();
    db::closeConnection(QStringLiteral("bench"));
    return ok ? 0 : 1;
}
