// The commands as a terminal sees them: --help and --version answer on
// standard output with status 0, a wrong argument gets one line on standard
// error and status 2, and cityinfo answers all of them without a display
// (no window system is asked for).

#include "TestSupport.h"

#include "platform/AppInfo.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one command left behind. The default -1 is none of the statuses the tests expect (0, 1 and
// 2), so a command that did not start, crashed or hung fails its comparison instead of passing by
// chance.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// Starts a command, waits for its end and returns its exit code with both output channels. The two
// channels are kept apart because the tests demand that one of them stays empty.
Run run(const QString &command, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind: a command that asked for one would fail.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // The output is read as UTF-8 below and one row passes a Chinese file name, so the command has
    // to use the same encoding for its arguments and messages. LANG decides this as long as no
    // LC_ALL or LC_CTYPE is set in the environment.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    // The full path makes the command come from the folder of the test program, not from a PATH
    // search. No shell is in between, so blanks, Chinese letters and a bare "--" arrive as they
    // stand.
    process.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + command, arguments);
    Run r;
    // The wait is at most 30 seconds and is also false when the program could not be started.
    // After a crash the exit code has no meaning, so it is not read and the default Run goes back.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = process.exitCode();
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

} // namespace

// Runs the two built commands as child processes and compares status, standard output and standard
// error. Nothing of the commands is called in this process except platform::versionText(), which
// supplies the expected version.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows for answers(). The loop gives both commands the eight cases they share; the six
    // rows after it belong to one command each, because the commands differ in what their file
    // argument may be.
    void answers_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // how a line of standard output begins
        QTest::addColumn<QString>("err"); // what standard error holds after "COMMAND: "

        const QString version = platform::versionText();
        for (const QString &command : {QStringLiteral("cityinfo"), QStringLiteral("cityinfo-initdb")}) {
            // A short name for the row titles, as in "initdb --help". The command column still
            // carries the full name, which run() needs to find the program.
            const char *c = command == QLatin1String("cityinfo") ? "cityinfo" : "initdb";
            QTest::newRow(qPrintable(QStringLiteral("%1 --help").arg(c)))
                << command << QStringList{QStringLiteral("--help")} << 0
                << QStringLiteral("  --server <HOST[:PORT]/DATABASE>") << QString();
            QTest::newRow(qPrintable(QStringLiteral("%1 -h").arg(c)))
                << command << QStringList{QStringLiteral("-h")} << 0 << QStringLiteral("  --user <NAME>") << QString();
            // The expected line is built from the command's name, a blank and the version text, so
            // a new version needs no change here.
            QTest::newRow(qPrintable(QStringLiteral("%1 --version").arg(c)))
                << command << QStringList{QStringLiteral("--version")} << 0 << command + QLatin1Char(' ') + version
                << QString();
            QTest::newRow(qPrintable(QStringLiteral("%1 unknown option").arg(c)))
                << command << QStringList{QStringLiteral("--bogus")} << 2 << QString()
                << QStringLiteral("Unknown option 'bogus'.");
            QTest::newRow(qPrintable(QStringLiteral("%1 option without its value").arg(c)))
                << command << QStringList{QStringLiteral("--server")} << 2 << QString()
                << QStringLiteral("Missing value after '--server'.");
            // The value has a host, a port and a database, but 99999 is above 65535, the largest
            // port there is. The whole value is refused with the message for a wrong form.
            QTest::newRow(qPrintable(QStringLiteral("%1 server of a wrong form").arg(c)))
                << command << QStringList{QStringLiteral("--server"), QStringLiteral("dbhost:99999/city")} << 2
                << QString() << QStringLiteral("--server dbhost:99999/city: not of the form HOST[:PORT]/DATABASE.");
            QTest::newRow(qPrintable(QStringLiteral("%1 user without server").arg(c)))
                << command << QStringList{QStringLiteral("--user"), QStringLiteral("clerk1")} << 2 << QString()
                << QStringLiteral("--user goes with --server.");
            QTest::newRow(qPrintable(QStringLiteral("%1 two files").arg(c)))
                << command << QStringList{QStringLiteral("a.mdb"), QStringLiteral("b.mdb")} << 2 << QString()
                << (command == QLatin1String("cityinfo") ? QStringLiteral("one DATABASE at most, 2 given.")
                                                         : QStringLiteral("one PATH at most, 2 given."));
        }
        // "/" exists but is a folder, which alone would give "not a file." as in a row below. The
        // expected text is the one about the two together, so that conflict has to be found before
        // the path is looked at.
        QTest::newRow("cityinfo file and server")
            << QStringLiteral("cityinfo")
            << QStringList{QStringLiteral("/"), QStringLiteral("--server"), QStringLiteral("h/c")} << 2 << QString()
            << QStringLiteral("either a DATABASE file or --server, not both.");
        QTest::newRow("cityinfo no such file")
            << QStringLiteral("cityinfo") << QStringList{QStringLiteral("/no/such/城市.mdb")} << 2 << QString()
            << QStringLiteral("/no/such/城市.mdb: no such file.");
        QTest::newRow("cityinfo a folder") << QStringLiteral("cityinfo") << QStringList{QStringLiteral("/")} << 2
                                           << QString() << QStringLiteral("/: not a file.");
        // Qt's own options are Qt's: they are no wrong argument.
        QTest::newRow("cityinfo Qt's options") << QStringLiteral("cityinfo")
                                               << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                              QStringLiteral("-reverse"), QStringLiteral("--version")}
                                               << 0 << QStringLiteral("cityinfo ") + version << QString();
        QTest::newRow("initdb no path") << QStringLiteral("cityinfo-initdb") << QStringList{} << 2 << QString()
                                        << QStringLiteral("no PATH given.");
        QTest::newRow("initdb path and server")
            << QStringLiteral("cityinfo-initdb")
            << QStringList{QStringLiteral("x.mdb"), QStringLiteral("--server"), QStringLiteral("h/c")} << 2 << QString()
            << QStringLiteral("either PATH or --server, not both.");
    }
    // Checks one row. Status 0 demands an empty standard error, the other statuses an empty
    // standard output, so text on the wrong channel fails the row too.
    void answers()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r = run(command, arguments);
        QCOMPARE(r.status, status);
        if (status == 0) {
            const QStringList lines = r.out.split(QLatin1Char('\n'));
            // One line that begins with the expected text is enough, since the help has many
            // lines. An empty text would match every line, so a row with status 0 has to name one.
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(out); }),
                     qPrintable(r.out));
            QCOMPARE(r.err, QString());
        } else {
            QCOMPARE(r.out, QString());
            // The whole of standard error is compared, line end included. For --bogus it is
            // "cityinfo: Unknown option 'bogus'. Try 'cityinfo --help'." and a newline. Both
            // values go in with one arg() call, so a percent sign in the message could not be
            // taken for a place marker.
            QCOMPARE(r.err, QStringLiteral("%1: %2 Try '%1 --help'.\n").arg(command, err));
        }
    }

    // The help names the command's arguments and every option of its own.
    void helpNamesEverything_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("cityinfo") << QStringLiteral("cityinfo")
                                  << QStringList{QStringLiteral("Usage: "),  QStringLiteral("[DATABASE]"),
                                                 QStringLiteral("--help"),   QStringLiteral("--version"),
                                                 QStringLiteral("--server"), QStringLiteral("--user")};
        QTest::newRow("initdb") << QStringLiteral("cityinfo-initdb")
                                << QStringList{QStringLiteral("Usage: "),  QStringLiteral("PATH"),
                                               QStringLiteral("--help"),   QStringLiteral("--version"),
                                               QStringLiteral("--server"), QStringLiteral("--user")};
    }
    void helpNamesEverything()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, names);
        // A command that fails leaves the output empty, so the first name is then reported as
        // missing.
        const Run r = run(command, {QStringLiteral("--help")});
        for (const QString &name : names)
            QVERIFY2(r.out.contains(name), qPrintable(name + QStringLiteral(" not in:\n") + r.out));
    }

    // The tool still makes its file after the parser's checks, and refuses an
    // existing one with status 1.
    void initdbMakesAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("新 Data.mdb"));
        QCOMPARE(run(QStringLiteral("cityinfo-initdb"), {path}).status, 0);
        QVERIFY(QFileInfo(path).isFile());
        const Run again = run(QStringLiteral("cityinfo-initdb"), {path});
        QCOMPARE(again.status, 1);
        QVERIFY(again.err.startsWith(QStringLiteral("cityinfo-initdb: ") + path));
        // "--" ends the options: a file name may begin with a dash.
        QVERIFY(QDir::setCurrent(dir.path()));
        // The child inherits the working directory set above, so the relative name lands in the
        // temporary folder. The command itself is still found, because run() gives its full path.
        QCOMPARE(run(QStringLiteral("cityinfo-initdb"), {QStringLiteral("--"), QStringLiteral("-odd.mdb")}).status, 0);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("-odd.mdb"))));
    }
};

CITYINFO_TEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
