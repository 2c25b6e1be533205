#pragma once
// Control points from files a georeferencer brings: a world file beside
// the picture (.jgw, .pgw, .tfw, .wld, with a .prj naming its system when
// there is one), a GeoTIFF's own georeference (read by cityinfo-gisread,
// in a process of its own), or a points file in QGIS's .points format.
// A world file and a GeoTIFF give the picture's four corners and centre.

#include "geo/Transform.h"

#include <QSize>
#include <QString>
#include <optional>
#include <vector>

namespace geo {

struct PointSet
{
    std::vector<ControlPoint> points; // world coordinates in `epsg`
    int epsg = 0;                     // 0: the file does not say
    std::optional<Method> method;     // what the file implies (affine for a world file)
};

// The world file of a picture: beside it, named after it (the picture's
// extension with its middle letter dropped and "w" added, or .wld).
QString worldFileOf(const QString &picturePath);
// Reads one; the picture's size gives the corners. Nullopt with why.
std::optional<PointSet> readWorldFile(const QString &path, const QSize &pictureSize, QString *why);
// A GeoTIFF's own georeference; nullopt (why empty) when it has none.
std::optional<PointSet> readGeoTiff(const QString &path, QString *why);
// QGIS's .points: "mapX,mapY,sourceX,sourceY,enable,..." under an optional
// "#CRS: ..." line; sourceY counts upwards (rows are negative).
std::optional<PointSet> readPointsFile(const QString &path, QString *why);
// A system written as WKT or PROJ text (a .prj, a .points header), as an
// EPSG code; 0 when none matches.
int epsgOfDefinition(const QString &definition);

} // namespace geo
