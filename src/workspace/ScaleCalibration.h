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

} // namespace calibration
