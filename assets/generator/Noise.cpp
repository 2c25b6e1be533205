/*
 * value() blends hashed lattice corners, and fbm() and ridged() add it up at rising frequency.
 * Results depend only on the seed and the coordinates.
 */
#include "Noise.h"

#include <cmath>

namespace {

// Its slope is zero at 0 and 1, so no creases show along cell borders.
double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

} // namespace

double Noise::hash(int x, int y) const
{
    quint32 h = quint32(x) * 0x8DA6B343u ^ quint32(y) * 0xD8163841u ^ (m_seed + 1u) * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    h *= 0x27D4EB2Du;
    h ^= h >> 16;
    // Keeping 24 bits and dividing by 2^24 stays below 1.
    return double(h & 0xFFFFFFu) / double(0x1000000);
}

double Noise::value(double x, double y) const
{
    // floor, unlike a plain cast, also rounds negative coordinates down, so cells continue evenly
    // across zero.
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double tx = fade(x - fx), ty = fade(y - fy);
    const double a = hash(ix, iy), b = hash(ix + 1, iy);
    const double c = hash(ix, iy + 1), d = hash(ix + 1, iy + 1);
    const double top = a + (b - a) * tx;
    const double bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

double Noise::fbm(double x, double y, int octaves, double gain) const
{
    double sum = 0.0, amplitude = 1.0, total = 0.0;
    for (int i = 0; i < octaves; ++i) {
        // Each octave is shifted so that the lattices do not line up.
        sum += amplitude * value(x + i * 17.31, y - i * 9.77);
        total += amplitude;
        amplitude *= gain;
        x *= 2.03;
        y *= 2.03;
    }
    // Needs at least one octave, or total is zero.
    return sum / total;
}

double Noise::ridged(double x, double y, int octaves) const
{
    double sum = 0.0, amplitude = 1.0, total = 0.0;
    for (int i = 0; i < octaves; ++i) {
        // A value of 0.5 gives the crest, 1; both 0 and 1 give 0.
        const double n = 1.0 - std::abs(2.0 * value(x + i * 31.7, y + i * 11.3) - 1.0);
        sum += amplitude * n * n;
        total += amplitude;
        amplitude *= 0.5;
        x *= 2.03;
        y *= 2.03;
    }
    return sum / total;
}
