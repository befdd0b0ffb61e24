#include "Platform.h"

namespace adcpython {

Platform::~Platform() = default;

std::mutex& SimLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace adcpython
