#pragma once
// Writing the export's tables as a spreadsheet workbook (.xlsx), one sheet
// per table, through libxlsxwriter. Text cells stay text (a phone number
// keeps its leading zero), numbers are numbers, and the header row is bold.

#include "exchange/ExportTables.h"

#include <QString>
#include <functional>

namespace exchange {

// Called after every few rows with the rows written so far; false stops the
// writing.
using Progress = std::function<bool(qint64 done)>;

enum class WriteResult { Written, Cancelled, Failed };

// Writes the workbook to `path` (a file of the caller's choosing that is
// replaced whole). A cell the format cannot hold (more than 32,767
// characters) or a sheet with more rows than a worksheet has fails the
// writing with the place named in `error`: the workbook is never cut short.
WriteResult writeXlsx(const QString &path, const QList<Sheet> &sheets, const Progress &progress, QString *error);

} // namespace exchange
