/*
 * Reads the factor out of a scale text: "1:100" gives 100, and "100" gives none.
 */
#include "MapScale.h"

#include <QStringList>
#include <cmath>

namespace app {

std::optional<double> scaleFactor(const QString &scale)
{
    const QStringList parts = scale.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return std::nullopt;
    bool ok = false;
    const double n = parts.at(1).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(n))
        return std::nullopt;
    return n;
}

} // namespace app
