#pragma once
// Who works at this desktop: the system's login name, as the database
// server's client library takes it when no login is named.

#include <QString>

namespace platform {

// The login name of the user running the program; empty when the system
// does not say.
QString loginName();

} // namespace platform
