// cityinfo-import OLD NEW: converts an Access-format city database OLD into
// a new database NEW of the program. OLD is only read; NEW must not exist.

#include "access/CityImport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cityinfo-import"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts an Access-format (Jet 3, Jet 4, ACE) city database OLD into a new database NEW."));
    parser.addHelpOption();
    const QCommandLineOption codePage(
        {QStringLiteral("c"), QStringLiteral("code-page")},
        QStringLiteral("Code page of the text of a Jet 3 (Access 97) file, e.g. 936, 950, 1252 (default: 936)."),
        QStringLiteral("CP"), QString::fromLatin1(accessdb::kDefaultCodePage));
    parser.addOption(codePage);
    parser.addPositionalArgument(QStringLiteral("OLD"), QStringLiteral("the Access database to read"));
    parser.addPositionalArgument(QStringLiteral("NEW"), QStringLiteral("the database to make; must not exist"));
    if (!parser.parse(app.arguments()) || parser.positionalArguments().size() != 2) {
        if (!parser.errorText().isEmpty())
            std::fprintf(stderr, "cityinfo-import: %s\n", qPrintable(parser.errorText()));
        std::fprintf(stderr, "usage: cityinfo-import [--code-page CP] OLD NEW\n");
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    accessdb::OpenOptions open;
    open.codePage = parser.value(codePage);
    if (accessdb::codecForCodePage(open.codePage).isEmpty()) {
        std::fprintf(stderr, "cityinfo-import: unknown code page \"%s\"\n", qPrintable(open.codePage));
        return 2;
    }
    const QString oldPath = parser.positionalArguments().at(0);
    const QString newPath = parser.positionalArguments().at(1);
    const accessdb::ImportResult r = accessdb::convertAccessFile(oldPath, newPath, open, {}, [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    if (!r.otherTables.isEmpty())
        std::printf("not copied, not city tables: %s\n", qPrintable(r.otherTables.join(QStringLiteral(", "))));
    if (!r.otherColumns.isEmpty())
        std::printf("not copied, columns the city tables do not have: %s\n",
                    qPrintable(r.otherColumns.join(QStringLiteral(", "))));
    if (!r.ok) {
        std::fprintf(stderr, "cityinfo-import: %s\ncityinfo-import: nothing written\n", qPrintable(r.error));
        return 1;
    }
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
    return 0;
}
