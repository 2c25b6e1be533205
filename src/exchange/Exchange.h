#pragma once
// The three commands of this folder, each one function that a menu action
// calls with its window and the program's connection
// (CurrentDb()->connection()).
//
// Messages are Chinese and go through the prompt seam; a failure is
// reported with platform::reportFailure, owned by `owner`.

#include "exchange/RecordSearchWindow.h"

#include <QSqlDatabase>
#include <QStringList>

class QWidget;

namespace exchange {

// "导出…": asks for a file name; its extension chooses a workbook (.xlsx) or
// CSV files (.csv, one per category beside the name). Shows progress for a
// large export and can be cancelled; a message names the files written.
void runExport(QWidget *owner, QSqlDatabase db);

// "导入…": asks for a CSV file, shows the preview, and writes only when the
// clerk confirms there, in one transaction. Returns the CtlNames of the
// items it placed (empty when nothing was written): the map reloads then.
QStringList runImport(QWidget *owner, QSqlDatabase db);
// The same for a file the clerk has already chosen (dropped on the window).
QStringList importFile(QWidget *owner, QSqlDatabase db, const QString &path);

// "查找记录…": shows the record search (one window at a time, not modal).
// A double-click on a result calls `blink` for every item of the record's
// category that carries the record's name.
void showRecordSearch(QWidget *owner, QSqlDatabase db, BlinkItem blink);

} // namespace exchange
