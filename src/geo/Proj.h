#pragma once
// Coordinate systems by EPSG code, through PROJ: conversions between two
// systems (longitude/latitude and easting/northing always in that order,
// whatever order the EPSG definition gives its axes), the system's name,
// the projected system a fit is made in, and geodesic distances on the
// ellipsoid (PROJ's geodesic routines, GeographicLib's algorithms).

#include <QPointF>
#include <QString>
#include <memory>
#include <optional>

namespace geo {

inline constexpr int kCgcs2000 = 4490; // the display system by default
inline constexpr int kWgs84 = 4326;

// One conversion between two systems. Not shared between threads (each
// has a PROJ context of its own).
class CrsTransform
{
public:
    CrsTransform(int fromEpsg, int toEpsg);
    ~CrsTransform();
    CrsTransform(CrsTransform &&) noexcept;
    CrsTransform &operator=(CrsTransform &&) noexcept;
    CrsTransform(const CrsTransform &) = delete;
    CrsTransform &operator=(const CrsTransform &) = delete;

    bool isValid() const;
    QString error() const { return m_error; }
    int from() const { return m_from; }
    int to() const { return m_to; }
    // Nullopt where the point lies outside the systems' reach.
    std::optional<QPointF> forward(const QPointF &p) const;
    std::optional<QPointF> inverse(const QPointF &p) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    int m_from = 0;
    int m_to = 0;
    QString m_error;
};

// Whether PROJ knows the code as a coordinate system.
bool isKnownCrs(int epsg);
// Longitude/latitude (true) or projected.
bool isGeographic(int epsg);
// Its name, "CGCS2000 / 3-degree Gauss-Kruger CM 102E"; empty when unknown.
QString crsName(int epsg);
// The geographic system a system is based on (4490 for a CGCS2000 zone);
// 0 when unknown.
int geographicBaseOf(int epsg);

// The projected system to fit in for a point: on CGCS2000 its 3° Gauss-
// Krüger zone (central meridians 75°E to 135°E, China's); on WGS 84 (and
// any other datum) the UTM zone. 0 when no zone takes the point.
int projectedSystemFor(const QPointF &lonLat, int geographicEpsg);

// The shortest way over the ellipsoid (GRS 80, CGCS2000's; WGS 84 differs
// by less than a tenth of a millimetre a kilometre), metres.
double geodesicMetres(const QPointF &lonLat1, const QPointF &lonLat2);

} // namespace geo
