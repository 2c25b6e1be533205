#pragma once
// The three commands of this folder, each one function that a menu action
// calls with its window and the program's database. What they read and
// write runs on the database's thread; the window answers meanwhile.
//
// Messages are Chinese and go through the prompt seam; a failure is
// reported with platform::reportFailure, owned by `owner`.

#include "exchange/RecordSearchWindow.h"

#include <QStringList>
#include <functional>

class QWidget;

namespace db {
class Database;
}
namespace map {
class MapModel;
}

namespace exchange {

// "导出…": asks for a file name; its extension chooses a workbook (.xlsx) or
// CSV files (.csv, one per category beside the name). Shows progress for a
// large export and can be cancelled; a message names the files written.
// `done` runs once the export is over, however it ended.
void runExport(QWidget *owner, db::Database *database, std::function<void()> done = {});

// "导入…": asks for a CSV file, shows the preview, and writes only when the
// clerk confirms there, in one transaction. The map shows the items it
// placed once they are written.
void runImport(QWidget *owner, map::MapModel *model);
// The same for a file the clerk has already chosen (dropped on the window).
void importFile(QWidget *owner, map::MapModel *model, const QString &path);

// "查找记录…": shows the record search (one window at a time, not modal).
// A double-click on a result calls `blink` for every item of the record's
// category that carries the record's name.
void showRecordSearch(QWidget *owner, db::Database *database, BlinkItem blink);

} // namespace exchange
