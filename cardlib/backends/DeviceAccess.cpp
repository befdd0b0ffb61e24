#include "DeviceAccess.h"

DeviceAccess::~DeviceAccess() = default;
