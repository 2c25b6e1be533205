#pragma once
// A small pseudo-random generator with a fixed, documented algorithm
// (SplitMix64). The standard library's distributions differ between
// implementations, so the assets would not come out byte-identical on
// another compiler; everything random in the generator comes from here.

#include <QtGlobal>
#include <cmath>

class Rng
{
public:
    explicit Rng(quint64 seed) : m_state(seed) {}

    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // Uniform integer in [low, high], both included.
    int range(int low, int high) { return low + int(next() % quint64(high - low + 1)); }
    bool chance(double probability) { return uniform() < probability; }

private:
    quint64 m_state;
};
