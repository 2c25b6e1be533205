#pragma once
// The tables of the map's place on the earth. tblGeoref holds the map's
// georeference, one row (Id 1): the transformation from the map picture's
// pixels to a projected system as a homography (H0..H8) and its inverse
// (I0..I8), the systems' EPSG codes, where the picture's corner lies on the
// map (OriginLeft, OriginTop, twips), the picture's size, and the control
// points (JSON). Every clerk's program reads it. A database made before it
// existed opens as it is; the table is made with the first write of a
// georeference, in that write's transaction.
//
// On a server with PostGIS, tblMap also has a point column `geom` (SRID
// 4490, CGCS2000 longitude/latitude), kept by a trigger from Left/Top and
// the georeference, and turning a geometry written by SQL (a desktop GIS's
// edit) back into Left/Top. The trigger on tblMap that announces changes
// (data::SqlDialect::mapExtrasStatements) then tells every clerk's map.

#include "data/SqlDialect.h"
#include "db/Connection.h"

#include <QSqlDatabase>
#include <QStringList>

namespace db {

inline constexpr const char *kGeorefTable = "tblGeoref";
// The SRID of tblMap.geom on the server.
inline constexpr int kLayerSrid = 4490;

// CREATE TABLE IF NOT EXISTS tblGeoref ...
QStringList georefTableStatements(const data::SqlDialect &d);
// Makes tblGeoref when it is missing, in the caller's transaction.
bool ensureGeorefTable(QSqlDatabase &db, QString *error);
// Whether the database has tblGeoref (only reads).
bool hasGeorefTable(const QSqlDatabase &db, bool *has, QString *error);

// -- The PostGIS layer (server only) --

// Whether the PostGIS extension is installed in the server's database.
bool hasPostgis(const QSqlDatabase &db, bool *has, QString *error);
// Whether the server offers it to be installed.
bool postgisAvailable(const QSqlDatabase &db, bool *available, QString *error);
// CREATE EXTENSION IF NOT EXISTS postgis: needs a login that may.
bool installPostgis(QSqlDatabase &db, QString *error);
// The column, its index, the function and the trigger; each statement may
// run again on a database that has them.
QStringList postgisLayerStatements();
// Whether tblMap has the column.
bool hasPostgisLayer(const QSqlDatabase &db, bool *has, QString *error);
// Makes the layer (and tblGeoref) when PostGIS is installed and the layer
// is missing, in the caller's transaction; nothing on the file or without
// PostGIS.
bool ensurePostgisLayer(QSqlDatabase &db, QString *error);
// Every geometry worked out again from Left/Top and the georeference as it
// is now (after it changed); nothing where there is no layer.
bool refreshPostgisLayer(QSqlDatabase &db, QString *error);

} // namespace db
