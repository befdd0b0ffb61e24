// Version information on ELF platforms: the block lives in a section of its own
// in the module file (see VersionBlock.h).
#include <cstring>
#include <fstream>
#include <vector>

#include "ElfSection.h"
#include "VersionBlock.h"
#include "VersionInfo.h"

namespace vcl {

namespace {

// Larger files are no module of ours; refusing them bounds the memory spent.
constexpr std::uint64_t kMaxModuleFileSize = 256ull << 20;

bool ReadBlock(const std::string& fileName, std::vector<unsigned char>& block)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    if (length <= 0 || static_cast<std::uint64_t>(length) > kMaxModuleFileSize) return false;
    in.seekg(0, std::ios::beg);
    std::vector<unsigned char> file(static_cast<std::size_t>(length));
    if (!in.read(reinterpret_cast<char*>(file.data()), length)) return false;

    std::span<const unsigned char> section;
    if (!FindElfSection(file, VersionSectionName, section)) return false;
    std::uint32_t size = 0;
    if (!ValidateVersionBlock(section, size)) return false;
    block.assign(section.begin(), section.begin() + size);
    return true;
}

}  // namespace

std::uint32_t GetFileVersionInfoSize(const std::string& fileName)
{
    std::vector<unsigned char> block;
    try {
        if (!ReadBlock(fileName, block)) return 0;
    } catch (...) {  // allocation failure: no usable version information
        return 0;
    }
    return static_cast<std::uint32_t>(block.size());
}

bool GetFileVersionInfo(const std::string& fileName, std::uint32_t size, void* block)
{
    if (block == nullptr) return false;
    std::vector<unsigned char> bytes;
    try {
        if (!ReadBlock(fileName, bytes)) return false;
    } catch (...) {
        return false;
    }
    if (bytes.size() > size) return false;
    std::memcpy(block, bytes.data(), bytes.size());
    return true;
}

bool VerQueryValue(const void* block, const std::string& subBlock, const void** value, std::uint32_t* length)
{
    if (block == nullptr || value == nullptr || length == nullptr) return false;
    const auto* bytes = static_cast<const unsigned char*>(block);
    // The block states its own size, as the platform's version blocks do; only a
    // block that GetFileVersionInfo filled is ever passed here.
    std::uint32_t size = static_cast<std::uint32_t>(bytes[8]) | static_cast<std::uint32_t>(bytes[9]) << 8 |
                         static_cast<std::uint32_t>(bytes[10]) << 16 |
                         static_cast<std::uint32_t>(bytes[11]) << 24;
    if (std::memcmp(bytes, VersionBlockMagic.data(), VersionBlockMagic.size()) != 0 ||
        size > MaxVersionBlockSize || size < VersionBlockHeaderSize)
        return false;
    std::span<const unsigned char> found;
    if (!FindVersionValue(std::span<const unsigned char>(bytes, size), subBlock, found)) return false;
    *value = found.data();
    *length = static_cast<std::uint32_t>(found.size());
    return true;
}

}  // namespace vcl
