/*
 * Checks a version block held in memory and looks up values in it. One walker serves both:
 * validation counts the entries it passes, lookup stops at the first matching key. The declared
 * size bounds the walk, so it is compared with the real buffer first.
 */
#include "VersionBlock.h"

#include <cstring>

namespace vcl {

namespace {

std::uint32_t ReadLe(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    // Starts at the highest byte: the bytes 10 01 in hex give 0x0110.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

bool SameKey(std::string_view a, std::span<const unsigned char> b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = b[i];
        // Only ASCII letters fold; other bytes must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Walks the entries; calls `visit(key, value)` for each until it returns true.
template <typename Visit>
bool Walk(std::span<const unsigned char> block, std::uint32_t size, Visit visit)
{
    std::uint32_t count = ReadLe(block.data() + 12, 4);
    std::size_t at = VersionBlockHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::span<const unsigned char> parts[2];
        for (auto& part : parts) {
            // at never passes size, which is at least the header size by now, so the subtraction
            // cannot wrap.
            if (size - at < 2) return false;
            std::size_t length = ReadLe(block.data() + at, 2);
            at += 2;
            if (size - at < length) return false;
            part = block.subspan(at, length);
            at += length;
        }
        if (visit(parts[0], parts[1])) return true;
    }
    return false;
}

}  // namespace

bool ValidateVersionBlock(std::span<const unsigned char> bytes, std::uint32_t& blockSize)
{
    blockSize = 0;
    if (bytes.size() < VersionBlockHeaderSize) return false;
    if (std::memcmp(bytes.data(), VersionBlockMagic.data(), VersionBlockMagic.size()) != 0) return false;
    std::uint32_t size = ReadLe(bytes.data() + 8, 4);
    if (size < VersionBlockHeaderSize || size > bytes.size() || size > MaxVersionBlockSize) return false;
    std::uint32_t count = ReadLe(bytes.data() + 12, 4);
    // Every entry must lie inside the declared size; walk them all to see.
    std::uint32_t seen = 0;
    // The visitor returns true on the last declared entry, so false means an entry was cut short.
    // With a count of 0 it is never called, hence the exemption below.
    bool stopped = Walk(bytes, size, [&](auto, auto) { return ++seen == count; });
    if (count != 0 && !stopped) return false;
    blockSize = size;
    return true;
}

bool FindVersionValue(std::span<const unsigned char> block, std::string_view key,
                      std::span<const unsigned char>& value)
{
    std::uint32_t size = 0;
    if (!ValidateVersionBlock(block, size)) return false;
    return Walk(block, size, [&](std::span<const unsigned char> k, std::span<const unsigned char> v) {
        if (!SameKey(key, k)) return false;
        // Points into block, so it is valid only as long as those bytes; without a match value
        // stays untouched.
        value = v;
        return true;
    });
}

}  // namespace vcl
