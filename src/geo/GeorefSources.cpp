/*
 * Turns georeferencing files into a PointSet of pixel and world pairs. World files and GeoTIFF
 * geotransforms are both brought to one six-number affine, which cornersThrough samples at five
 * points; ground control points and .points lines are taken over one by one. Coordinate systems
 * given as text go through epsgOfDefinition, which like readGeoTiff asks runGisRead. A reader that
 * fails returns nullopt with the reason in `why`, which must not be null.
 */
#include "GeorefSources.h"

#include "geo/GisRead.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>

namespace geo {

namespace {

// The four corners and the centre of a picture through an affine
// (world file, geotransform): the points that give it back exactly.
std::vector<ControlPoint> cornersThrough(const std::array<double, 6> &t, const QSize &size)
{
    // With t = {100, 2, 0, 500, 0, -2} and a picture of 400 by 200, the corner (400, 200) goes to
    // (900, 100) and the centre (200, 100) to (500, 300). Pixel (0, 0) is the outer corner of the
    // top-left pixel, not its centre.
    const double w = size.width(), h = size.height();
    std::vector<ControlPoint> pts;
    for (const QPointF &p : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h), QPointF(w / 2, h / 2)})
        pts.push_back({p, {t[0] + t[1] * p.x() + t[2] * p.y(), t[3] + t[4] * p.x() + t[5] * p.y()}, true});
    return pts;
}

constexpr qint64 kSmallFileLimit = 1 << 20; // a world, .prj or .points file

std::optional<QByteArray> readSmall(const QString &path, QString *why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("文件 %1 打不开: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // The size is checked before anything is read, so a large picture chosen by mistake is not
    // loaded into memory. Exactly 1,048,576 bytes still pass.
    if (f.size() > kSmallFileLimit) {
        *why = QStringLiteral("文件 %1 太大, 不是控制点文件").arg(path);
        return std::nullopt;
    }
    return f.readAll();
}

} // namespace

QString worldFileOf(const QString &picturePath)
{
    const QFileInfo info(picturePath);
    const QString ext = info.suffix();
    QStringList candidates;
    // Both "jpg" and "jpeg" give "jgw". The full extension with a w ("jpgw") and then "wld" are
    // tried after it, and the first file that exists wins.
    if (ext.size() >= 3)
        candidates << QString(ext.at(0)) + ext.at(ext.size() - 1) + QLatin1Char('w');
    candidates << ext + QLatin1Char('w') << QStringLiteral("wld");
    for (const QString &c : candidates) {
        // Where file names are case-sensitive, only all-lower and all-upper spellings of the
        // extension are found.
        for (const QString &spelled : {c.toLower(), c.toUpper()}) {
            const QString p = info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + spelled);
            if (QFileInfo::exists(p))
                return p;
        }
    }
    return {};
}

int epsgOfDefinition(const QString &definition)
{
    if (definition.trimmed().isEmpty())
        return 0;
    const GisReadResult r = runGisRead({QStringLiteral("crs"), definition.trimmed()}, 30000);
    // A failed run, an empty answer and an answer without the epsg key all come out as 0.
    return r.ok && !r.lines.isEmpty() ? r.lines.first().value(QStringLiteral("epsg")).toInt() : 0;
}

std::optional<PointSet> readWorldFile(const QString &path, const QSize &pictureSize, QString *why)
{
    const auto bytes = readSmall(path, why);
    if (!bytes)
        return std::nullopt;
    // Runs of line breaks count as one, so empty lines between the numbers do no harm; lines after
    // the sixth are ignored.
    const QStringList lines = QString::fromLatin1(*bytes).split(QRegularExpression(QStringLiteral("[\\r\\n]+")),
                                                               Qt::SkipEmptyParts);
    std::array<double, 6> v{};
    if (lines.size() < 6) {
        *why = QStringLiteral("%1 不是世界文件: 需要 6 行数字").arg(path);
        return std::nullopt;
    }
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        v[size_t(i)] = lines[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v[size_t(i)])) {
            *why = QStringLiteral("%1 不是世界文件: 第%2行“%3”不是数字").arg(path).arg(i + 1).arg(lines[i].trimmed());
            return std::nullopt;
        }
    }
    // A, D, B, E, C, F; C and F name the centre of the top-left pixel.
    const double A = v[0], D = v[1], B = v[2], E = v[3], C = v[4], F = v[5];
    // Half a pixel is taken off along both axes to get from the centre of the first pixel to its
    // outer corner. With A = 2, E = -2, B = D = 0, C = 101 and F = 499 the origin becomes (100,
    // 500).
    const std::array<double, 6> t{C - A / 2 - B / 2, A, B, F - D / 2 - E / 2, D, E};
    PointSet set;
    set.points = cornersThrough(t, pictureSize);
    set.method = Method::Affine;
    const QFileInfo info(path);
    const QString prj = info.dir().filePath(info.completeBaseName() + QStringLiteral(".prj"));
    // A .prj that cannot be read does not fail the world file: the points stand and epsg stays 0.
    QString ignored;
    if (QFileInfo::exists(prj))
        if (const auto text = readSmall(prj, &ignored))
            set.epsg = epsgOfDefinition(QString::fromUtf8(*text));
    return set;
}

std::optional<PointSet> readGeoTiff(const QString &path, QString *why)
{
    // Cleared first, so that nullopt with an empty reason can mean a picture without georeference.
    why->clear();
    const GisReadResult r = runGisRead({QStringLiteral("raster"), path}, 60000);
    if (!r.ok || r.lines.isEmpty()) {
        *why = r.error;
        return std::nullopt;
    }
    const QJsonObject o = r.lines.first();
    PointSet set;
    const QJsonArray t = o.value(QStringLiteral("geotransform")).toArray();
    const QSize size(o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
    // A geotransform takes precedence over control points, which are looked at only when it is
    // absent.
    if (t.size() == 6) {
        std::array<double, 6> g{};
        for (int i = 0; i < 6; ++i)
            g[size_t(i)] = t[i].toDouble();
        set.points = cornersThrough(g, size);
        set.epsg = o.value(QStringLiteral("epsg")).toInt();
        set.method = Method::Affine;
        return set;
    }
    for (const QJsonValue &v : o.value(QStringLiteral("gcps")).toArray()) {
        const QJsonArray p = v.toArray();
        // An entry is pixel x, pixel y, world x, world y; one of another length is skipped. No
        // method is set on this path, as loose points do not imply one.
        if (p.size() == 4)
            set.points.push_back({{p[0].toDouble(), p[1].toDouble()}, {p[2].toDouble(), p[3].toDouble()}, true});
    }
    if (set.points.empty())
        return std::nullopt; // a plain TIFF
    set.epsg = o.value(QStringLiteral("gcpEpsg")).toInt();
    return set;
}

std::optional<PointSet> readPointsFile(const QString &path, QString *why)
{
    const auto bytes = readSmall(path, why);
    if (!bytes)
        return std::nullopt;
    PointSet set;
    int line = 0;
    // Empty parts are kept here, unlike in readWorldFile, so that `line` matches the line an
    // editor shows. CR LF comes first in the pattern to count as one break.
    for (const QString &raw : QString::fromUtf8(*bytes).split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")))) {
        ++line;
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;
        if (text.startsWith(QLatin1Char('#'))) {
            if (text.startsWith(QStringLiteral("#CRS:")))
                set.epsg = epsgOfDefinition(text.mid(5));
            continue;
        }
        const QStringList f = text.split(QLatin1Char(','));
        if (f.value(0).trimmed() == QStringLiteral("mapX"))
            continue; // the heading
        bool ok[4] = {};
        const double x = f.value(0).toDouble(&ok[0]), y = f.value(1).toDouble(&ok[1]);
        const double sx = f.value(2).toDouble(&ok[2]), sy = f.value(3).toDouble(&ok[3]);
        // One bad line refuses the whole file. The sum tests four numbers at once, since an
        // infinity or a NaN in one of them leaves it non-finite.
        if (f.size() < 4 || !ok[0] || !ok[1] || !ok[2] || !ok[3] || !std::isfinite(x + y + sx + sy)) {
            *why = QStringLiteral("%1 第%2行不是控制点: “%3”").arg(path).arg(line).arg(text.left(80));
            return std::nullopt;
        }
        // Points count as enabled unless the fifth field is exactly 0; a line with only four
        // fields is enabled.
        const bool enabled = f.size() < 5 || f.value(4).trimmed() != QStringLiteral("0");
        // The file has the world position first and ControlPoint the pixel first. The sign of
        // sourceY is turned: -120.5 in the file is 120.5 pixels down from the top.
        set.points.push_back({{sx, -sy}, {x, y}, enabled});
    }
    if (set.points.empty()) {
        *why = QStringLiteral("%1 中没有控制点").arg(path);
        return std::nullopt;
    }
    return set;
}

} // namespace geo
