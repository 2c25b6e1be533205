#pragma once
// Floating-point colour for the per-pixel passes, where several layers are
// blended before the result is rounded once into the picture.

#include <QColor>
#include <algorithm>

struct Rgb
{
    double r = 0, g = 0, b = 0;

    static Rgb from(QRgb c) { return {double(qRed(c)), double(qGreen(c)), double(qBlue(c))}; }
    QRgb toRgb() const
    {
        auto c = [](double v) { return int(std::clamp(v + 0.5, 0.0, 255.0)); };
        return qRgb(c(r), c(g), c(b));
    }
    Rgb operator*(double f) const { return {r * f, g * f, b * f}; }
    Rgb operator+(const Rgb &o) const { return {r + o.r, g + o.g, b + o.b}; }
    Rgb operator-(const Rgb &o) const { return {r - o.r, g - o.g, b - o.b}; }
};

inline Rgb mix(const Rgb &a, const Rgb &b, double t) { return a + (b - a) * t; }

inline double smoothstep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
