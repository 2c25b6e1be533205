#include "ScaleCalibration.h"

#include <QLocale>
#include <cmath>

namespace calibration {

std::optional<double> parseMetres(const QString &text)
{
    QString number = text.trimmed();
    if (number.endsWith(QStringLiteral("米")) || number.endsWith(QLatin1Char('m')) || number.endsWith(QLatin1Char('M')))
        number.chop(1);
    bool ok = false;
    const double metres = number.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(metres) || metres <= 0)
        return std::nullopt;
    return metres;
}

std::optional<QString> scaleText(const QPointF &aTwips, const QPointF &bTwips, double metres)
{
    const QPointF d = aTwips - bTwips;
    const double twips = std::sqrt(d.x() * d.x() + d.y() * d.y());
    if (twips == 0)
        return std::nullopt;
    // Every digit the factor needs to come back as the same number: the
    // distance window then gives the metres typed for these two points.
    return QStringLiteral("1:") + QString::number(metres / twips, 'g', QLocale::FloatingPointShortest);
}

} // namespace calibration
