#pragma once
// Whole-number rounding as the platform rounds: halves go to the even
// neighbour (12.5 -> 12, 13.5 -> 14, -2.5 -> -2). Positions and sizes that
// the windowing layer keeps in whole pixels are rounded the same way.

#include <QtGlobal>
#include <cmath>
#include <limits>

namespace viewer {

// Saturates at the 64-bit range; NaN gives 0.
inline qint64 roundHalfEven(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = 9.2e18;
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (value <= -kLimit)
        return std::numeric_limits<qint64>::min();
    const double floor = std::floor(value);
    const double diff = value - floor;
    qint64 result = qint64(floor);
    if (diff > 0.5 || (diff == 0.5 && (result % 2 != 0)))
        ++result;
    return result;
}

// The same, saturating at the 32-bit range.
inline int roundHalfEvenInt(double value)
{
    const qint64 r = roundHalfEven(value);
    if (r > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (r < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(r);
}

} // namespace viewer
