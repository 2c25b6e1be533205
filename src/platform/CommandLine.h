#pragma once
// The command line of the program's commands, as desktop tools behave:
// --help and --version print to standard output and end with status 0; a
// wrong argument prints one line, "COMMAND: reason. Try 'COMMAND --help'.",
// to standard error and ends with status 2. A command declares its options
// and arguments on parser(), reads, makes its own checks of the values
// (fail() with the reason), and either goes on or ends with answer().
//
// Reading prints nothing, so that the program can read its arguments
// before it knows whether it needs windows (cityinfo answers --help in a
// terminal without a display).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace platform {

class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
public:
    static constexpr int kUsageError = 2;

    enum class Outcome { Run, Help, Version, Error };

    // `description` heads the help text; the command's name and version are
    // the application's.
    explicit CommandLine(const QString &description);

    QCommandLineParser &parser() { return m_parser; }

    // Reads `arguments` (the program's name first). Run: the command goes on
    // with parser()'s values.
    Outcome read(const QStringList &arguments);
    // A command's own check found a wrong value: the outcome becomes Error.
    Outcome fail(const QString &reason);
    Outcome outcome() const { return m_outcome; }
    QString error() const { return m_error; }

    // Prints what the outcome asks for and returns the exit status: the help
    // or the version (0), or the reason (2). Nothing for Run (0).
    int answer();

    // The program's arguments before a QCoreApplication exists, decoded as
    // QCoreApplication::arguments() decodes them (on Windows from the wide
    // command line, not from the code page's argv).
    static QStringList programArguments(int argc, char **argv);
    // Without the windowing toolkit's own options (-platform NAME, -style
    // NAME, -reverse ...), which QApplication takes for itself.
    static QStringList withoutToolkitOptions(const QStringList &arguments);

private:
    QCommandLineParser m_parser;
    QStringList m_arguments;
    Outcome m_outcome = Outcome::Run;
    QString m_error;
};

} // namespace platform
