#pragma once
// The files an export writes: the name's extension chooses the format. A
// workbook (.xlsx) holds every table as a sheet; CSV (.csv) is one file per
// category beside the chosen name, named after it: 城市.csv gives
// 城市_酒店宾馆.csv, 城市_企业工厂.csv and so on (the all-items table is
// the workbook's alone).

#include "exchange/XlsxFile.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace exchange {

enum class ExportFormat { Xlsx, Csv };

// The format the name's extension names (letter case aside); nullopt for
// any other name.
std::optional<ExportFormat> exportFormatOf(const QString &path);

// The files an export to `path` writes, in the order it writes them.
QStringList exportFileNames(const QString &path, ExportFormat format, const QList<Sheet> &sheets);

// Writes the sheets in the chosen format. Every file is replaced whole or
// not at all; the CSV files are all written aside first and put in place
// together at the end, so a failure while writing leaves every old file.
WriteResult writeExport(const QString &path, ExportFormat format, const QList<Sheet> &sheets,
                        const Progress &progress, QString *error);

} // namespace exchange
