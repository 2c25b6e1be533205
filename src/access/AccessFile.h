#pragma once
// An Access-format file on disk (Jet 3, Jet 4, ACE), opened read-only: the
// catalogue and the table definitions through mdbtools' libmdb, the rows
// from the pages themselves (JetRows.h). Only the reader process
// (cityinfo-access-reader) links this: the library is not hardened against
// damaged files, and a fault in it must not take a caller down.

#include "access/AccessFormat.h"
#include "access/AccessReader.h"

#include <QString>
#include <memory>

namespace accessdb {

class AccessFile final : public Reader
{
public:
    ~AccessFile() override;

    // Opens `path` read-only; nullptr with `error` set when it is no Access
    // file, is encrypted, cannot be read whole, or is cut short.
    static std::unique_ptr<AccessFile> open(const QString &path, const OpenOptions &options, QString *error);

    Format format() const;
    bool passwordSet() const;

    QList<Table> tables() const override;
    bool readRows(const QString &table, const RowFn &row, QString *error) override;
    bool readRows(qsizetype table, const RowFn &row, QString *error);

private:
    struct Impl;
    explicit AccessFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace accessdb
