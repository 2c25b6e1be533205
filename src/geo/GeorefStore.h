#pragma once
// The map's georeference in the database (tblGeoref, see db/GeoSchema.h).
// Reads need nothing of the database but tblGeoref, which a database made
// before it lacks: it reads as no georeference. Writes run in the caller's
// transaction (a map write, map::MapStore::write) and make the table when
// it is missing; on a server with PostGIS they keep tblMap's points in step.

#include "geo/Georeference.h"

#include <QSqlDatabase>
#include <optional>

namespace geo {

// False with the reason when the database could not be read; `out` is
// nullopt when the map has no georeference.
bool readGeoreference(const QSqlDatabase &db, std::optional<Georeference> *out, QString *error);
bool writeGeoreference(QSqlDatabase &db, const Georeference &g, QString *error);
// 清除配准: the map has no georeference any more.
bool clearGeoreference(QSqlDatabase &db, QString *error);

// The control points as the table keeps them, and back.
QString pointsJson(const std::vector<ControlPoint> &points);
std::vector<ControlPoint> pointsOfJson(const QString &json);

} // namespace geo
