/*
 * Finds the homography that carries picture pixels to world coordinates from control points, and
 * picks the method that suits them. fit gathers the enabled points, normalizes both sides, has
 * solve turn each point into two equations for leastSquares, and then folds the normalizations
 * back in with Homography's product and inverse. Residuals are measured afterwards with the
 * finished matrix, in world units. suggestedMethod runs fit for each method and compares the
 * outcomes. No state is kept between calls, and a failure at any step travels up as nullopt.
 */
#include "Transform.h"

#include <cmath>

namespace geo {

// Each point gives two equations, one for easting and one for northing, so 4, 6 and 8 parameters
// need 2, 3 and 4 points. parameterCount, and through it the redundancy in fit, is derived from
// these numbers.
int minimumPoints(Method method)
{
    switch (method) {
    case Method::Helmert:
        return 2;
    case Method::Affine:
        return 3;
    case Method::Projective:
        return 4;
    }
    // Reached only by a value outside the enum; the strictest count applies then.
    return 4;
}

int parameterCount(Method method)
{
    return 2 * minimumPoints(method);
}

QString methodCaption(Method method)
{
    switch (method) {
    case Method::Helmert:
        return QStringLiteral("赫尔默特变换");
    case Method::Affine:
        return QStringLiteral("仿射变换");
    case Method::Projective:
        return QStringLiteral("投影变换");
    }
    return {};
}

// methodOfKey compares against these strings, so a changed spelling would leave keys stored
// earlier unrecognized.
QString methodKey(Method method)
{
    switch (method) {
    case Method::Helmert:
        return QStringLiteral("helmert");
    case Method::Affine:
        return QStringLiteral("affine");
    case Method::Projective:
        return QStringLiteral("projective");
    }
    return {};
}

// Runs methodKey over kMethods instead of keeping a second table, so the two directions cannot
// drift apart. The comparison is case-sensitive.
std::optional<Method> methodOfKey(const QString &key)
{
    for (Method m : kMethods) {
        if (methodKey(m) == key)
            return m;
    }
    return std::nullopt;
}

std::optional<QPointF> Homography::map(const QPointF &p) const
{
    const auto &h = m_h;
    const double w = h[6] * p.x() + h[7] * p.y() + h[8];
    // For Helmert and affine fits w is 1; only a projective one can bring it near zero, where the
    // division would blow up. A NaN coordinate also ends here, because it makes w NaN.
    if (!std::isfinite(w) || std::abs(w) < 1e-12)
        return std::nullopt;
    const QPointF out((h[0] * p.x() + h[1] * p.y() + h[2]) / w, (h[3] * p.x() + h[4] * p.y() + h[5]) / w);
    if (!std::isfinite(out.x()) || !std::isfinite(out.y()))
        return std::nullopt;
    return out;
}

// Inverts through cofactors: c00, c01 and c02 give the determinant and are also the first column
// of the result. A common factor does not change what a homography maps, so dividing by inv[8]
// instead of det is equally valid.
std::optional<Homography> Homography::inverted() const
{
    const auto &m = m_h;
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (!std::isfinite(det) || std::abs(det) < 1e-300)
        return std::nullopt;
    std::array<double, 9> inv{c00,
                              m[2] * m[7] - m[1] * m[8],
                              m[1] * m[5] - m[2] * m[4],
                              c01,
                              m[0] * m[8] - m[2] * m[6],
                              m[2] * m[3] - m[0] * m[5],
                              c02,
                              m[1] * m[6] - m[0] * m[7],
                              m[0] * m[4] - m[1] * m[3]};
    // Scaled so that the last coefficient is 1 where it can be: the form
    // the stored coefficients take.
    const double s = std::abs(inv[8]) > 1e-12 ? inv[8] : det;
    for (double &v : inv)
        v /= s;
    return Homography(inv);
}

// The plain matrix product, not rescaled: the last coefficient need not be 1 afterwards, which is
// why fit divides by it.
Homography Homography::operator*(const Homography &o) const
{
    std::array<double, 9> r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[size_t(3 * i + j)] += m_h[size_t(3 * i + k)] * o.m_h[size_t(3 * k + j)];
    return Homography(r);
}

namespace {

// Solves the normal equations of an over-determined system (rows of `k`
// coefficients, then the right side) by Gaussian elimination with partial
// pivoting; nullopt when they are singular.
std::optional<std::vector<double>> leastSquares(const std::vector<std::vector<double>> &rows, int k)
{
    // The k by k matrix has the right side appended as column k, so that row swaps and
    // eliminations treat both alike.
    std::vector<std::vector<double>> n(size_t(k), std::vector<double>(size_t(k) + 1, 0));
    for (const auto &r : rows)
        for (int i = 0; i < k; ++i) {
            for (int j = 0; j < k; ++j)
                n[size_t(i)][size_t(j)] += r[size_t(i)] * r[size_t(j)];
            n[size_t(i)][size_t(k)] += r[size_t(i)] * r[size_t(k)];
        }
    // The largest diagonal element is the yardstick for a vanishing pivot, which keeps the test
    // independent of the coefficients' size. It is zero when there are no rows or only zero
    // coefficients.
    double scale = 0;
    for (int i = 0; i < k; ++i)
        scale = std::max(scale, std::abs(n[size_t(i)][size_t(i)]));
    if (scale == 0)
        return std::nullopt;
    for (int c = 0; c < k; ++c) {
        int pivot = c;
        for (int r = c + 1; r < k; ++r)
            if (std::abs(n[size_t(r)][size_t(c)]) > std::abs(n[size_t(pivot)][size_t(c)]))
                pivot = r;
        if (std::abs(n[size_t(pivot)][size_t(c)]) < scale * 1e-12)
            return std::nullopt;
        std::swap(n[size_t(c)], n[size_t(pivot)]);
        // Clears the column above the pivot as well as below it, so only the diagonal remains and
        // each unknown is a single division.
        for (int r = 0; r < k; ++r) {
            if (r == c)
                continue;
            const double f = n[size_t(r)][size_t(c)] / n[size_t(c)][size_t(c)];
            for (int j = c; j <= k; ++j)
                n[size_t(r)][size_t(j)] -= f * n[size_t(c)][size_t(j)];
        }
    }
    std::vector<double> x(static_cast<size_t>(k));
    for (int i = 0; i < k; ++i)
        x[size_t(i)] = n[size_t(i)][size_t(k)] / n[size_t(i)][size_t(i)];
    return x;
}

// Moves points to their centroid and scales them to a mean distance of
// one, so the equations are well conditioned whatever the coordinates'
// size (pixels in thousands, northings in millions).
struct Normalizer
{
    QPointF centre;
    double scale = 1;

    // Needs at least one point, as the count is a divisor; fit checks that first. Pixels that all
    // coincide keep scale 1 and become zeros, which leastSquares then rejects as singular.
    explicit Normalizer(const std::vector<QPointF> &pts)
    {
        for (const QPointF &p : pts)
            centre += p;
        centre /= double(pts.size());
        double d = 0;
        for (const QPointF &p : pts)
            d += std::hypot(p.x() - centre.x(), p.y() - centre.y());
        d /= double(pts.size());
        scale = d > 0 ? 1 / d : 1;
    }
    QPointF operator()(const QPointF &p) const { return (p - centre) * scale; }
    // The same mapping as operator(), in a form that can be multiplied: scale 0.01 about (300,
    // 200) gives x' = 0.01 x - 3 and y' = 0.01 y - 2.
    Homography matrix() const
    {
        return Homography({scale, 0, -scale * centre.x(), 0, scale, -scale * centre.y(), 0, 0, 1});
    }
};

std::optional<Homography> solve(Method method, const std::vector<QPointF> &px, const std::vector<QPointF> &wd)
{
    std::vector<std::vector<double>> rows;
    rows.reserve(px.size() * 2);
    std::array<double, 9> h{0, 0, 0, 0, 0, 0, 0, 0, 1};
    switch (method) {
    case Method::Helmert: {
        // The picture's y runs downwards: E = a x + b y + c, N = b x - a y + d
        // keeps the shape, as a map seen from above does.
        for (size_t i = 0; i < px.size(); ++i) {
            const double x = px[i].x(), y = px[i].y();
            rows.push_back({x, y, 1, 0, wd[i].x()});
            rows.push_back({-y, x, 0, 1, wd[i].y()});
        }
        const auto s = leastSquares(rows, 4);
        if (!s)
            return std::nullopt;
        const auto &v = *s;
        // The second row reuses b and -a, which is what ties it to the first. With a = 2 and b = 0
        // this is E = 2x + c, N = -2y + d: two units a pixel, north up.
        h = {v[0], v[1], v[2], v[1], -v[0], v[3], 0, 0, 1};
        break;
    }
    case Method::Affine: {
        for (size_t i = 0; i < px.size(); ++i) {
            const double x = px[i].x(), y = px[i].y();
            rows.push_back({x, y, 1, 0, 0, 0, wd[i].x()});
            rows.push_back({0, 0, 0, x, y, 1, wd[i].y()});
        }
        const auto s = leastSquares(rows, 6);
        if (!s)
            return std::nullopt;
        const auto &v = *s;
        h = {v[0], v[1], v[2], v[3], v[4], v[5], 0, 0, 1};
        break;
    }
    case Method::Projective: {
        // The quotient for E, multiplied by its denominator with h8 fixed at 1, becomes linear: h0
        // x + h1 y + h2 - h6 x e - h7 y e = e. What is minimized is therefore the error times the
        // denominator, not the distance itself.
        for (size_t i = 0; i < px.size(); ++i) {
            const double x = px[i].x(), y = px[i].y(), e = wd[i].x(), n = wd[i].y();
            rows.push_back({x, y, 1, 0, 0, 0, -x * e, -y * e, e});
            rows.push_back({0, 0, 0, x, y, 1, -x * n, -y * n, n});
        }
        const auto s = leastSquares(rows, 8);
        if (!s)
            return std::nullopt;
        const auto &v = *s;
        h = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 1};
        break;
    }
    }
    return Homography(h);
}

} // namespace

std::optional<Fit> fit(Method method, const std::vector<ControlPoint> &points)
{
    std::vector<QPointF> px, wd;
    for (const ControlPoint &p : points) {
        if (!p.enabled)
            continue;
        // One non-finite enabled point refuses the whole fit; it would otherwise spread through
        // the centroid into every equation.
        if (!std::isfinite(p.pixel.x()) || !std::isfinite(p.pixel.y()) || !std::isfinite(p.world.x()) ||
            !std::isfinite(p.world.y()))
            return std::nullopt;
        px.push_back(p.pixel);
        wd.push_back(p.world);
    }
    if (int(px.size()) < minimumPoints(method))
        return std::nullopt;
    const Normalizer np(px), nw(wd);
    std::vector<QPointF> npx, nwd;
    for (size_t i = 0; i < px.size(); ++i) {
        npx.push_back(np(px[i]));
        nwd.push_back(nw(wd[i]));
    }
    const auto normal = solve(method, npx, nwd);
    const auto back = nw.matrix().inverted();
    if (!normal || !back)
        return std::nullopt;
    Fit f;
    f.method = method;
    // Applied from right to left: normalize the pixel, map it with the solved matrix, then undo
    // the world's normalization.
    f.toWorld = *back * *normal * np.matrix();
    // Scaled to the form with 1 in the last place.
    std::array<double, 9> c = f.toWorld.coefficients();
    // The last coefficient is the denominator at pixel (0, 0), so it vanishes when the horizon
    // runs through that corner.
    if (std::abs(c[8]) < 1e-300)
        return std::nullopt;
    for (double &v : c)
        v /= c[8];
    f.toWorld = Homography(c);
    // A degenerate set (all points on a line) solves but cannot be undone.
    if (!f.toWorld.inverted())
        return std::nullopt;
    double sum = 0;
    int enabled = 0;
    // Disabled points are measured too, so residuals keep the indices of points, but they stay out
    // of the sum. An enabled point on the horizon makes the sum, and with it rms, infinite.
    for (const ControlPoint &p : points) {
        const auto at = f.toWorld.map(p.pixel);
        const double r = at ? std::hypot(at->x() - p.world.x(), at->y() - p.world.y()) : qInf();
        f.residuals.push_back(r);
        if (p.enabled) {
            sum += r * r;
            ++enabled;
        }
    }
    f.rms = std::sqrt(sum / enabled);
    // Four points under affine leave 8 - 6 = 2, three leave 0. For three Helmert points with
    // squares adding up to 8, rms is the root of 8/3, about 1.63, while sigma0 is the root of 8/2,
    // 2.
    f.redundancy = 2 * enabled - parameterCount(method);
    f.sigma0 = f.redundancy > 0 ? std::sqrt(sum / f.redundancy) : 0;
    return f;
}

std::optional<Method> suggestedMethod(const std::vector<ControlPoint> &points, QString *why)
{
    std::optional<Fit> best;
    std::optional<Method> exact;
    for (Method m : kMethods) {
        const auto f = fit(m, points);
        if (!f)
            continue;
        // An exact solution has sigma0 0 and would beat every tested one, so it is kept apart.
        // Three points usually give Helmert redundancy 2 and affine 0: Helmert is suggested.
        if (f->redundancy <= 0) {
            exact = m;
            continue;
        }
        // kMethods runs from simple to general, so the later method must earn its place: against
        // 1.00 m, 0.95 m does not replace the simpler one, 0.85 m does.
        if (!best || f->sigma0 < best->sigma0 * 0.9)
            best = f;
    }
    if (best) {
        if (why)
            *why = QStringLiteral("建议使用%1：中误差 %2 米").arg(methodCaption(best->method)).arg(best->sigma0, 0, 'f', 2);
        return best->method;
    }
    if (exact) {
        if (why)
            *why = QStringLiteral("控制点正好确定%1，没有多余的点检验残差；再加点可以检验").arg(methodCaption(*exact));
        return exact;
    }
    if (why)
        *why = QStringLiteral("至少需要 2 个启用的、不重合的控制点");
    return std::nullopt;
}

} // namespace geo
