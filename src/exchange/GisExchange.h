#pragma once
// 导出… and 导入… for GIS files, chosen by the file name's extension: the
// items with their records as points on the earth (GeoPackage, GeoJSON,
// KML, Shapefile, GPX; see geo/GisWriter.h), and back: each point feature
// of such a file becomes an item where it lies on the picture, its fields
// matched to the category's record fields by name. Both need the map's
// georeference; without one they are refused with a message that points
// to 地图配准….

#include "exchange/ExportTables.h"
#include "exchange/ImportPlan.h"
#include "geo/GisWriter.h"
#include "geo/WebMap.h"

#include <QSqlDatabase>
#include <QStringList>
#include <memory>
#include <vector>

class QWidget;

namespace db {
class Database;
}

namespace exchange {

// The layers a GIS export writes: one per category, its placed items with
// their records' fields (and CtlName), then one of every item.
std::vector<geo::GisLayer> gisLayersOf(const QList<Sheet> &sheets);

// Writes the export to `path` in `format` (asked and reported to `owner`);
// what it reads and writes runs on the database's thread.
// `over` is held until the export is over.
void runGisExport(QWidget *owner, db::Database *database, const QString &path, geo::GisFormat format,
                  std::shared_ptr<void> over = {});

// The plan of importing a GIS file: its features read by cityinfo-gisread
// (a process of its own), then planned as the CSV import plans its rows,
// a feature for a line (第N行 is the N-th feature of the file).
bool planGisImport(const QString &path, const QSqlDatabase &db, const geo::GeoFrame &frame, ImportPlan *plan,
                   QString *error);

// 发布网页…: the map as a web page in a folder (geo/WebMap.h): the picture
// as the map shows it, its corner at `originTwips`, every item with its
// record. Asks for the folder and reports to `owner`.
void runPublishWebMap(QWidget *owner, db::Database *database, const QImage &picture, const QPointF &originTwips,
                      const QString &title);
// The items of the export's tables as the web map shows them.
std::vector<geo::WebMapItem> webMapItemsOf(const QList<Sheet> &sheets);

// Whether the name's extension is one of the GIS formats the import reads.
bool isGisFile(const QString &path);

} // namespace exchange
