#pragma once
// The files an export writes: the name's extension chooses the format. A
// workbook (.xlsx) holds every table as a sheet; CSV (.csv) is one file per
// category beside the chosen name, named after it: 城市.csv gives
// 城市_酒店宾馆.csv, 城市_企业工厂.csv and so on (the all-items table is
// the workbook's alone).

#include "exchange/XlsxFile.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace exchange {

enum class ExportFormat { Xlsx, Csv };

// The format the name's extension names (letter case aside); nullopt for
// any other name.
std::optional<ExportFormat> exportFormatOf(const QString &path);

// The files an export to `path` writes, in the order it writes them.
QStringList exportFileNames(const QString &path, ExportFormat format);

// What the files hold.
struct ExportCounts
{
    qint64 records = 0;
    qint64 items = 0;
};

// Reads the tables (ExportTables) and writes them in the chosen format as
// they are read. Every file is replaced whole or not at all: the CSV files
// are all written aside and synced before the first is put in place, so a
// failure while writing leaves every old file. `progress` hears the rows
// of the category sheets; `error` names the file and the cause.
WriteResult exportTables(QSqlDatabase db, const QString &path, ExportFormat format, const Progress &progress,
                         ExportCounts *counts, QString *error);

} // namespace exchange
