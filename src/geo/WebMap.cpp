/*
 * Builds the published folder in a temporary directory and swaps it into place by renaming.
 * writeWebMap owns the swap; writeInto fills the directory with the picture, the data, the page,
 * the icons and the Leaflet files, stopping at the first failure. The zoom from nativeZoomOf
 * serves both the tile pyramid and the data the page receives, so the two have to agree. Helpers
 * report failure by returning false with a message in *error, which must not be null.
 */
#include "WebMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace geo {

// The smallest zoom whose square of 256 times 2 to the z covers the longer side. For 5000 pixels,
// 4096 at zoom 4 is too small and 8192 at zoom 5 is enough, so 5; up to 256 pixels it is 0.
int nativeZoomOf(const QSize &picture)
{
    const int side = std::max(picture.width(), picture.height());
    int z = 0;
    while ((kTileSize << z) < side)
        ++z;
    return z;
}

namespace {

// QSaveFile writes to a temporary file and gives it the final name in commit, so a failed write
// leaves no half-written file under that name.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), f.errorString());
        return false;
    }
    return true;
}

// The message for an unreadable source names the packages that supply these files, since a missing
// package is the likely cause.
bool copyFile(const QString &from, const QString &to, QString *error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2 (libjs-leaflet, libjs-leaflet.markercluster)").arg(from, in.errorString());
        return false;
    }
    return writeFile(to, in.readAll(), error);
}

bool saveImage(const QImage &image, const QString &path, QString *error)
{
    // JPEG has no alpha channel, so a picture that has one is converted first. The format is given
    // explicitly and does not depend on the path's suffix.
    QImageWriter w(path, "jpg");
    w.setQuality(88);
    if (!w.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), w.errorString());
        return false;
    }
    return true;
}

// The picture in tiles of 256 pixels at every zoom from its own pixels
// (nativeZoom) down to the zoom where it fits one tile.
bool writeTiles(const QImage &picture, const QString &folder, int native, QString *error)
{
    // Four bytes a pixel in a known layout: the row copies into the tiles below depend on it.
    QImage level = picture.convertToFormat(QImage::Format_RGB32);
    for (int z = native; z >= 0; --z) {
        for (int x = 0; x * kTileSize < level.width(); ++x) {
            const QString column = QStringLiteral("%1/tiles/%2/%3").arg(folder).arg(z).arg(x);
            if (!QDir().mkpath(column)) {
                *error = QStringLiteral("%1: 文件夹建不成").arg(QDir::toNativeSeparators(column));
                return false;
            }
            for (int y = 0; y * kTileSize < level.height(); ++y) {
                // Every tile is a full 256 by 256, with grey where the picture ends. At 5000
                // pixels wide, column 19 starts at 4864 and holds 136 pixels of picture.
                QImage tile(kTileSize, kTileSize, QImage::Format_RGB32);
                tile.fill(QColor(0xdd, 0xdd, 0xdd));
                const QImage part = level.copy(x * kTileSize, y * kTileSize, kTileSize, kTileSize);
                // Only the rows and columns inside the picture are copied; what copy returns
                // beyond the edge would otherwise cover the grey.
                for (int row = 0; row < std::min(kTileSize, level.height() - y * kTileSize); ++row)
                    std::memcpy(tile.scanLine(row), part.constScanLine(row),
                                size_t(std::min(kTileSize, level.width() - x * kTileSize)) * 4);
                if (!saveImage(tile, QStringLiteral("%1/%2.jpg").arg(column).arg(y), error))
                    return false;
            }
        }
        // Halves are rounded up, so no edge pixel is dropped and no side reaches zero: 5000, 2500,
        // 1250, 625, 313, 157. Zoom 0 thus fits one tile. Each level is made from the one before,
        // so the loop has to run downwards.
        if (z > 0)
            level = level.scaled((level.width() + 1) / 2, (level.height() + 1) / 2, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    }
    return true;
}

// Read from the Qt resources built into the program, so the page's own files need no installed
// copy.
QByteArray resource(const QString &name)
{
    QFile f(QStringLiteral(":/webmap/") + name);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QJsonObject dataOf(const WebMapInput &in, int native, bool tiled)
{
    QJsonArray features;
    for (const WebMapItem &item : in.items) {
        // Twips are measured on the map; taking off the picture's corner first makes (0, 0) the
        // picture's top-left. Two decimals are kept below.
        const QPointF pixel = (item.twips - in.originTwips) / kTwipsPerPixel;
        // Pairs in an array, not an object, keep the fields in their given order and allow a name
        // to occur twice.
        QJsonArray fields;
        for (const auto &[name, value] : item.fields)
            fields.append(QJsonArray{name, value});
        QJsonObject properties{{QStringLiteral("name"), item.name},
                               {QStringLiteral("categoryKey"), item.categoryKey},
                               {QStringLiteral("ctlName"), item.ctlName},
                               {QStringLiteral("px"), std::round(pixel.x() * 100) / 100},
                               {QStringLiteral("py"), std::round(pixel.y() * 100) / 100},
                               {QStringLiteral("fields"), fields}};
        // An item whose key matches no category simply goes without a caption.
        for (const WebMapCategory &c : in.categories)
            if (c.key == item.categoryKey)
                properties.insert(QStringLiteral("category"), c.caption);
        // It also stays null when the frame yields no position for this item; the feature is still
        // written, with its pixel. Eight decimals of a degree are about a millimetre on the
        // ground.
        QJsonValue geometry; // null without a georeference
        if (in.frame)
            if (const auto ll = in.frame->lonLatOfTwipsIn(item.twips, kWgs84))
                geometry = QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                                       {QStringLiteral("coordinates"),
                                        QJsonArray{std::round(ll->x() * 1e8) / 1e8, std::round(ll->y() * 1e8) / 1e8}}};
        features.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                                    {QStringLiteral("geometry"), geometry},
                                    {QStringLiteral("properties"), properties}});
    }
    QJsonArray categories;
    for (const WebMapCategory &c : in.categories)
        categories.append(QJsonObject{{QStringLiteral("key"), c.key}, {QStringLiteral("caption"), c.caption}});
    // The file entry says map.jpg even for a tiled picture, for which that file is not written;
    // the tiled flag tells which of the two exists.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                       {QStringLiteral("features"), features},
                       {QStringLiteral("categories"), categories},
                       {QStringLiteral("picture"),
                        QJsonObject{{QStringLiteral("width"), in.picture.width()},
                                    {QStringLiteral("height"), in.picture.height()},
                                    {QStringLiteral("nativeZoom"), native},
                                    {QStringLiteral("tiled"), tiled},
                                    {QStringLiteral("file"), QStringLiteral("map.jpg")}}},
                       {QStringLiteral("georeferenced"), in.frame != nullptr}};
}

bool writeInto(const QString &dir, const WebMapInput &in, QString *error)
{
    const int native = nativeZoomOf(in.picture.size());
    // Strictly larger than the limit: 4096 by 3000 stays a single file, 4097 by 3000 is tiled.
    const bool tiled = in.picture.width() > kTileAbove || in.picture.height() > kTileAbove;
    if (tiled ? !writeTiles(in.picture, dir, native, error)
              : !saveImage(in.picture, dir + QStringLiteral("/map.jpg"), error))
        return false;
    // Serialized once, so data.geojson and data.js hold identical content.
    const QByteArray json = QJsonDocument(dataOf(in, native, tiled)).toJson(QJsonDocument::Compact);
    if (!writeFile(dir + QStringLiteral("/data.geojson"), json, error) ||
        !writeFile(dir + QStringLiteral("/data.js"), "window.cityinfoData = " + json + ";\n", error))
        return false;
    QByteArray page = resource(QStringLiteral("index.html"));
    // Escaped, because a title with < or & would otherwise be taken as markup.
    page.replace("@TITLE@", in.title.toHtmlEscaped().toUtf8());
    if (!writeFile(dir + QStringLiteral("/index.html"), page, error) ||
        !writeFile(dir + QStringLiteral("/app.js"), resource(QStringLiteral("app.js")), error))
        return false;
    QDir(dir).mkpath(QStringLiteral("icons"));
    // Files are named by the key, the same value features carry as categoryKey. A category with a
    // null icon cannot be saved and ends the publication.
    for (const WebMapCategory &c : in.categories)
        if (!c.icon.save(QStringLiteral("%1/icons/%2.png").arg(dir, c.key))) {
            *error = QStringLiteral("图标 %1 写不成").arg(c.key);
            return false;
        }
    // The images subfolder has to exist before the copying, as writing a file does not create its
    // folder. Leaflet's style sheet looks for its pictures there, relative to itself.
    QDir(dir).mkpath(QStringLiteral("leaflet/images"));
    for (const QString &f : {QStringLiteral("leaflet.js"), QStringLiteral("leaflet.css"),
                             QStringLiteral("leaflet.markercluster.js"), QStringLiteral("MarkerCluster.css"),
                             QStringLiteral("MarkerCluster.Default.css"), QStringLiteral("images/layers.png"),
                             QStringLiteral("images/layers-2x.png"), QStringLiteral("images/marker-icon.png"),
                             QStringLiteral("images/marker-icon-2x.png"), QStringLiteral("images/marker-shadow.png")})
        if (!copyFile(QDir(in.leafletFolder).filePath(f), QStringLiteral("%1/leaflet/%2").arg(dir, f), error))
            return false;
    for (const QString &licence : in.licences) {
        const QString package = QFileInfo(licence).dir().dirName(); // libjs-leaflet ...
        if (!copyFile(licence, QStringLiteral("%1/leaflet/%2.copyright").arg(dir, package), error))
            return false;
    }
    return true;
}

// The C library's rename moves a whole folder in one step within a file system and leaves the
// reason for a failure in errno, from which the caller builds its message.
bool renamed(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

WebMapResult writeWebMap(const QString &folder, const WebMapInput &input)
{
    WebMapResult r;
    const QFileInfo target(folder);
    const QString parent = target.absolutePath();
    // Created in the target's parent so that the later renames stay within one file system. Until
    // auto-removal is switched off, every early return deletes it with whatever it holds.
    QTemporaryDir aside(QDir(parent).filePath(QStringLiteral(".cityinfo-web-XXXXXX")));
    if (!aside.isValid()) {
        r.error = QStringLiteral("不能在 %1 中写文件: %2").arg(QDir::toNativeSeparators(parent), aside.errorString());
        return r;
    }
    if (!writeInto(aside.path(), input, &r.error))
        return r;
    // The old folder is moved aside only once the new one is complete.
    QString old;
    if (target.exists()) {
        // The .old name lies beside the temporary folder, not inside it, so cleaning up that
        // folder cannot take the previous publication along.
        old = aside.path() + QStringLiteral(".old");
        if (!renamed(target.absoluteFilePath(), old)) {
            r.error = QStringLiteral("%1 不能替换: %2").arg(QDir::toNativeSeparators(folder),
                                                         QString::fromLocal8Bit(std::strerror(errno)));
            return r;
        }
    }
    if (!renamed(aside.path(), target.absoluteFilePath())) {
        r.error = QStringLiteral("%1 没有放到位: %2").arg(QDir::toNativeSeparators(folder),
                                                       QString::fromLocal8Bit(std::strerror(errno)));
        // Puts the previous folder back under its name, so a failed swap does not leave the target
        // missing.
        if (!old.isEmpty())
            renamed(old, target.absoluteFilePath());
        return r;
    }
    aside.setAutoRemove(false); // it is the folder now
    // The previous publication is deleted last, when the new one already stands under the target's
    // name and no rollback is needed.
    if (!old.isEmpty())
        QDir(old).removeRecursively();
    r.ok = true;
    r.index = QDir(target.absoluteFilePath()).filePath(QStringLiteral("index.html"));
    return r;
}

} // namespace geo
