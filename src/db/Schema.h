#pragma once
// The tables of the city database: tblMap, one row per map item, and the ten
// category tables named like their captions, with columns in the order the
// record windows select them.

#include "data/Catalogue.h"
#include "data/ServerAddress.h"
#include "data/SqlDialect.h"

#include <QSqlDatabase>
#include <QStringList>
#include <functional>

namespace db {

// Makes a new city database at `path`: claims the name (an existing file is
// refused and never opened), creates the eleven tables (and tblGeoref, see
// GeoSchema.h) and runs `fill` on
// the open connection, all in one transaction. When anything fails the file
// is removed again and `error` says why. `fill` may be empty.
using FillCityDatabase = std::function<bool(QSqlDatabase &db, QString *error)>;
bool createCityDatabase(const QString &path, const FillCityDatabase &fill, QString *error);

// Makes the eleven tables on the office's database server, in the
// database of `address`; the database is created first when the server has
// none of that name (through its maintenance database, postgres). A
// database that holds any of the tables already is refused and left as it
// is. The tables are made in one transaction: all of them, or none.
// `postgis`: the PostGIS extension and layer (GeoSchema.h) are made too, or
// nothing; without it the layer is made when the new database has PostGIS
// already (from its template).
bool createServerCityDatabase(const data::ServerAddress &address, const QString &user, QString *error,
                              bool postgis = false);

// The rights the program needs on the city database of `address`, given
// by `user`, who owns its tables: an editor may read and write every table
// of the program (tblMapLive and its sequence included) and make the
// copies kept before a reset, an import or a restore (CREATE on the
// database: a schema per copy); a viewer may read them. The logins must
// exist on the server. Made with the extras when the database lacks them,
// all in one transaction: every right, or none.
bool grantServerRights(const data::ServerAddress &address, const QString &user, const QStringList &editors,
                       const QStringList &viewers, QString *error);
// Whether the database of `address` holds the eleven tables already.
bool serverHasCityTables(const data::ServerAddress &address, const QString &user, bool *has, QString *error);

// What several clerks working on one database need besides the eleven
// tables (SqlDialect::mapExtrasStatements). A database without them works:
// they are made with its first write of the map (the program does it), or
// from the start by cityinfo-initdb and the converter. `has` tells whether
// they are there; false with the reason when the database cannot be read.
bool hasMapExtras(const QSqlDatabase &db, bool *has, QString *error);
// Makes them when they are missing, in the caller's transaction.
bool ensureMapExtras(QSqlDatabase &db, QString *error);
// The same, with the driver's error of a refusal.
bool makeMapExtras(QSqlDatabase &db, QSqlError *error);

// The tables of requiredTables() that `db` lacks. Only reads the schema.
// Fails (false, with the driver's reason) when the file is no database.
bool findMissingTables(const QSqlDatabase &db, QStringList *missing, QString *error);

} // namespace db
