/*
 * Turns a command line into one stored outcome, and that outcome into printed text and an exit
 * status. read() parses and records the outcome, fail() can overwrite it with an error, and
 * answer() acts on whichever was stored last. The two static functions need no object: one decodes
 * the raw arguments, the other drops the options meant for the windowing toolkit.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#endif

namespace platform {

CommandLine::CommandLine(const QString &description)
{
    m_parser.setApplicationDescription(description);
    m_parser.addHelpOption();
    m_parser.addVersionOption();
}

CommandLine::Outcome CommandLine::read(const QStringList &arguments)
{
    m_error.clear();
    m_arguments = arguments;
    // parse() reports a wrong option through its result, where process() would print and exit at
    // once.
    if (!m_parser.parse(arguments))
        return fail(m_parser.errorText());
    // Help is tested before version, so a line with both gets the help.
    if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all")))
        return m_outcome = Outcome::Help;
    if (m_parser.isSet(QStringLiteral("version")))
        return m_outcome = Outcome::Version;
    return m_outcome = Outcome::Run;
}

CommandLine::Outcome CommandLine::fail(const QString &reason)
{
    m_error = reason;
    return m_outcome = Outcome::Error;
}

int CommandLine::answer()
{
    const QString name = QCoreApplication::applicationName();
    switch (m_outcome) {
    case Outcome::Run:
        return 0;
    case Outcome::Help:
        // Qt's own options too: only the parser's processing prints them
        // (and exits with status 0).
        if (m_parser.isSet(QStringLiteral("help-all")) && QCoreApplication::instance())
            m_parser.process(m_arguments);
        // Reached for plain --help, and for --help-all when no application object exists, because
        // process() needs one.
        std::fputs(qPrintable(m_parser.helpText()), stdout);
        return 0;
    case Outcome::Version:
        std::printf("%s %s\n", qPrintable(name), qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    case Outcome::Error:
        break;
    }
    // One line, whatever the parser's text: a reason ends with its stop.
    QString reason = m_error.simplified();
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    // Both texts go into one arg() call, so a "%1" that the user typed and the reason quotes is
    // not replaced in turn.
    std::fprintf(stderr, "%s\n", qPrintable(tr("%1: %2 Try '%1 --help'.").arg(name, reason)));
    return kUsageError;
}

QStringList CommandLine::programArguments(int argc, char **argv)
{
    QStringList arguments;
#ifdef Q_OS_WIN
    int count = 0;
    if (wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
        // The pointers and their strings are one block, freed once after the copies are made. A
        // null result skips all this and falls back to argv.
        LocalFree(wide);
        return arguments;
    }
#endif
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QStringList CommandLine::withoutToolkitOptions(const QStringList &arguments)
{
    // QGuiApplication's and QApplication's own options, with one dash or two.
    static const QStringList withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
    };
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount")};
    static const QStringList joined = {QStringLiteral("style="), QStringLiteral("stylesheet="),
                                       QStringLiteral("qmljsdebugger=")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept << argument;
            continue;
        }
        if (argument == QLatin1String("--")) { // the rest are arguments, not options
            // The "--" itself is kept, so a later parser still takes what follows as plain
            // arguments.
            kept << arguments.mid(i);
            break;
        }
        // Both -style and --style give "style", which also takes the next argument; "style=fusion"
        // matches only the joined list below and takes nothing more.
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (withValue.contains(name)) {
            // When the option comes last, without a value, the index passes the end and the loop
            // simply stops.
            ++i; // and its value
            continue;
        }
        if (flags.contains(name))
            continue;
        if (std::any_of(joined.cbegin(), joined.cend(), [&](const QString &j) { return name.startsWith(j); }))
            continue;
        kept << argument;
    }
    return kept;
}

} // namespace platform
