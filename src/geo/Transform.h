#pragma once
// Transformations from the map picture's pixels to a projected coordinate
// system, fitted to control points by least squares as georeferencers do:
// Helmert (shift, rotation, one scale: 2 points or more), affine (shift,
// rotation, two scales and shear: 3 or more) and projective (a plane seen
// at a slant: 4 or more). Each is kept as one 3 x 3 homography, so that
// every caller (and the database's triggers) applies any of them the same
// way: E = (h0 x + h1 y + h2) / (h6 x + h7 y + h8), N = (h3 x + h4 y + h5) / (...).
//
// Pixels: x to the right, y downwards, (0, 0) the top-left corner of the
// picture's top-left pixel. World: easting and northing, metres.

#include <QPointF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace geo {

enum class Method { Helmert, Affine, Projective };

inline constexpr std::array<Method, 3> kMethods{Method::Helmert, Method::Affine, Method::Projective};

// The fewest enabled points that determine the method.
int minimumPoints(Method method);
// The number of parameters it fits.
int parameterCount(Method method);
QString methodCaption(Method method); // 赫尔默特变换 ...
QString methodKey(Method method);     // helmert, affine, projective: as stored
std::optional<Method> methodOfKey(const QString &key);

class Homography
{
public:
    Homography() = default; // the identity
    explicit Homography(const std::array<double, 9> &h) : m_h(h) {}

    const std::array<double, 9> &coefficients() const { return m_h; }
    // Nullopt where the point maps to infinity (a projective horizon).
    std::optional<QPointF> map(const QPointF &p) const;
    std::optional<Homography> inverted() const;
    Homography operator*(const Homography &other) const; // this after other

private:
    std::array<double, 9> m_h{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct ControlPoint
{
    QPointF pixel;
    QPointF world; // easting, northing in the fit's system
    bool enabled = true;
};

struct Fit
{
    Method method = Method::Affine;
    Homography toWorld;
    // One per control point, the disabled ones too: the distance in
    // metres between where the transformation puts the pixel and the
    // point's world coordinates.
    std::vector<double> residuals;
    double rms = 0; // over the enabled points
    // The standard error of unit weight: the residuals' root of their
    // squares over the redundancy; 0 when the points leave none.
    double sigma0 = 0;
    int redundancy = 0;
};

// Least squares over the enabled points. Nullopt when there are too few
// or they do not determine the method (all on one line, one point twice).
std::optional<Fit> fit(Method method, const std::vector<ControlPoint> &points);

// The method that fits the points best for what it costs: of those the
// points over-determine, the one with the smallest standard error of unit
// weight, a simpler one winning within 10 %; with no redundancy, the most
// general one the points determine. `why` says why, in Chinese.
std::optional<Method> suggestedMethod(const std::vector<ControlPoint> &points, QString *why = nullptr);

} // namespace geo
