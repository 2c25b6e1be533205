#pragma once
// What the Access tests share: the fixtures, city files made by the test
// writer, cityinfo-import run as a user runs it, and a folder's contents.

#include "JetWriter.h"

#include "access/AccessFormat.h"
#include "access/ReaderProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace accesstests {

// A file of the test tree's fixtures (tests/access/fixtures).
QString fixture(const QString &name);
QByteArray sha256(const QString &path);
// Every file and folder in `folder`, hidden ones too, by name.
QStringList filesIn(const QString &folder);

// A city database in the Access format (Jet 4), `perCategory` items a
// category; `edit` changes the tables before they are written.
QString writeCity(const QString &path, int perCategory,
                  const std::function<void(QList<jetwriter::Table> &)> &edit = {});

// The reader process on a file, as the converter runs it.
std::unique_ptr<accessdb::ReaderProcess> openReader(const QString &path, const accessdb::OpenOptions &options,
                                                    QString *error, accessdb::Failure *failure = nullptr,
                                                    const accessdb::ReaderLimits &limits = {});

// cityinfo-import as a user runs it; `inChild` runs in the child before it starts.
struct Cli
{
    int status = -1; // -1: ended by a signal
    QString out;
    QString err;
};
Cli runImport(const QStringList &args, const std::function<void()> &inChild = {});
QString importProgram();

} // namespace accesstests
