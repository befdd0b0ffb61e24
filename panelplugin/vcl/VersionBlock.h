#pragma once
// The version block a module carries on platforms without version resources:
//
//   8 bytes   magic "VERSBLK1"
//   u32 LE    total size of the block in bytes, header included
//   u32 LE    number of entries
//   entries   u16 LE key length, key bytes, u16 LE value length, value bytes
//
// Keys are value paths as VerQueryValue takes them; text values carry their
// terminating zero. The builder is constexpr so a module can place its block in
// a section of its own at compile time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vcl {

inline constexpr std::string_view VersionBlockMagic = "VERSBLK1";
inline constexpr std::size_t VersionBlockHeaderSize = 16;
inline constexpr std::uint32_t MaxVersionBlockSize = 64 * 1024;
// Name of the ELF section that holds a module's version block.
inline constexpr const char* VersionSectionName = ".versioninfo";

struct VersionEntry {
    std::string_view key;
    std::string_view value;  // bytes as stored (texts: include the terminating zero)
};

template <std::size_t Count>
constexpr std::size_t VersionBlockSize(const std::array<VersionEntry, Count>& entries)
{
    std::size_t size = VersionBlockHeaderSize;
    for (const VersionEntry& e : entries) size += 4 + e.key.size() + e.value.size();
    return size;
}

template <std::size_t Size, std::size_t Count>
constexpr std::array<unsigned char, Size> BuildVersionBlock(const std::array<VersionEntry, Count>& entries)
{
    std::array<unsigned char, Size> block{};
    std::size_t at = 0;
    auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) block[at++] = static_cast<unsigned char>(value >> (8 * i));
    };
    for (char c : VersionBlockMagic) block[at++] = static_cast<unsigned char>(c);
    put(Size, 4);
    put(Count, 4);
    for (const VersionEntry& e : entries) {
        put(e.key.size(), 2);
        for (char c : e.key) block[at++] = static_cast<unsigned char>(c);
        put(e.value.size(), 2);
        for (char c : e.value) block[at++] = static_cast<unsigned char>(c);
    }
    return block;
}

// True when `bytes` starts with a whole, well-formed block; `blockSize` receives
// its declared size (at most bytes.size() and MaxVersionBlockSize).
bool ValidateVersionBlock(std::span<const unsigned char> bytes, std::uint32_t& blockSize);

// Looks a key up in a block that ValidateVersionBlock accepted.
bool FindVersionValue(std::span<const unsigned char> block, std::string_view key,
                      std::span<const unsigned char>& value);

}  // namespace vcl
