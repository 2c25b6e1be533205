#pragma once
// The map's items written for a desktop GIS, a GPS or a web map, through
// OGR: GeoPackage (.gpkg: a point layer per category with its records'
// fields and one of every item, in the display system, CGCS2000 or WGS 84,
// written in one transaction), GeoJSON (.geojson: RFC 7946, WGS 84, one
// FeatureCollection with a `category` property), KML (.kml: a folder per
// category with the category's icon as the style, the icons in a folder
// NAME_icons beside it), Shapefile (.shp: one per category beside the
// name, NAME_酒店宾馆.shp ..., UTF-8 said by a .cpg, field names cut to
// the format's 10 bytes by shapefileFieldNames) and GPX (.gpx: waypoints).
//
// Every file is written into a folder beside the target first and put in
// place only when all of them are complete.

#include "geo/Georeference.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace geo {

enum class GisFormat { GeoPackage, GeoJson, Kml, Shapefile, Gpx };

// The format a file name's extension names (letter case aside).
std::optional<GisFormat> gisFormatOf(const QString &path);

struct GisFeature
{
    QPointF twips;      // the place on the map (the icon's centre)
    QVariantList values; // one per field; null: no value
};

struct GisLayer
{
    QString name;        // the category's caption, or the layer of every item
    QString categoryKey; // usrHotel ...; empty for the layer of every item
    QStringList fields;
    QList<bool> integer; // per field: a whole number (编号)
    int nameField = -1;  // the field that names the feature (KML's and GPX's name)
    std::vector<GisFeature> features;
    QImage icon;         // the category's, for KML
};

struct GisWriteResult
{
    bool ok = false;
    bool cancelled = false;
    QString error;
    QStringList files; // what was put in place
    qint64 features = 0;
};

// `progress` gets the features written so far; false cancels (nothing is
// put in place then).
GisWriteResult writeGis(const QString &path, GisFormat format, const std::vector<GisLayer> &layers,
                        const GeoFrame &frame, const std::function<bool(qint64)> &progress = {});

// The files an export to `path` makes, in the order it writes them.
QStringList gisFileNames(const QString &path, GisFormat format, const std::vector<GisLayer> &layers);

// A shapefile's field names: each name cut to whole UTF-8 characters of at
// most 10 bytes (three Chinese characters); a cut name that an earlier one
// has already is cut further and numbered (人口分布, 人口分类: 人口分, 人口分1).
QStringList shapefileFieldNames(const QStringList &names);

} // namespace geo
