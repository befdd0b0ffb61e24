// Version information on Windows: the system's own version functions.
#include <windows.h>

// The declarations below share their names with the system's ANSI/wide macros.
#undef GetFileVersionInfoSize
#undef GetFileVersionInfo
#undef VerQueryValue

#include "VersionInfo.h"

namespace vcl {

std::uint32_t GetFileVersionInfoSize(const std::string& fileName)
{
    DWORD handle = 0;
    return GetFileVersionInfoSizeA(fileName.c_str(), &handle);
}

bool GetFileVersionInfo(const std::string& fileName, std::uint32_t size, void* block)
{
    return block != nullptr && GetFileVersionInfoA(fileName.c_str(), 0, size, block) != FALSE;
}

bool VerQueryValue(const void* block, const std::string& subBlock, const void** value, std::uint32_t* length)
{
    if (block == nullptr || value == nullptr || length == nullptr) return false;
    void* found = nullptr;
    UINT size = 0;
    if (!VerQueryValueA(block, subBlock.c_str(), &found, &size) || found == nullptr) return false;
    *value = found;
    *length = size;
    return true;
}

}  // namespace vcl
