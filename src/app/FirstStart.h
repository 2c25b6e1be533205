#pragma once

#include <QString>

namespace app {

// The first start of an installed program: its files live in the user's data
// folder, where no database is yet. Asks (Yes/No) whether to make an empty
// one at `path` and makes it on Yes. True when `path` now names the new
// database; false for a portable folder (nothing asked), on No, and when the
// creation failed (reported).
bool offerEmptyDatabase(const QString &path);

} // namespace app
