#include "DeviceAccess.h"

namespace {

// Per thread, as errno is: two facades on two threads do not see each other's.
thread_local AdcDeviceFailure lastFailure = AdcDeviceFailure::None;
thread_local unsigned long lastSystemError = 0;

}  // namespace

DeviceAccess::~DeviceAccess() = default;

AdcDeviceFailure DeviceAccess::LastFailure() noexcept { return lastFailure; }

unsigned long DeviceAccess::LastSystemError() noexcept { return lastSystemError; }

void DeviceAccess::NoteFailure(AdcDeviceFailure why, unsigned long systemError) noexcept
{
    lastFailure = why;
    lastSystemError = why == AdcDeviceFailure::None ? 0 : systemError;
}
