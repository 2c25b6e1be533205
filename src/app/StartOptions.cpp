/*
 * Keeps one process-wide set of start options, empty until the setter replaces it whole.
 */
#include "StartOptions.h"

namespace app {

namespace {
StartOptions &current()
{
    static StartOptions options;
    return options;
}
} // namespace

void setStartOptions(const StartOptions &options)
{
    current() = options;
}

const StartOptions &startOptions()
{
    return current();
}

} // namespace app
