#pragma once
// A map scale taken from the map itself: two points clicked on the map and
// the real distance between them in metres give the scale text that the
// distance window reads ("1:<factor>"), whose factor times a straight-line
// distance in twips on the map is metres.

#include <QPointF>
#include <QString>
#include <optional>

namespace calibration {

// The metres as typed: a number above 0, blanks around it and a closing
// "米" or "m" allowed; nullopt for anything else.
std::optional<double> parseMetres(const QString &text);

// The scale text for two points in twips `metres` apart; nullopt when the
// points are one.
std::optional<QString> scaleText(const QPointF &aTwips, const QPointF &bTwips, double metres);

// A number rounded to `significant` digits, with thousands grouped as a
// ratio is written: 37812 -> "37,800", 3.784 -> "3.78".
QString roundedNumber(double value, int significant = 3);

// The scale in the clerk's terms: the ratio of the map as a screen of
// `dipPerInch` device-independent pixels an inch shows it at 100 %, and
// what a centimetre there is on the ground, e.g.
// "约1:37,800（在本屏幕上 1厘米 = 378 米）".
QString ratioText(double metresPerTwip, double dipPerInch);

} // namespace calibration
