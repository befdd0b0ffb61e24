#include "DeviceAccess.h"

namespace {

struct LastCall {
    const DeviceAccess* access = nullptr;
    DeviceAccess::Failure failure;
};

thread_local LastCall last;

}  // namespace

DeviceAccess::~DeviceAccess()
{
    if (last.access == this) last.access = nullptr;
}

DeviceAccess::Failure DeviceAccess::LastFailure() const
{
    return last.access == this ? last.failure : Failure{};
}

void DeviceAccess::Remember(const Failure& failure) const
{
    last.access = this;
    last.failure = failure;
}

void DeviceAccess::Forget() const
{
    last.access = this;
    last.failure = Failure{};
}
