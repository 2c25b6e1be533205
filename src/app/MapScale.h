#pragma once
// The map scale the settings keep under `scale`, a text such as "1:100":
// one twip on the map stands for the factor after the ":" on the ground.

#include <QString>
#include <optional>

namespace app {

// The factor after the first ":" (and before a second one); none when the
// scale text has no ":" or that part is not a number.
std::optional<double> scaleFactor(const QString &scale);

} // namespace app
