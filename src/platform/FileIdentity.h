#pragma once
// Which file a path names right now: a file deleted, or replaced by another
// one under the same name, no longer has the identity it had.

#include <QString>

namespace platform {

struct FileIdentity
{
    bool exists = false;
    unsigned long long device = 0;
    unsigned long long file = 0;
    bool operator==(const FileIdentity &) const = default;
};

FileIdentity fileIdentity(const QString &path);

} // namespace platform
