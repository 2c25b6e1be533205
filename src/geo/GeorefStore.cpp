/*
 * Keeps the map's georeference as a single row of tblGeoref, with the control points as JSON in
 * one column. Writing replaces the row and then refreshes the PostGIS layer; clearing deletes the
 * row and refreshes likewise. Reading rebuilds the transform from the H columns and refuses a row
 * whose method is unknown or whose transform cannot be inverted. Functions here return false with
 * the reason in `error`, and a write that fails partway relies on the caller to roll back.
 */
#include "GeorefStore.h"

#include "db/GeoSchema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace geo {

// The short keys are the stored format that pointsOfJson reads: x and y are the pixel, e and n the
// world position. Renaming one would make points already stored read as 0.
QString pointsJson(const std::vector<ControlPoint> &points)
{
    QJsonArray a;
    for (const ControlPoint &p : points)
        a.append(QJsonObject{{QStringLiteral("x"), p.pixel.x()},
                             {QStringLiteral("y"), p.pixel.y()},
                             {QStringLiteral("e"), p.world.x()},
                             {QStringLiteral("n"), p.world.y()},
                             {QStringLiteral("on"), p.enabled}});
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

std::vector<ControlPoint> pointsOfJson(const QString &json)
{
    std::vector<ControlPoint> out;
    // Text that is not a JSON array gives an empty list and no error. Within an entry a missing
    // number reads as 0 and a missing "on" as enabled.
    for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        out.push_back({{o.value(QStringLiteral("x")).toDouble(), o.value(QStringLiteral("y")).toDouble()},
                       {o.value(QStringLiteral("e")).toDouble(), o.value(QStringLiteral("n")).toDouble()},
                       o.value(QStringLiteral("on")).toBool(true)});
    }
    return out;
}

namespace {

// Gives H0 to H8 for the prefix H. Reading and writing both build their column lists from it, in
// the order of the nine coefficients.
QStringList coefficientNames(QChar prefix)
{
    QStringList names;
    for (int i = 0; i < 9; ++i)
        names << prefix + QString::number(i);
    return names;
}

// Returns false in each case, so that a caller can report and leave in one statement.
bool failed(const QSqlQuery &q, QString *error)
{
    *error = q.lastError().text();
    return false;
}

} // namespace

bool readGeoreference(const QSqlDatabase &db, std::optional<Georeference> *out, QString *error)
{
    // Emptied first and filled only at the very end, so a failure or a missing row leaves nullopt
    // and not an earlier value.
    out->reset();
    bool has = false;
    if (!db::hasGeorefTable(db, &has, error))
        return false;
    if (!has)
        return true;
    QSqlQuery q(db);
    // Has to be set before exec to take effect; one pass over the single row is enough.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Method, FitSrid, DisplaySrid, %1, OriginLeft, OriginTop, PictureWidth, "
                               "PictureHeight, Points FROM tblGeoref WHERE Id = 1")
                    .arg(coefficientNames(QLatin1Char('H')).join(QStringLiteral(", ")))))
        return failed(q, error);
    // next() is false both for no row and for a failed fetch. Only the error tells them apart: no
    // row is a success without a georeference.
    if (!q.next())
        return q.lastError().isValid() ? failed(q, error) : true;
    const auto method = methodOfKey(q.value(0).toString());
    std::array<double, 9> h{};
    // Columns are read by position: 0 to 2 are the method and the two systems, 3 to 11 the
    // coefficients, 12 to 15 origin and size, 16 the points. A column added to the SELECT shifts
    // the numbers after it.
    for (int i = 0; i < 9; ++i)
        h[size_t(i)] = q.value(3 + i).toDouble();
    Georeference g;
    // Affine only fills the field for now; an unknown method is refused below, before g reaches
    // the caller.
    g.method = method.value_or(Method::Affine);
    g.fitEpsg = q.value(1).toInt();
    g.displayEpsg = q.value(2).toInt();
    g.toWorld = Homography(h);
    g.originTwips = QPointF(q.value(12).toDouble(), q.value(13).toDouble());
    g.pictureSize = QSize(q.value(14).toInt(), q.value(15).toInt());
    g.points = pointsOfJson(q.value(16).toString());
    if (!method || !g.toWorld.inverted()) {
        *error = QStringLiteral("tblGeoref 中的配准无法使用 (变换方法“%1”)").arg(q.value(0).toString());
        return false;
    }
    *out = std::move(g);
    return true;
}

bool writeGeoreference(QSqlDatabase &db, const Georeference &g, QString *error)
{
    // Checked before the database is touched, so a transform without an inverse leaves the old row
    // in place.
    const auto inverse = g.toWorld.inverted();
    if (!inverse) {
        *error = QStringLiteral("配准的变换不可逆");
        return false;
    }
    if (!db::ensureGeorefTable(db, error) || !db::ensurePostgisLayer(db, error))
        return false;
    QSqlQuery q(db);
    // Delete and insert together keep the table at one row, the one with Id 1 that
    // readGeoreference selects. If the insert fails, the old row comes back only through the
    // caller's rollback.
    if (!q.exec(QStringLiteral("DELETE FROM tblGeoref")))
        return failed(q, error);
    const QStringList columns = QStringList{QStringLiteral("Id"), QStringLiteral("Method"), QStringLiteral("FitSrid"),
                                            QStringLiteral("DisplaySrid")} +
                                coefficientNames(QLatin1Char('H')) + coefficientNames(QLatin1Char('I')) +
                                QStringList{QStringLiteral("OriginLeft"), QStringLiteral("OriginTop"),
                                            QStringLiteral("PictureWidth"), QStringLiteral("PictureHeight"),
                                            QStringLiteral("Points")};
    QStringList marks;
    // One mark for each column: 4 + 9 + 9 + 5 makes 27.
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    if (!q.prepare(QStringLiteral("INSERT INTO tblGeoref (%1) VALUES (%2)")
                       .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))))
        return failed(q, error);
    // The marks have no names, so the values must be bound in the order of `columns`. A new column
    // needs its value at the same place here.
    q.addBindValue(1);
    q.addBindValue(methodKey(g.method));
    q.addBindValue(g.fitEpsg);
    q.addBindValue(g.displayEpsg);
    for (double v : g.toWorld.coefficients())
        q.addBindValue(v);
    // The inverse is stored beside the forward transform; readGeoreference works it out again from
    // the H columns and does not read these.
    for (double v : inverse->coefficients())
        q.addBindValue(v);
    q.addBindValue(g.originTwips.x());
    q.addBindValue(g.originTwips.y());
    q.addBindValue(g.pictureSize.width());
    q.addBindValue(g.pictureSize.height());
    q.addBindValue(pointsJson(g.points));
    if (!q.exec())
        return failed(q, error);
    // Runs last, when the new row is already in the table.
    return db::refreshPostgisLayer(db, error);
}

bool clearGeoreference(QSqlDatabase &db, QString *error)
{
    bool has = false;
    if (!db::hasGeorefTable(db, &has, error))
        return false;
    // Without the table there is nothing to delete, and the DELETE below would fail.
    if (!has)
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DELETE FROM tblGeoref")))
        return failed(q, error);
    return db::refreshPostgisLayer(db, error);
}

} // namespace geo
