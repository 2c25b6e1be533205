/*
 * Builds and runs the SQL for the one-row georeference table and, on a server with PostGIS, for
 * the point column of tblMap. One helper runs lists of changes, another reads a yes or no. The
 * PostGIS questions are answered with no on the file, without a query. ensurePostgisLayer ties the
 * parts together and fills the column at the end. Nothing here begins or commits a transaction:
 * that is left to the caller.
 */
#include "GeoSchema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace db {

namespace {

// Stops at the first statement refused and leaves the earlier ones done, so a caller that wants
// all or nothing needs a transaction around it.
bool run(QSqlDatabase &db, const QStringList &statements, QString *error)
{
    QSqlQuery q(db);
    for (const QString &sql : statements) {
        if (!q.exec(sql)) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// Yes is a first column other than 0 in the first row; no row means no. On failure `yes` keeps its
// old value, so look at the return value first.
bool answer(const QSqlDatabase &db, const QString &sql, bool *yes, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        *error = q.lastError().text();
        return false;
    }
    *yes = q.next() && q.value(0).toInt() != 0;
    return true;
}

// Prefix H and type REAL give "H0 REAL NOT NULL" up to "H8 REAL NOT NULL", the matrix row by row.
QString coefficientColumns(const QString &prefix, const QString &type)
{
    QStringList c;
    for (int i = 0; i < 9; ++i)
        c << QStringLiteral("%1%2 %3 NOT NULL").arg(prefix).arg(i).arg(type);
    return c.join(QStringLiteral(", "));
}

} // namespace

QStringList georefTableStatements(const data::SqlDialect &d)
{
    // SQLite's REAL is a double already; the server's is four bytes.
    const QString real = d.isServer() ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    // The primary key and CHECK (Id = 1) together allow one row at most, so the trigger can read
    // it by its id.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS tblGeoref (Id INTEGER NOT NULL PRIMARY KEY CHECK (Id = 1), "
                           "Method TEXT NOT NULL, FitSrid INTEGER NOT NULL, DisplaySrid INTEGER NOT NULL, %1, %2, "
                           "OriginLeft %3 NOT NULL, OriginTop %3 NOT NULL, PictureWidth INTEGER, PictureHeight INTEGER, "
                           "Points TEXT)")
                .arg(coefficientColumns(QStringLiteral("H"), real), coefficientColumns(QStringLiteral("I"), real), real)};
}

bool hasGeorefTable(const QSqlDatabase &db, bool *has, QString *error)
{
    // to_regclass gives NULL for an unknown table instead of an error. The server folds the
    // unquoted name to lower case; SQLite keeps it as written.
    return answer(db,
                  dialectOf(db).isServer()
                      ? QStringLiteral("SELECT CASE WHEN to_regclass('tblgeoref') IS NULL THEN 0 ELSE 1 END")
                      : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tblGeoref'"),
                  has, error);
}

bool ensureGeorefTable(QSqlDatabase &db, QString *error)
{
    return run(db, georefTableStatements(dialectOf(db)), error);
}

bool hasPostgis(const QSqlDatabase &db, bool *has, QString *error)
{
    if (!dialectOf(db).isServer()) {
        *has = false;
        return true;
    }
    return answer(db, QStringLiteral("SELECT count(*) FROM pg_catalog.pg_extension WHERE extname = 'postgis'"), has,
                  error);
}

bool postgisAvailable(const QSqlDatabase &db, bool *available, QString *error)
{
    if (!dialectOf(db).isServer()) {
        *available = false;
        return true;
    }
    return answer(db, QStringLiteral("SELECT count(*) FROM pg_catalog.pg_available_extensions WHERE name = 'postgis'"),
                  available, error);
}

bool installPostgis(QSqlDatabase &db, QString *error)
{
    return run(db, {QStringLiteral("CREATE EXTENSION IF NOT EXISTS postgis")}, error);
}

QStringList postgisLayerStatements()
{
    // The map keeps twips; a point stands for the centre of an item's icon
    // (547.5 twips right of its corner, 180 down), and the picture's pixel
    // is 15 twips (see geo::Georeference).
    const QString srid = QString::number(kLayerSrid);
    // The function must exist before its trigger, and a plain CREATE TRIGGER fails on an existing
    // one, hence the DROP. Left/Top win unless an update changed the geometry alone, or an insert
    // brings a geometry without a full position. With OriginLeft 0, Left 952.5 is pixel x (952.5 +
    // 547.5) / 15 = 100, and back 100 * 15 - 547.5 = 952.5. With no georeference such a geometry
    // is refused; otherwise geom becomes NULL.
    return {
        QStringLiteral("ALTER TABLE tblMap ADD COLUMN IF NOT EXISTS geom geometry(Point, %1)").arg(srid),
        QStringLiteral("CREATE INDEX IF NOT EXISTS tblmap_geom_idx ON tblMap USING gist (geom)"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION tblMap_geom() RETURNS trigger LANGUAGE plpgsql AS $$ "
            "DECLARE g tblgeoref%ROWTYPE; p geometry; w DOUBLE PRECISION; x DOUBLE PRECISION; y DOUBLE PRECISION; "
            "BEGIN "
            "SELECT * INTO g FROM tblgeoref WHERE id = 1; "
            "IF NEW.geom IS NOT NULL AND ("
            "(TG_OP = 'UPDATE' AND NEW.geom IS DISTINCT FROM OLD.geom AND NEW.\"left\" IS NOT DISTINCT FROM OLD.\"left\" "
            "AND NEW.\"top\" IS NOT DISTINCT FROM OLD.\"top\") "
            "OR (TG_OP = 'INSERT' AND (NEW.\"left\" IS NULL OR NEW.\"top\" IS NULL))) THEN "
            // A geometry written by SQL: the item goes where it says.
            "IF g.id IS NULL THEN RAISE EXCEPTION 'the map has no georeference (地图没有配准): "
            "a geometry cannot be put on it'; END IF; "
            "IF ST_SRID(NEW.geom) = 0 THEN NEW.geom := ST_SetSRID(NEW.geom, %1); END IF; "
            "NEW.geom := ST_Transform(NEW.geom, %1); "
            "p := ST_Transform(NEW.geom, g.fitsrid); "
            "w := g.i6 * ST_X(p) + g.i7 * ST_Y(p) + g.i8; "
            "x := (g.i0 * ST_X(p) + g.i1 * ST_Y(p) + g.i2) / w; "
            "y := (g.i3 * ST_X(p) + g.i4 * ST_Y(p) + g.i5) / w; "
            "NEW.\"left\" := x * 15 + g.originleft - 547.5; "
            "NEW.\"top\" := y * 15 + g.origintop - 180; "
            "ELSIF g.id IS NOT NULL AND NEW.\"left\" IS NOT NULL AND NEW.\"top\" IS NOT NULL THEN "
            "x := (NEW.\"left\" + 547.5 - g.originleft) / 15; "
            "y := (NEW.\"top\" + 180 - g.origintop) / 15; "
            "w := g.h6 * x + g.h7 * y + g.h8; "
            "NEW.geom := ST_Transform(ST_SetSRID(ST_MakePoint((g.h0 * x + g.h1 * y + g.h2) / w, "
            "(g.h3 * x + g.h4 * y + g.h5) / w), g.fitsrid), %1); "
            "ELSE NEW.geom := NULL; "
            "END IF; RETURN NEW; END $$")
            .arg(srid),
        QStringLiteral("DROP TRIGGER IF EXISTS tblMap_geom ON tblMap"),
        QStringLiteral("CREATE TRIGGER tblMap_geom BEFORE INSERT OR UPDATE ON tblMap FOR EACH ROW "
                       "EXECUTE FUNCTION tblMap_geom()"),
    };
}

bool hasPostgisLayer(const QSqlDatabase &db, bool *has, QString *error)
{
    if (!dialectOf(db).isServer()) {
        *has = false;
        return true;
    }
    // The column alone stands for the whole layer: the index, function and trigger are not looked
    // for.
    return answer(db,
                  QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                                 "AND table_name = 'tblmap' AND column_name = 'geom'"),
                  has, error);
}

bool ensurePostgisLayer(QSqlDatabase &db, QString *error)
{
    bool postgis = false, layer = false;
    if (!hasPostgis(db, &postgis, error))
        return false;
    if (!postgis)
        return true;
    if (!hasPostgisLayer(db, &layer, error))
        return false;
    if (layer)
        return true;
    // tblGeoref comes first because the trigger function declares a variable of its row type. The
    // refresh comes last, so that rows already in tblMap pass through the new trigger.
    return ensureGeorefTable(db, error) && run(db, postgisLayerStatements(), error) &&
           refreshPostgisLayer(db, error);
}

bool refreshPostgisLayer(QSqlDatabase &db, QString *error)
{
    bool layer = false;
    if (!hasPostgisLayer(db, &layer, error))
        return false;
    // The NULL does not stay: the trigger finds no new geometry, works it out from Left/Top and
    // stores that instead. Rows without a position keep NULL.
    return !layer || run(db, {QStringLiteral("UPDATE tblMap SET geom = NULL")}, error);
}

} // namespace db
