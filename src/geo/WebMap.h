#pragma once
// 发布网页…: a folder that opens offline in any browser. index.html, the
// map picture (map.jpg, or tiles/{z}/{x}/{y}.jpg when the picture is larger
// than kTileAbove pixels on a side, so that a phone can show it),
// data.geojson (RFC 7946: WGS 84 longitude/latitude on a georeferenced
// map, no geometry otherwise; the picture pixel of every item in px, py)
// and data.js (the same, for a page opened from a file, which may not read
// a file beside it), the category icons, and Leaflet with its marker-
// cluster plug-in copied from the system's packages with their licences.
// The page shows the picture in its pixels, so it needs no georeference.
//
// The folder is written beside the target and put in its place when
// complete; an older one of that name goes only then.

#include "geo/Georeference.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <vector>

namespace geo {

inline constexpr int kTileAbove = 4096;
inline constexpr int kTileSize = 256;

struct WebMapItem
{
    QString ctlName;
    QString categoryKey;
    QString name;
    QPointF twips; // the icon's centre on the map
    QList<QPair<QString, QString>> fields; // the record's, as the popup lists them
};

struct WebMapCategory
{
    QString key;
    QString caption;
    QImage icon;
};

struct WebMapInput
{
    QString title;
    QImage picture;
    QPointF originTwips; // where the picture's corner lies on the map
    QList<WebMapCategory> categories;
    std::vector<WebMapItem> items;
    const GeoFrame *frame = nullptr; // the map's georeference, if it has one
    // Where Leaflet and the plug-in are (Debian's libjs-leaflet,
    // libjs-leaflet.markercluster) and their licences.
    QString leafletFolder = QStringLiteral("/usr/share/javascript/leaflet");
    QStringList licences = {QStringLiteral("/usr/share/doc/libjs-leaflet/copyright"),
                            QStringLiteral("/usr/share/doc/libjs-leaflet.markercluster/copyright")};
};

struct WebMapResult
{
    bool ok = false;
    QString error;
    QString index; // index.html in its place
};

WebMapResult writeWebMap(const QString &folder, const WebMapInput &input);

// The zoom of the picture's own pixels: at zoom 0 it fits a 256 px tile.
int nativeZoomOf(const QSize &picture);

} // namespace geo
