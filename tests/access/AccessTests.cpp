/*
 * Supplies the Access tests with fixture paths, generated city files, a reader process and runs of
 * the import program. The generated files start from the standard city tables, which a test may
 * alter before they are encoded. Child programs run to their end, and their output is collected
 * only then.
 */
#include "AccessTests.h"

#include "CityMdb.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>

namespace accesstests {

QString fixture(const QString &name)
{
    return QStringLiteral(CITYINFO_ACCESS_FIXTURES "/") + name;
}

QByteArray sha256(const QString &path)
{
    return QCryptographicHash::hash(testsupport::readAll(path), QCryptographicHash::Sha256);
}

QStringList filesIn(const QString &folder)
{
    // System adds what QDir otherwise leaves out, such as broken links and sockets on Unix, so
    // leftovers of those kinds show up too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

QString writeCity(const QString &path, int perCategory, const std::function<void(QList<jetwriter::Table> &)> &edit)
{
    QList<jetwriter::Table> tables = citymdb::cityTables(perCategory);
    if (edit)
        edit(tables);
    // A failed write is only logged: the path comes back either way.
    QString error;
    if (!jetwriter::writeJet4(path, tables, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

std::unique_ptr<accessdb::ReaderProcess> openReader(const QString &path, const accessdb::OpenOptions &options,
                                                    QString *error, accessdb::Failure *failure,
                                                    const accessdb::ReaderLimits &limits)
{
    // Receives the failure kind for callers that passed no pointer of their own.
    accessdb::Failure ignored = accessdb::Failure::None;
    return accessdb::ReaderProcess::open(path, options, limits, failure ? failure : &ignored, error);
}

QString importProgram()
{
    return QStringLiteral(CITYINFO_IMPORT_TOOL);
}

Cli runImport(const QStringList &args, const std::function<void()> &inChild)
{
    QProcess p;
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start(importProgram(), args);
    p.waitForFinished(180000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace accesstests
