/*
 * Turns two picked points and a typed distance into a scale, and formats scales for reading.
 * scaleText() keeps full precision because its text is meant to be read back; roundedNumber() and
 * ratioText() round and serve display only.
 */
#include "ScaleCalibration.h"

#include <QLocale>
#include <cmath>

namespace calibration {

// One unit sign is dropped, then the rest must be a plain number: "12.5 米" gives 12.5, but "3 km"
// leaves "3 k" and fails. "inf" and "nan" can parse, hence the finite check.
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
    // Two equal points have no distance to divide by. Points 300 and 400 twips apart across and
    // down are 500 twips apart; 50 metres then gives "1:0.1".
    if (twips == 0)
        return std::nullopt;
    // Every digit the factor needs to come back as the same number: the
    // distance window then gives the metres typed for these two points.
    return QStringLiteral("1:") + QString::number(metres / twips, 'g', QLocale::FloatingPointShortest);
}

QString roundedNumber(double value, int significant)
{
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0");
    // Digits before the decimal point, zero or less for small values. With 3 significant, 1234.5
    // has 4 digits, step 10, and gives "1,230"; 0.01234 has -1, so 4 decimals, and gives "0.0123".
    const int digits = int(std::floor(std::log10(std::abs(value)))) + 1;
    const int decimals = std::max(0, significant - digits);
    const double step = std::pow(10.0, digits - significant);
    const double rounded = std::round(value / step) * step;
    QLocale l(QLocale::English);
    l.setNumberOptions(QLocale::DefaultNumberOptions);
    return l.toString(rounded, 'f', decimals);
}

QString ratioText(double metresPerTwip, double dipPerInch)
{
    // At 15 twips a pixel, 96 pixels an inch make about 567 twips a centimetre.
    const double twipsPerCm = 15 * dipPerInch / 2.54;
    const double metresPerCm = metresPerTwip * twipsPerCm;
    return QStringLiteral("约1:%1（在本屏幕上 1厘米 = %2 米）")
        .arg(roundedNumber(metresPerCm * 100), roundedNumber(metresPerCm));
}

} // namespace calibration
