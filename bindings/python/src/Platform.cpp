/*
 * Owns the one lock shared process-wide, created on first use.
 */
#include "Platform.h"

namespace adcpython {

Platform::~Platform() = default;

std::timed_mutex& SimLock()
{
    static std::timed_mutex lock;
    return lock;
}

}  // namespace adcpython
