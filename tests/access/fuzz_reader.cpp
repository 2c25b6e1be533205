// fuzz-access-reader: a seeded mutation loop over Access files through the
// isolated reader, as the converter calls it. Not part of the test suite
// (tests/access/fuzz.sh runs it); it prints what became of every input and
// fails when this process would have been harmed: a wait longer than the
// limits allow, an answer it could not classify, or (with a sanitizer build
// of the reader) a fault the sanitizer finds in our own code.
//
//   fuzz-access-reader [--count N] [--seed S] [--jobs J] [--reader PATH]
//                      [--time-limit S] [--memory-limit MB] [--keep DIR]
//                      [--convert N] [--import PATH] SEED-FILE...

#include "access/CityImport.h"
#include "access/ReaderProcess.h"
#include "data/Catalogue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>

namespace {

using accessdb::Failure;

// An input file held whole in memory. The workers share one list of these without a lock, which
// works because mutate only changes its own copy of the bytes.
struct Seed
{
    // The file name without its directory. It names the temporary copies, is the key into the
    // references and appears in the names of kept inputs, so it is what tells seeds apart.
    QString name;
    QByteArray bytes;
    // 2048 or 4096, decided in main from the byte at 0x14; the page arithmetic in mutate relies on
    // it.
    int pageSize;
};

// Mutations that reach the structures a reader trusts: the header, table
// definitions, slot tables and row bodies, page pointers; plus whole-page
// damage and files cut short.
QByteArray mutate(const Seed &seed, const QList<Seed> &all, std::mt19937_64 &rng)
{
    // The copy shares its data with the seed until the first write detaches it, so the seed stays
    // intact for the other workers.
    QByteArray b = seed.bytes;
    // Whole pages only: 10,000 bytes at 4096 a page count as 2, and the rest is reached only
    // through offsets into the whole file.
    const qsizetype pages = b.size() / seed.pageSize;
    // Gives 0 to n-1. An n below 1 is taken as 1, so an empty range yields 0 instead of a division
    // by zero.
    auto pick = [&](qsizetype n) { return qsizetype(rng() % quint64(qMax<qsizetype>(1, n))); };
    // Pages that hold structure: table definitions (type 2) and data (type 1).
    QList<qsizetype> structured;
    // Starts at 1 because page 0 is the file header. The list is made once from the undamaged
    // bytes, so a later step may be handed a page that an earlier step has cut off.
    for (qsizetype p = 1; p < pages; ++p) {
        const quint8 type = quint8(b.at(p * seed.pageSize));
        if (type == 1 || type == 2)
            structured << p;
    }
    // Where there are structured pages, three draws in four aim at one of them, half of these
    // within its first 96 bytes. The others, and those that would land past the end, fall back to
    // any byte of the file.
    auto offset = [&]() -> qsizetype {
        if (!structured.isEmpty() && rng() % 4 != 0) {
            const qsizetype p = structured.at(pick(structured.size()));
            // Slot tables and headers sit at the start of a page, rows at its end.
            const qsizetype in = rng() % 2 ? pick(96) : pick(seed.pageSize);
            if (p * seed.pageSize + in < b.size()) // the file may have been cut short
                return p * seed.pageSize + in;
        }
        return pick(b.size());
    };
    // Values at the edges of 8, 16 and 32 bits, signed and unsigned, and the two page sizes.
    // Written two bytes wide, only the low half counts: 0x10000 then becomes 0.
    static const quint32 interesting[] = {0, 1, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xffff, 0x1fff, 0x4000,
                                          0xc000, 0x10000, 0x7fffffff, 0x80000000u, 0xffffffffu, 4096, 2048};
    // One to eight damages pile up in an input, each working on what the previous ones left, which
    // is why the cases below check against the current size of b.
    const int steps = 1 + int(rng() % 8);
    for (int s = 0; s < steps; ++s) {
        // Bit flips and interesting values own two of the eight numbers, so they come up twice as
        // often as the other kinds.
        switch (rng() % 8) {
        case 0:
        case 1: { // flip bits
            const qsizetype at = offset();
            // The mask has exactly one bit set, so this always changes the byte, unlike the random
            // byte below, which may repeat the old one.
            b[at] = char(quint8(b.at(at)) ^ quint8(1u << (rng() % 8)));
            break;
        }
        case 2: { // a random byte
            b[offset()] = char(rng());
            break;
        }
        case 3:
        case 4: { // an interesting 16- or 32-bit value
            const qsizetype at = offset();
            const quint32 v = interesting[pick(std::size(interesting))];
            const int width = rng() % 2 ? 2 : 4;
            // Lowest byte first, so 0x7fff is written as ff 7f. Near the end of the file the value
            // is simply cut, never written past it.
            for (int i = 0; i < width && at + i < b.size(); ++i)
                b[at + i] = char(v >> (8 * i));
            break;
        }
        case 5: { // a chunk from another file
            // May be the seed itself, which then gets one of its own chunks in another place.
            const Seed &other = all.at(pick(all.size()));
            const qsizetype len = 1 + pick(256);
            const qsizetype from = pick(other.bytes.size() - len);
            const qsizetype to = offset();
            for (qsizetype i = 0; i < len && to + i < b.size(); ++i)
                b[to + i] = other.bytes.at(from + i);
            break;
        }
        case 6: { // a whole page zeroed or copied over another
            // Page 0 is never the target. With a single page the first branch gives page 1, which
            // the size check below turns away.
            const qsizetype p = structured.isEmpty() ? 1 + pick(pages - 1) : structured.at(pick(structured.size()));
            // An earlier step may have shortened the file: page 5 of 4096 bytes needs 24,576 bytes
            // to be there still.
            if ((p + 1) * seed.pageSize > b.size())
                break;
            // Zeroing keeps the length. Copying does so only while the source page is whole: mid
            // returns fewer bytes, or none, beyond a cut, and the pages behind the target then
            // move forward.
            if (rng() % 2)
                b.replace(p * seed.pageSize, seed.pageSize, QByteArray(seed.pageSize, '\0'));
            else
                b.replace(p * seed.pageSize, seed.pageSize, b.mid((1 + pick(pages - 1)) * seed.pageSize, seed.pageSize));
            break;
        }
        default: // cut short, at a page boundary or not
            // Three times in four this step does nothing, so cuts stay rare, about one step in 32;
            // a cut hides all that lies behind it. At least one byte is kept, since offset needs a
            // byte to point at.
            if (rng() % 4 == 0)
                b.truncate(rng() % 2 ? (1 + pick(pages - 1)) * seed.pageSize : 1 + pick(b.size() - 1));
            break;
        }
    }
    return b;
}

// The result of one input, by either route; main tallies it by kind and decides from it whether
// the input is worth keeping.
struct Outcome
{
    // Also "import:" and a word from convert. A capital right after that prefix marks a result the
    // import must not give; main tests that character for its exit status, so new kinds have to
    // follow the same spelling.
    QString kind; // read, refused:<failure>
    qint64 ms = 0;
    QByteArray log;
};

// What the converter does with a file: open it, then read every table.
Outcome readAll(const QString &path, const QString &reader, const accessdb::ReaderLimits &limits)
{
    // The failure starts as None and only a refused open or a failed table changes it, so "read"
    // means that every table was read to its end.
    Outcome o;
    QElapsedTimer clock;
    clock.start();
    Failure failure = Failure::None;
    QString error;
    auto r = accessdb::ReaderProcess::open(path, {}, limits, &failure, &error, reader);
    if (r) {
        for (const accessdb::Table &t : r->tables()) {
            // The rows are thrown away, as only getting through them matters. Returning true asks
            // for the next one.
            if (!r->readRows(t.name, [](const accessdb::Row &, const QString &) { return true; }, &error)) {
                // A read can fail without the reader naming a failure; it is then counted as
                // damage, or the input would be tallied as "read".
                failure = r->failure() == Failure::None ? Failure::Damaged : r->failure();
                break;
            }
        }
        o.log = r->log();
    }
    o.kind = failure == Failure::None ? QStringLiteral("read") : QStringLiteral("refused:") + accessdb::failureName(failure);
    o.ms = clock.elapsed();
    return o;
}

// What a converted file holds that the seed's own conversion does not, and
// no report line accounts for: rows whose values differ (matched by CtlName
// or 编号), and rows missing beyond those the report lists.
struct Silent
{
    // Counts a row of the new file whose key the reference does not have as well, because its key
    // then compares with NULL.
    qint64 changed = 0;
    // Summed over the required tables, after the rows the import itself reported have been taken
    // off.
    qint64 lost = 0;
};

// Both files are opened through one connection, the reference attached as ref, so that SQLite does
// the comparing.
Silent compareWithSeed(const QString &fresh, const QString &reference, qint64 reported)
{
    Silent silent;
    // Connection names are global to the process. The address of a local differs between workers
    // running at the same time, so each gets a connection of its own.
    const QString name = QStringLiteral("recheck-%1").arg(quintptr(&silent));
    {
        // The inner block ends the life of the connection object and its queries before
        // removeDatabase, which warns about a connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fresh);
        if (!db.open())
            return silent;
        QSqlQuery q(db);
        q.exec(QStringLiteral("ATTACH DATABASE '%1' AS ref").arg(QString(reference).replace(QLatin1Char('\''), QStringLiteral("''"))));
        qint64 refRows = 0;
        qint64 newRows = 0;
        for (const QString &table : data::requiredTables()) {
            const QString key = table == QLatin1String(data::kMapTable) ? QStringLiteral("CtlName") : QStringLiteral("编号");
            QStringList differs;
            QSqlQuery columns(db);
            columns.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
            // IS NOT treats two NULLs as equal and NULL against a value as different; with <> such
            // a comparison would be NULL and the row would go uncounted.
            while (columns.next())
                differs << QStringLiteral("n.[%1] IS NOT r.[%1]").arg(columns.value(0).toString());
            QSqlQuery count(db);
            // The three counts come back in one row: differing rows, rows in the reference, rows
            // in the new file. The LEFT JOIN keeps new rows that have no partner in the reference.
            count.exec(QStringLiteral("SELECT (SELECT count(*) FROM main.[%1] n LEFT JOIN ref.[%1] r USING ([%2]) WHERE %3), "
                                      "(SELECT count(*) FROM ref.[%1]), (SELECT count(*) FROM main.[%1])")
                           .arg(table, key, differs.join(QStringLiteral(" OR "))));
            if (count.next()) {
                silent.changed += count.value(0).toLongLong();
                refRows += count.value(1).toLongLong();
                newRows += count.value(2).toLongLong();
            }
        }
        // With 60 rows in the reference, 57 in the new file and 2 reported, 1 row is lost. More
        // rows than expected give 0, not a negative loss.
        silent.lost = qMax<qint64>(0, refRows - newRows - reported);
    }
    QSqlDatabase::removeDatabase(name);
    return silent;
}

// Takes the number standing in front of the import's summary text; no such line means no row was
// rejected, hence 0.
qint64 reportedRows(const QString &output)
{
    const qsizetype at = output.indexOf(QLatin1String(" rows could not be stored"));
    if (at < 0)
        return 0;
    // When the text is on the first line, lastIndexOf gives -1 and the number is read from
    // position 0.
    const qsizetype from = output.lastIndexOf(QLatin1Char('\n'), at) + 1;
    return output.mid(from, at - from).toLongLong();
}

// The whole conversion by cityinfo-import: it must answer 0 or 1, never
// die, and leave nothing but NEW (and its report) when it answers 0. With
// the seed's own conversion at hand, what it wrote is compared with that.
Outcome convert(const QString &path, const QString &import, int timeLimit, const QString &reference = {})
{
    Outcome o;
    QElapsedTimer clock;
    clock.start();
    // A directory of its own for each run, so whatever lies in it afterwards was left by the
    // import.
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("new.sqlite"));
    QProcess p;
    p.start(import, {QStringLiteral("--time-limit"), QString::number(timeLimit), QStringLiteral("--memory-limit"),
                     QStringLiteral("512"), path, fresh});
    // Well beyond the import's own limit, which holds per wait: 5 s gives (5 * 4 + 30) * 1000 =
    // 50,000 ms. Only an import that fails to stop itself gets here.
    const bool ended = p.waitForFinished((timeLimit * 4 + 30) * 1000);
    o.ms = clock.elapsed();
    o.log = p.readAllStandardError();
    // Hidden files are listed too, so a temporary file left behind is noticed whatever its name.
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Comes first because the exit status and code mean nothing until the process has ended. The
    // second wait collects the killed process before p is destroyed.
    if (!ended) {
        p.kill();
        p.waitForFinished();
        o.kind = QStringLiteral("import:HUNG");
    } else if (p.exitStatus() != QProcess::NormalExit) {
        o.kind = QStringLiteral("import:CRASHED");
    } else if (p.exitCode() == 0) {
        // NEW must be there, and the only company it may have is files whose names begin like its
        // report.
        const bool clean = left.contains(QStringLiteral("new.sqlite")) &&
                           std::all_of(left.cbegin(), left.cend(), [](const QString &f) {
                               return f == QLatin1String("new.sqlite") || f.startsWith(QLatin1String("new.sqlite.rejected"));
                           });
        o.kind = clean ? QStringLiteral("import:converted") : QStringLiteral("import:LEFT-FILES");
        // Without a reference, when the seed itself does not convert, the kind stays
        // "import:converted" and nothing is compared.
        if (clean && !reference.isEmpty()) {
            // Loss is tested before change, so a file with both is tallied as loss.
            const Silent silent = compareWithSeed(fresh, reference, reportedRows(QString::fromUtf8(p.readAllStandardOutput())));
            if (silent.lost > 0)
                o.kind += QStringLiteral(", rows lost without a word");
            else if (silent.changed > 0)
                o.kind += QStringLiteral(", values changed without a word");
            else
                o.kind += QStringLiteral(", as the seed or reported");
        }
    } else if (p.exitCode() == 1) {
        // A refusal must leave the directory empty, report included.
        o.kind = left.isEmpty() ? QStringLiteral("import:refused") : QStringLiteral("import:LEFT-FILES");
    } else {
        o.kind = QStringLiteral("import:STATUS-%1").arg(p.exitCode());
    }
    return o;
}

// A sanitizer's report whose first frame of ours is in our code, not the library's.
bool faultInOurCode(const QByteArray &log)
{
    if (!log.contains("AddressSanitizer") && !log.contains("runtime error:"))
        return false;
    // Stack frames are printed innermost first, so the first line naming either side tells whose
    // code the fault is in.
    for (const QByteArray &line : log.split('\n')) {
        if (line.contains("libmdb"))
            return false; // the library's own fault, reached from us
        if (line.contains("/src/access/"))
            return true;
    }
    return log.contains("runtime error:") && log.contains("/src/access/");
}

} // namespace

// Loads the seeds, converts each of them undamaged for reference, then lets the workers go through
// the numbered inputs. Exits with 2 when the seeds cannot be used, 1 when something counted as bad
// happened, otherwise 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Inputs through the reader."), QStringLiteral("N"),
                                   QStringLiteral("30000"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the mutations."), QStringLiteral("S"),
                                        QStringLiteral("1"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), QStringLiteral("Inputs at once."), QStringLiteral("J"),
                                  QStringLiteral("8"));
    const QCommandLineOption reader(QStringLiteral("reader"), QStringLiteral("The reader program."), QStringLiteral("PATH"),
                                    accessdb::readerProgram());
    const QCommandLineOption timeLimit(QStringLiteral("time-limit"), QStringLiteral("The reader's time limit."),
                                       QStringLiteral("S"), QStringLiteral("5"));
    const QCommandLineOption memoryLimit(QStringLiteral("memory-limit"), QStringLiteral("The reader's memory limit (0: none)."),
                                         QStringLiteral("MB"), QStringLiteral("512"));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Keep inputs the reader did not survive here."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption convertCount(QStringLiteral("convert"),
                                          QStringLiteral("Also this many inputs through cityinfo-import."),
                                          QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption import(QStringLiteral("import"), QStringLiteral("The cityinfo-import program."),
                                    QStringLiteral("PATH"),
                                    QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cityinfo-import")));
    parser.addOptions({count, seedOption, jobs, reader, timeLimit, memoryLimit, keep, convertCount, import});
    parser.addPositionalArgument(QStringLiteral("SEED-FILE"), QStringLiteral("Access files to mutate."));
    parser.process(app);

    QList<Seed> seeds;
    for (const QString &path : parser.positionalArguments()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fuzz: %s cannot be read\n", qPrintable(path));
            return 2;
        }
        const QByteArray bytes = f.readAll();
        // A zero at 0x14 means pages of 2048 bytes. A file too short to have that byte is given
        // 4096 without being read there.
        seeds << Seed{QFileInfo(path).fileName(), bytes, bytes.size() > 0x14 && bytes.at(0x14) == 0 ? 2048 : 4096};
    }
    if (seeds.isEmpty()) {
        std::fprintf(stderr, "fuzz: no seed files\n");
        return 2;
    }
    // Inputs 0 to total-1 go through the reader, the following ones, as many as --convert says,
    // through the import.
    const qint64 total = parser.value(count).toLongLong();
    const qint64 converts = parser.value(convertCount).toLongLong();
    const quint64 seed = parser.value(seedOption).toULongLong();
    // Zero, a negative number or text that is no number still gives one worker.
    const int workers = qMax(1, parser.value(jobs).toInt());
    accessdb::ReaderLimits limits;
    limits.idleSeconds = parser.value(timeLimit).toInt();
    // Megabytes to bytes: 512 becomes 536,870,912, and 0 stays 0, which stands for no limit.
    limits.memoryBytes = parser.value(memoryLimit).toLongLong() << 20;
    limits.cpuSeconds = limits.idleSeconds * 4;
    // Each request waits at most the limit; a table's read is several, so
    // the whole of one input gets a generous bound before it counts as a hang.
    const qint64 hangMs = qint64(limits.idleSeconds) * 1000 * 6 + 10000;
    const QString keepDir = parser.value(keep);
    // Read once here: the workers share none of the parser.
    const QString readerPath = parser.value(reader);
    const QString importPath = parser.value(import);
    if (!keepDir.isEmpty())
        QDir().mkpath(keepDir);
    QTemporaryDir work;
    // Each seed's own conversion, where it is a city database, for the recheck.
    QHash<QString, QString> references;
    // Done before any worker starts, so they can look up references without a lock. A seed that
    // fails here is still mutated, only without the comparison.
    for (const Seed &s : std::as_const(seeds)) {
        const QString seedPath = work.filePath(QStringLiteral("seed-") + s.name);
        const QString reference = work.filePath(QStringLiteral("reference-") + s.name + QStringLiteral(".sqlite"));
        QFile f(seedPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(s.bytes) != s.bytes.size())
            continue;
        // Closing flushes the bytes to disk before the other process opens the file.
        f.close();
        QProcess p;
        p.start(parser.value(import), {seedPath, reference});
        if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            references.insert(s.name, reference);
    }

    // Guards the tally, the three counters below and the messages; the workers write to them all.
    std::mutex lock;
    std::map<QString, qint64> tally;
    qint64 slowest = 0;
    qint64 hangs = 0;
    qint64 ours = 0;
    // Hands out the input numbers: each is taken once, by whichever worker is free.
    std::atomic<qint64> next{0};
    QElapsedTimer clock;
    clock.start();
    auto worker = [&](int id) {
        for (qint64 i = next++; i < total + converts; i = next++) {
            // Depends on the seed and the input number alone, so an input comes out the same
            // whatever --jobs is, given the same seed files in the same order. Input 7 of seed 1
            // uses 1,000,010.
            std::mt19937_64 rng(seed * 1000003u + quint64(i));
            const Seed &s = seeds.at(qsizetype(rng() % quint64(seeds.size())));
            const QByteArray input = mutate(s, seeds, rng);
            // One file per worker, overwritten by its next input.
            const QString path = work.filePath(QStringLiteral("in-%1.mdb").arg(id));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size())
                continue;
            f.close();
            const Outcome o = i < total ? readAll(path, readerPath, limits)
                                        : convert(path, importPath, limits.idleSeconds, references.value(s.name));
            // Wall time for the whole input; with the default 5 s the bound is 5 * 1000 * 6 +
            // 10,000 = 40,000 ms.
            const bool hung = o.ms > hangMs;
            const bool fault = faultInOurCode(o.log);
            // Taken only after the slow part, so workers run their inputs side by side and wait
            // for each other just for the bookkeeping.
            std::lock_guard<std::mutex> g(lock);
            ++tally[o.kind];
            slowest = qMax(slowest, o.ms);
            hangs += hung;
            ours += fault;
            // "import:" is seven characters long, so at(7) is the first letter of the result.
            const bool notable = hung || fault || o.kind.contains(QLatin1String("crashed")) ||
                                 o.kind.contains(QLatin1String("timed-out")) || o.kind.contains(QLatin1String("memory")) ||
                                 (o.kind.contains(QLatin1String("import:")) && o.kind.at(7).isUpper()) ||
                                 o.kind.contains(QLatin1String("without a word"));
            if (notable && !keepDir.isEmpty()) {
                QString what = o.kind.section(QLatin1Char(':'), 1);
                // Makes the kind fit for a file name: "converted, rows lost without a word"
                // becomes "converted-rows-lost-without-a-word".
                what.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
                const QString name = QStringLiteral("%1/%2-%3-%4").arg(keepDir, what, s.name).arg(i);
                // Has to happen before this worker's next input replaces the file. QFile::copy
                // does not overwrite, so a copy kept by an earlier run under the same name stays.
                QFile::copy(path, name);
                if (fault || hung) {
                    QFile logFile(name + QStringLiteral(".log"));
                    if (logFile.open(QIODevice::WriteOnly))
                        logFile.write(o.log);
                }
            }
            if (fault)
                std::fprintf(stderr, "fuzz: input %lld (%s): a fault in our own code\n", static_cast<long long>(i), qPrintable(s.name));
            if (hung)
                std::fprintf(stderr, "fuzz: input %lld (%s): %lld ms, past the limit\n", static_cast<long long>(i),
                             qPrintable(s.name), static_cast<long long>(o.ms));
            const qint64 done = std::accumulate(tally.cbegin(), tally.cend(), qint64(0),
                                                [](qint64 n, const auto &kv) { return n + kv.second; });
            // Still under the lock, so each thousand is announced once.
            if (done % 1000 == 0)
                std::fprintf(stderr, "fuzz: %lld of %lld\n", static_cast<long long>(done), static_cast<long long>(total + converts));
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < workers; ++j)
        threads.emplace_back(worker, j);
    // The workers hold references to the locals of main, so all of them must have ended before the
    // totals are read and those locals go away.
    for (std::thread &t : threads)
        t.join();

    std::printf("inputs: %lld through the reader, %lld through cityinfo-import; seed %llu; %.0f s\n",
                static_cast<long long>(total), static_cast<long long>(converts), static_cast<unsigned long long>(seed),
                clock.elapsed() / 1000.0);
    for (const auto &[kind, n] : tally)
        std::printf("  %-28s %lld\n", qPrintable(kind), static_cast<long long>(n));
    std::printf("slowest input: %lld ms (limit per wait %d s); past the limit: %lld; faults in our code: %lld\n",
                static_cast<long long>(slowest), limits.idleSeconds, static_cast<long long>(hangs),
                static_cast<long long>(ours));
    // An import that hangs may count here and again below; only zero or not zero matters.
    qint64 bad = hangs + ours;
    for (const auto &[kind, n] : tally) {
        // Rows lost or changed without a word begin with a small letter here: they show in the
        // tally and are kept, but do not change the exit status.
        if (kind.startsWith(QLatin1String("import:")) && kind.at(7).isUpper())
            bad += n;
    }
    return bad == 0 ? 0 : 1;
}
