#pragma once
// Seeded value noise and its fractal sums: the grain of every texture in
// the satellite picture (fields, forest canopy, water, haze).

#include <QtGlobal>

class Noise
{
public:
    explicit Noise(quint32 seed) : m_seed(seed) {}

    // Smooth noise in [0, 1] with features about one unit apart.
    double value(double x, double y) const;
    // Sum of octaves, normalised back to about [0, 1].
    double fbm(double x, double y, int octaves, double gain = 0.5) const;
    // Ridged sum (1 - |2n - 1| per octave): sharp crests like mountain ridges.
    double ridged(double x, double y, int octaves) const;
    // White noise in [0, 1) for the integer lattice point (x, y).
    double hash(int x, int y) const;

private:
    quint32 m_seed;
};
