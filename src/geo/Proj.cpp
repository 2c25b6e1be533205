/*
 * Converts coordinates between EPSG systems with PROJ, answers questions about such systems and
 * measures distances on the ellipsoid. CrsTransform keeps a ready conversion for repeated use,
 * while the lookup functions build a short-lived Crs on each call. Each object has a PROJ context
 * of its own, so errors do not mix. Points are x = longitude or easting, y = latitude or northing
 * throughout.
 */
#include "Proj.h"

#include <geodesic.h>
#include <proj.h>

#include <algorithm>
#include <cmath>

namespace geo {

struct CrsTransform::State
{
    PJ_CONTEXT *context = nullptr;
    PJ *pj = nullptr;
    // The conversion was created on the context, so it must be destroyed first.
    ~State()
    {
        if (pj)
            proj_destroy(pj);
        if (context)
            proj_context_destroy(context);
    }
};

namespace {

QByteArray code(int epsg)
{
    return "EPSG:" + QByteArray::number(epsg);
}

// A system's definition on a context of its own; released with it.
struct Crs
{
    PJ_CONTEXT *context = proj_context_create();
    PJ *pj = nullptr;
    explicit Crs(int epsg)
    {
        proj_log_level(context, PJ_LOG_NONE);
        pj = proj_create(context, code(epsg).constData());
        // An EPSG code can also name something else, such as an ellipsoid. Dropping it here lets
        // callers take a non-null `pj` as a coordinate system.
        if (pj && !proj_is_crs(pj)) {
            proj_destroy(pj);
            pj = nullptr;
        }
    }
    ~Crs()
    {
        if (pj)
            proj_destroy(pj);
        proj_context_destroy(context);
    }
    Crs(const Crs &) = delete;
    Crs &operator=(const Crs &) = delete;
};

} // namespace

CrsTransform::CrsTransform(int fromEpsg, int toEpsg)
    : m_state(std::make_unique<State>()), m_from(fromEpsg), m_to(toEpsg)
{
    m_state->context = proj_context_create();
    proj_log_level(m_state->context, PJ_LOG_NONE);
    PJ *raw = proj_create_crs_to_crs(m_state->context, code(fromEpsg).constData(), code(toEpsg).constData(), nullptr);
    if (!raw) {
        m_error = QString::fromUtf8(proj_context_errno_string(m_state->context, proj_context_errno(m_state->context)));
        return;
    }
    // Longitude before latitude, easting before northing, as maps draw them.
    m_state->pj = proj_normalize_for_visualization(m_state->context, raw);
    // Normalizing returns a new object, so the raw one is released whether or not that worked.
    proj_destroy(raw);
    if (!m_state->pj)
        m_error = QString::fromUtf8(proj_context_errno_string(m_state->context, proj_context_errno(m_state->context)));
}

// Defined here and not in the header because unique_ptr needs the complete State to delete it.
CrsTransform::~CrsTransform() = default;
CrsTransform::CrsTransform(CrsTransform &&) noexcept = default;
CrsTransform &CrsTransform::operator=(CrsTransform &&) noexcept = default;

bool CrsTransform::isValid() const
{
    // `m_state` is null after the object has been moved from.
    return m_state && m_state->pj;
}

namespace {
std::optional<QPointF> run(PJ *pj, PJ_DIRECTION direction, const QPointF &p)
{
    if (!pj || !std::isfinite(p.x()) || !std::isfinite(p.y()))
        return std::nullopt;
    PJ_COORD c = proj_coord(p.x(), p.y(), 0, 0);
    // PROJ keeps an error on the object until it is reset; without this, one bad point could make
    // the next good one fail.
    proj_errno_reset(pj);
    const PJ_COORD out = proj_trans(pj, direction, c);
    if (proj_errno(pj) != 0 || !std::isfinite(out.xy.x) || !std::isfinite(out.xy.y))
        return std::nullopt;
    return QPointF(out.xy.x, out.xy.y);
}
} // namespace

std::optional<QPointF> CrsTransform::forward(const QPointF &p) const
{
    return run(isValid() ? m_state->pj : nullptr, PJ_FWD, p);
}

std::optional<QPointF> CrsTransform::inverse(const QPointF &p) const
{
    return run(isValid() ? m_state->pj : nullptr, PJ_INV, p);
}

bool isKnownCrs(int epsg)
{
    return epsg > 0 && Crs(epsg).pj;
}

bool isGeographic(int epsg)
{
    const Crs c(epsg);
    if (!c.pj)
        return false;
    const PJ_TYPE t = proj_get_type(c.pj);
    return t == PJ_TYPE_GEOGRAPHIC_2D_CRS || t == PJ_TYPE_GEOGRAPHIC_3D_CRS || t == PJ_TYPE_GEOGRAPHIC_CRS;
}

QString crsName(int epsg)
{
    const Crs c(epsg);
    const char *name = c.pj ? proj_get_name(c.pj) : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

int geographicBaseOf(int epsg)
{
    const Crs c(epsg);
    if (!c.pj)
        return 0;
    PJ *base = proj_crs_get_geodetic_crs(c.context, c.pj);
    if (!base)
        return 0;
    const char *auth = proj_get_id_auth_name(base, 0);
    const char *id = proj_get_id_code(base, 0);
    // Both strings belong to `base`, so the number is taken before it is destroyed. For 4534 the
    // result is 4490; a base without an EPSG code gives 0.
    const int out = auth && id && qstrcmp(auth, "EPSG") == 0 ? QByteArray(id).toInt() : 0;
    proj_destroy(base);
    return out;
}

int projectedSystemFor(const QPointF &lonLat, int geographicEpsg)
{
    const double lon = lonLat.x(), lat = lonLat.y();
    if (!std::isfinite(lon) || !std::isfinite(lat) || std::abs(lat) > 84 || lon < -180 || lon > 180)
        return 0;
    if (geographicEpsg == kCgcs2000) {
        // EPSG 4534 to 4554: CGCS2000 / 3-degree Gauss-Kruger CM 75E to CM 135E.
        const int cm = int(std::lround(lon / 3)) * 3;
        if (cm < 75 || cm > 135)
            return 0;
        return 4534 + (cm - 75) / 3;
    }
    // UTM zones are 6 degrees wide from 180 west: 116.4 gives floor(49.4) + 1 = 50, so 32650 in
    // the north. Longitude 180 would give 61 and is held at 60.
    const int zone = std::clamp(int(std::floor((lon + 180) / 6)) + 1, 1, 60);
    return (lat >= 0 ? 32600 : 32700) + zone;
}

double geodesicMetres(const QPointF &a, const QPointF &b)
{
    static const geod_geodesic grs80 = [] {
        geod_geodesic g;
        geod_init(&g, 6378137, 1 / 298.257222101);
        return g;
    }();
    double s12 = 0;
    // geod_inverse takes latitude before longitude, so y goes before x. The GRS 80 ellipsoid is
    // that of CGCS2000; WGS 84's differs from it by about a tenth of a millimetre at the poles.
    geod_inverse(&grs80, a.y(), a.x(), b.y(), b.x(), &s12, nullptr, nullptr);
    return s12;
}

} // namespace geo
