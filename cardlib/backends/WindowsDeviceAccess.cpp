#include "WindowsDeviceAccess.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <windows.h>
#include <setupapi.h>

static_assert(sizeof(AdcGuid) == sizeof(GUID) && offsetof(AdcGuid, Data4) == offsetof(GUID, Data4),
              "AdcGuid is handed to the setup API as a GUID");
// The card's driver and its tools are 32-bit programs; these are the structure
// sizes the setup API expects from them.
static_assert(sizeof(void*) != 4 || sizeof(SP_DEVICE_INTERFACE_DATA) == 28);
static_assert(sizeof(void*) != 4 || sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);

bool WindowsDeviceAccess::FindDevice(const AdcGuid& cls, unsigned long index, char* path,
                                     std::size_t pathCapacity)
{
    GUID guid;
    std::memcpy(&guid, &cls, sizeof guid);

    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;

    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &interfaceData)) {
        SetupDiDestroyDeviceInfoList(set);
        return false;
    }

    // Only asks for the size; this call fails by design (no buffer).
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &required, nullptr);

    // A size too small for the fixed part would have the size field written
    // outside the block.
    auto* detail = required >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
                       ? static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required))
                       : nullptr;
    if (detail == nullptr) {
        SetupDiDestroyDeviceInfoList(set);
        return false;
    }

    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    bool found =
        SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, required, nullptr, nullptr) != FALSE;
    if (found) {
        const std::size_t maxPath = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
        const std::size_t length = strnlen(detail->DevicePath, maxPath);
        found = length < maxPath && length < pathCapacity;
        if (found) std::memcpy(path, detail->DevicePath, length + 1);
    }

    std::free(detail);
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

namespace {

// What the system's error of a failed call says of the card. A driver that holds
// the card for another open answers STATUS_DEVICE_BUSY, which arrives here as
// ERROR_BUSY: at the open, or, where the system hands out the handle before the
// driver has answered the open (Wine does), at the first request on it.
void NoteSystemError(bool opening)
{
    const DWORD error = GetLastError();
    AdcDeviceFailure why = AdcDeviceFailure::Failed;
    switch (error) {
    case ERROR_BUSY:
    case ERROR_SHARING_VIOLATION:
        why = AdcDeviceFailure::InUse;
        break;
    // An open handle was granted its access: a request on it is denied once the
    // device object under it has been deleted (a delete pending, to Windows).
    case ERROR_ACCESS_DENIED:
        why = opening ? AdcDeviceFailure::Denied : AdcDeviceFailure::Removed;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
        why = opening ? AdcDeviceFailure::NotFound : AdcDeviceFailure::Removed;
        break;
    default:
        break;
    }
    DeviceAccess::NoteFailure(why, error);
}

}  // namespace

DeviceAccess::Handle WindowsDeviceAccess::Open(const char* path)
{
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        NoteSystemError(true);
        return nullptr;
    }
    return device;
}

bool WindowsDeviceAccess::Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength,
                                  void* out, std::uint32_t outCapacity, std::uint32_t& returned)
{
    DWORD bytes = 0;
    const BOOL ok =
        DeviceIoControl(device, code, const_cast<void*>(in), inLength, out, outCapacity, &bytes, nullptr);
    if (!ok) NoteSystemError(false);
    returned = ok ? (bytes < outCapacity ? bytes : outCapacity) : 0;
    return ok != FALSE;
}

bool WindowsDeviceAccess::Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got)
{
    DWORD bytes = 0;
    const BOOL ok = ReadFile(device, buffer, length, &bytes, nullptr);
    if (!ok) NoteSystemError(false);
    got = ok ? bytes : 0;
    return ok != FALSE;
}

void WindowsDeviceAccess::Close(Handle device) { CloseHandle(device); }
