#include "WindowsDeviceAccess.h"

#include <cstddef>
#include <cstdio>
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

namespace {

bool FindPresent(const AdcGuid& cls, unsigned long index, char* path, std::size_t pathCapacity)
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

}  // namespace

bool WindowsDeviceAccess::FindDevice(const AdcGuid& cls, unsigned long index, char* path,
                                     std::size_t pathCapacity)
{
    if (FindPresent(cls, index, path, pathCapacity)) {
        Forget();
        return true;
    }
    // No present card of the class: no driver serves one. The setup API names no folder.
    Failure none;
    none.reason = Failure::kNotFound;
    Remember(none);
    return false;
}

namespace {

// What the system's error of a failed call says of the card. A driver that holds
// the card for another open answers STATUS_DEVICE_BUSY, which arrives here as
// ERROR_BUSY: at the open, or, where the system hands out the handle before the
// driver has answered the open (Wine does), at the first request on it.
DeviceAccess::Failure FailureOf(DWORD error, bool opening, const char* where)
{
    DeviceAccess::Failure f;
    f.systemError = static_cast<int>(error);
    switch (error) {
    case ERROR_BUSY:
    case ERROR_SHARING_VIOLATION:
        f.reason = DeviceAccess::Failure::kBusy;
        break;
    // An open handle was granted its access: a request on it is denied once the
    // device object under it has been deleted (a delete pending, to Windows).
    case ERROR_ACCESS_DENIED:
        f.reason = opening ? DeviceAccess::Failure::kDenied : DeviceAccess::Failure::kRemoved;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
        f.reason = opening ? DeviceAccess::Failure::kNotFound : DeviceAccess::Failure::kRemoved;
        break;
    default:
        f.reason = DeviceAccess::Failure::kOther;
        break;
    }
    std::snprintf(f.where, sizeof f.where, "%s", where ? where : "");
    return f;
}

}  // namespace

DeviceAccess::Handle WindowsDeviceAccess::Open(const char* path)
{
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        Remember(FailureOf(GetLastError(), true, path));
        return nullptr;
    }
    Forget();
    return device;
}

bool WindowsDeviceAccess::Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength,
                                  void* out, std::uint32_t outCapacity, std::uint32_t& returned)
{
    DWORD bytes = 0;
    const BOOL ok =
        DeviceIoControl(device, code, const_cast<void*>(in), inLength, out, outCapacity, &bytes, nullptr);
    if (!ok) Remember(FailureOf(GetLastError(), false, ""));
    returned = ok ? (bytes < outCapacity ? bytes : outCapacity) : 0;
    return ok != FALSE;
}

bool WindowsDeviceAccess::Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got)
{
    DWORD bytes = 0;
    const BOOL ok = ReadFile(device, buffer, length, &bytes, nullptr);
    if (!ok) Remember(FailureOf(GetLastError(), false, ""));
    got = ok ? bytes : 0;
    return ok != FALSE;
}

void WindowsDeviceAccess::Close(Handle device) { CloseHandle(device); }

std::size_t DeviceAccess::SystemErrorText(int code, char* text, std::size_t capacity) noexcept
{
    char words[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, words, sizeof words, nullptr);
    // The system's texts end in a full stop and a line end, which a sentence
    // around them does not want.
    while (n > 0 &&
           (words[n - 1] == '\n' || words[n - 1] == '\r' || words[n - 1] == '.' || words[n - 1] == ' '))
        words[--n] = '\0';
    const int length = n > 0 ? std::snprintf(text, capacity, "%s", words)
                             : std::snprintf(text, capacity, "system error %d", code);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}
