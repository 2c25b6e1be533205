/*
 * Fits a georeference from control points and converts positions between the map's twips and world
 * coordinates. A position travels from twips to picture pixels, through toWorld into the fit
 * system, and from there through a CrsTransform into another system; twipsOf goes the same way
 * backwards. Any step may have no result, and the nullopt is passed on. Scale and north direction
 * are measured by sending nearby points through this path.
 */
#include "Georeference.h"

#include <cmath>

namespace geo {

std::optional<Georeference> makeGeoreference(Method method, int fitEpsg, int displayEpsg,
                                             const std::vector<ControlPoint> &points, const QPointF &originTwips,
                                             const QSize &pictureSize, QString *why)
{
    // The fit alone decides whether the points suffice. The georeference still keeps the full
    // list, disabled points included.
    const auto f = fit(method, points);
    if (!f) {
        if (why)
            *why = QStringLiteral("%1至少需要 %2 个启用的、不在一条直线上的控制点")
                       .arg(methodCaption(method))
                       .arg(minimumPoints(method));
        return std::nullopt;
    }
    Georeference g;
    g.method = method;
    g.fitEpsg = fitEpsg;
    g.displayEpsg = displayEpsg;
    g.points = points;
    g.toWorld = f->toWorld;
    g.originTwips = originTwips;
    g.pictureSize = pictureSize;
    return g;
}

// The other two members are initialised from m_g, so m_g has to be declared before them in the
// class: C++ initialises in the order of declaration.
GeoFrame::GeoFrame(Georeference georeference)
    : m_g(std::move(georeference)), m_toPixel(m_g.toWorld.inverted()), m_toDisplay(m_g.fitEpsg, m_g.displayEpsg)
{
    if (!m_toPixel)
        m_error = QStringLiteral("配准的变换不可逆");
    else if (!m_toDisplay.isValid())
        m_error = QStringLiteral("坐标系 EPSG:%1 或 EPSG:%2 无法换算: %3")
                      .arg(m_g.fitEpsg)
                      .arg(m_g.displayEpsg)
                      .arg(m_toDisplay.error());
    m_valid = m_error.isEmpty();
}

GeoFrame::~GeoFrame() = default;

std::optional<QPointF> GeoFrame::projectedOfTwips(const QPointF &twips) const
{
    return m_g.toWorld.map(pixelOfTwips(twips));
}

std::optional<QPointF> GeoFrame::lonLatOfTwips(const QPointF &twips) const
{
    const auto p = projectedOfTwips(twips);
    return p ? m_toDisplay.forward(*p) : std::nullopt;
}

// Transforms start from the fit system and are built on first use, then kept in m_others, although
// the method is const. A transform that turned out invalid is kept as well, so the same code is
// not tried again on each call.
const CrsTransform *GeoFrame::transformTo(int epsg) const
{
    if (epsg == m_g.displayEpsg)
        return &m_toDisplay;
    for (const auto &t : m_others)
        if (t->to() == epsg)
            return t->isValid() ? t.get() : nullptr;
    // Held by unique_ptr so that pointers handed out earlier stay good when the vector grows.
    m_others.push_back(std::make_unique<CrsTransform>(m_g.fitEpsg, epsg));
    return m_others.back()->isValid() ? m_others.back().get() : nullptr;
}

std::optional<QPointF> GeoFrame::lonLatOfTwipsIn(const QPointF &twips, int geographicEpsg) const
{
    const auto p = projectedOfTwips(twips);
    const CrsTransform *t = p ? transformTo(geographicEpsg) : nullptr;
    return t ? t->forward(*p) : std::nullopt;
}

std::optional<QPointF> GeoFrame::twipsOf(const QPointF &coordinates, int epsg) const
{
    if (!m_toPixel)
        return std::nullopt;
    std::optional<QPointF> projected = coordinates;
    // Coordinates already in the fit system need no conversion and go straight to the picture.
    if (epsg != m_g.fitEpsg) {
        const CrsTransform *t = transformTo(epsg);
        projected = t ? t->inverse(coordinates) : std::nullopt;
    }
    const auto pixel = projected ? m_toPixel->map(*projected) : std::nullopt;
    return pixel ? std::optional<QPointF>(twipsOfPixel(*pixel)) : std::nullopt;
}

namespace {
// A step of a few pixels: large enough for the geodesic to be exact to a
// millimetre, small enough for the picture's scale not to change along it.
constexpr double kProbeTwips = 20 * kTwipsPerPixel;
} // namespace

std::optional<double> GeoFrame::metresPerTwipAt(const QPointF &twips) const
{
    const auto c = lonLatOfTwips(twips);
    const auto right = lonLatOfTwips(twips + QPointF(kProbeTwips, 0));
    const auto down = lonLatOfTwips(twips + QPointF(0, kProbeTwips));
    if (!c || !right || !down)
        return std::nullopt;
    // The mean of the scales to the right and downwards. With 30 m and 34 m over the 20-pixel
    // probes this is 64 / 40 = 1.6 m per pixel, here expressed per twip.
    const double v = (geodesicMetres(*c, *right) + geodesicMetres(*c, *down)) / (2 * kProbeTwips);
    return std::isfinite(v) && v > 0 ? std::optional<double>(v) : std::nullopt;
}

std::optional<double> GeoFrame::northAngleAt(const QPointF &twips) const
{
    const auto c = lonLatOfTwips(twips);
    if (!c)
        return std::nullopt;
    const auto perTwip = metresPerTwipAt(twips);
    // A point a little north of it, a few pixels' ground distance away.
    const double degrees = (perTwip ? *perTwip : 1) * kProbeTwips / 111320.0;
    const auto north = twipsOfLonLat(QPointF(c->x(), c->y() + degrees));
    if (!north)
        return std::nullopt;
    const QPointF d = *north - twips;
    // If both points fall on the same spot there is no direction to measure.
    if (d.isNull())
        return std::nullopt;
    // Up on the map is -y; clockwise positive.
    return std::atan2(d.x(), -d.y()) * 180 / M_PI;
}

} // namespace geo
