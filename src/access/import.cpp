// cityinfo-import OLD NEW: converts an Access-format city database OLD into
// a new database NEW of the program. OLD is only read, by the reader in a
// process of its own; NEW must not exist, is written aside and takes its
// name only when whole.

#include "access/CityImport.h"
#include "platform/AppInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>
#include <cstdio>

namespace {

// Usage errors: one line, status 2.
[[noreturn]] void usage(const QString &why)
{
    // The message goes to standard error, so that a program reading standard output for "@" lines
    // never meets it there.
    std::fprintf(stderr, "cityinfo-import: %s (see cityinfo-import --help)\n", qPrintable(why));
    std::exit(2);
}

// Makes text fit for the end of an "@" line: it is turned into UTF-8 and a line break, a percent
// sign or a byte outside ASCII becomes %XX, so "a%b", a line break and "c" give "a%25b%0Ac".
// Spaces stay as they are, so such a text must be the last field of its line.
QByteArray escaped(const QString &text)
{
    return QUrl::toPercentEncoding(text, " /:.,()'\"");
}

} // namespace

// Arguments are checked in full before convertAccessFile() is called, so status 2 means that no
// conversion was begun. Status 1 is a conversion that failed, 0 one that succeeded, even if some
// rows were rejected.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cityinfo-import"));
    QCoreApplication::setApplicationVersion(platform::versionText());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts an Access-format (Jet 3, Jet 4, ACE) city database OLD into a new database NEW."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption codePage(
        {QStringLiteral("c"), QStringLiteral("code-page")},
        QStringLiteral("Code page of the text of a Jet 3 (Access 97) file, e.g. 936, 950, 1252 (default: 936)."),
        QStringLiteral("CP"), QString::fromLatin1(accessdb::kDefaultCodePage));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Where the rows that cannot be stored are listed (default: NEW.rejected.txt, or the next free "
                       "name)."),
        QStringLiteral("FILE"));
    const QCommandLineOption timeLimit(
        QStringLiteral("time-limit"),
        QStringLiteral("Stop when reading OLD makes no progress for this many seconds (default: 30)."),
        QStringLiteral("SECONDS"), QStringLiteral("30"));
    const QCommandLineOption memoryLimit(
        QStringLiteral("memory-limit"),
        QStringLiteral("Stop when reading OLD needs more memory than this, in MB (default: 1024; 0: no limit)."),
        QStringLiteral("MB"), QStringLiteral("1024"));
    const QCommandLineOption progress(
        QStringLiteral("progress"),
        QStringLiteral("Also print lines for a program that runs this one: \"@progress DONE TOTAL\", and at the end "
                       "\"@empty COLUMNS\" for columns left empty, \"@done WRITTEN READ REJECTED REPORT\" or \"@failed REASON TEXT\"."));
    parser.addOptions({codePage, report, timeLimit, memoryLimit, progress});
    parser.addPositionalArgument(QStringLiteral("OLD"), QStringLiteral("the Access database to read"));
    parser.addPositionalArgument(QStringLiteral("NEW"), QStringLiteral("the database to make; must not exist"));

    // Help and version answer whatever else is on the line.
    const bool parsed = parser.parse(app.arguments());
    // parse() only reports an error, where process() would end the program on it; the result waits
    // in `parsed` until both options have been looked at. showHelp() and showVersion() do not
    // return.
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    if (!parsed)
        usage(parser.errorText());
    if (parser.positionalArguments().size() != 2)
        usage(QStringLiteral("expected OLD and NEW, got %1 argument(s)").arg(parser.positionalArguments().size()));

    accessdb::ImportOptions options;
    options.open.codePage = parser.value(codePage);
    if (accessdb::codecForCodePage(options.open.codePage).isEmpty())
        usage(QStringLiteral("unknown code page \"%1\"").arg(options.open.codePage));
    bool ok = false;
    const int seconds = parser.value(timeLimit).toInt(&ok);
    // toInt() clears ok for text such as "30s" and for a number too large for int, so both end
    // here too. The upper bound is one day.
    if (!ok || seconds < 1 || seconds > 86400)
        usage(QStringLiteral("--time-limit takes a number of seconds from 1 to 86400"));
    options.limits.idleSeconds = seconds;
    const qint64 megabytes = parser.value(memoryLimit).toLongLong(&ok);
    // The bound keeps the shift below from overflowing: 2^30 MB becomes 2^50 bytes, well within
    // qint64. The default 1024 becomes 1073741824 bytes, and 0 stays 0, which means no limit.
    if (!ok || megabytes < 0 || megabytes > (qint64(1) << 30))
        usage(QStringLiteral("--memory-limit takes a number of megabytes (0: no limit)"));
    options.limits.memoryBytes = megabytes << 20;
    options.reportPath = parser.value(report);
    const bool machine = parser.isSet(progress);
    if (machine) {
        // Standard output to a pipe is buffered in blocks, so each line is flushed; otherwise the
        // program that waits for it would see no progress until the buffer filled.
        // AccessConversion restarts its idle timer on this output.
        options.progress = [](qint64 done, qint64 total) {
            std::printf("@progress %lld %lld\n", static_cast<long long>(done), static_cast<long long>(total));
            std::fflush(stdout);
        };
    }

    const QString oldPath = parser.positionalArguments().at(0);
    const QString newPath = parser.positionalArguments().at(1);
    // These lines share standard output with the "@" lines; AccessConversion tells them apart by
    // their prefix and puts the plain ones in its log.
    const accessdb::ImportResult r = accessdb::convertAccessFile(oldPath, newPath, options, [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    // The three lists come before the test of r.ok, so a failed conversion prints whatever it had
    // found as well.
    if (!r.otherTables.isEmpty())
        std::printf("not copied, not city tables: %s\n", qPrintable(r.otherTables.join(QStringLiteral(", "))));
    if (!r.otherColumns.isEmpty())
        std::printf("not copied, columns the city tables do not have: %s\n",
                    qPrintable(r.otherColumns.join(QStringLiteral(", "))));
    if (!r.emptyColumns.isEmpty())
        std::printf("left empty, columns OLD does not have: %s\n", qPrintable(r.emptyColumns.join(QStringLiteral(", "))));
    if (!r.ok) {
        if (!r.readerLog.isEmpty())
            std::fprintf(stderr, "cityinfo-import: the reader printed:\n%s\n", r.readerLog.constData());
        std::fprintf(stderr, "cityinfo-import: %s\ncityinfo-import: nothing written\n", qPrintable(r.error));
        // The failure name comes first and unescaped because the receiver cuts at the first space
        // after it; the text behind it may hold spaces.
        if (machine)
            std::printf("@failed %s %s\n", qPrintable(accessdb::failureName(r.failure)), escaped(r.error).constData());
        return 1;
    }
    // Totals over the tables: 9 of 10 rows in one and 5 of 5 in another give "14 of 15".
    qint64 read = 0;
    qint64 written = 0;
    for (const accessdb::TableCount &t : r.tables) {
        read += t.read;
        written += t.written;
    }
    if (r.rejected > 0)
        std::printf("%lld rows could not be stored; they are listed in %s\n", static_cast<long long>(r.rejected),
                    qPrintable(r.reportPath));
    std::printf("done: %s written, %lld of %lld rows\n", qPrintable(newPath), static_cast<long long>(written),
                static_cast<long long>(read));
    // Sent before "@done" and left out when there is nothing to name; the receiver's list then
    // stays empty.
    if (machine && !r.emptyColumns.isEmpty())
        std::printf("@empty %s\n", escaped(r.emptyColumns.join(QStringLiteral(", "))).constData());
    // The receiver splits this line at spaces and takes the rejected count from index 3, as in
    // "@done 14 15 1 /data/my city.txt". The path stands last because its own spaces are not
    // escaped.
    if (machine)
        std::printf("@done %lld %lld %lld %s\n", static_cast<long long>(written), static_cast<long long>(read),
                    static_cast<long long>(r.rejected), escaped(r.reportPath).constData());
    return 0;
}
