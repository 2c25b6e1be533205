#pragma once
// The writers of an export's files: they take the rows as they are read
// (ExportTables) and put their files in place whole or not at all.
//
// The workbook (.xlsx) holds every table as a sheet, through libxlsxwriter.
// Text cells stay text (a phone number keeps its leading zero), numbers
// are numbers, and the header row is bold. A character XML cannot carry
// (a control character, a CR, U+FFFE, an unpaired surrogate) is written as
// the format's escape _xHHHH_, as spreadsheet programs write it, so every
// text reads back as it was stored.

#include "exchange/ExportTables.h"

#include <QString>
#include <functional>
#include <memory>

namespace exchange {

// Called after every few rows with the rows written so far; false stops the
// writing.
using Progress = std::function<bool(qint64 done)>;

enum class WriteResult { Written, Cancelled, Failed };

class ExportWriter
{
public:
    virtual ~ExportWriter() = default; // whatever was not committed is discarded
    virtual bool wantsAllItems() const = 0;
    // Ready to take rows; false with `error` set when the files cannot be made.
    virtual bool open(QString *error) = 0;
    // One row of sheets[sheet]; false with `error` set when it cannot be
    // written (a cell the format cannot hold, a full disk ...).
    virtual bool row(int sheet, const QVariantList &cells, QString *error) = 0;
    // Puts every file in place, whole; false leaves every previous file.
    virtual bool commit(QString *error) = 0;
};

// The workbook at `path` with the sheets in order. A cell the format
// cannot hold (more than 32,767 characters) or a sheet with more rows than
// a worksheet has fails the writing with the place named: the workbook is
// never cut short.
std::unique_ptr<ExportWriter> xlsxWriter(const QString &path, const QList<Sheet> &sheets);

// A text as a workbook cell writes it: its own _xHHHH_ sequences kept
// literal, and every character XML cannot carry as such an escape.
QString xlsxText(const QString &text);

} // namespace exchange
