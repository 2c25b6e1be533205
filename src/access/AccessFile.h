#pragma once
// An Access-format file on disk (Jet 3, Jet 4, ACE), read through mdbtools'
// libmdb, opened read-only. Nothing outside this file's implementation sees
// the library.

#include "access/AccessFormat.h"
#include "access/AccessReader.h"

#include <QString>
#include <memory>

namespace accessdb {

struct OpenOptions
{
    // Jet 3 files store text in the code page of the system that wrote them;
    // Jet 4 and ACE text is Unicode and ignores this.
    QString codePage = QString::fromLatin1(kDefaultCodePage);
};

class AccessFile final : public Reader
{
public:
    ~AccessFile() override;

    // Opens `path` read-only; nullptr with `error` set when it is no Access
    // file, cannot be read whole, or is cut short.
    static std::unique_ptr<AccessFile> open(const QString &path, const OpenOptions &options, QString *error);

    Format format() const;
    bool passwordSet() const;

    QList<Table> tables() const override;
    bool readRows(const QString &table, const std::function<bool(const Row &)> &row, QString *error) override;

private:
    struct Impl;
    explicit AccessFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace accessdb
