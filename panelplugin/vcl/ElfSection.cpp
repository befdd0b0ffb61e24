/*
 * Walks an ELF section table to find one section by name and returns a view into the caller's
 * bytes, so nothing is copied and the view lives no longer than they do. The identification bytes
 * choose word size and byte order, the file header gives the table's place and the index of the
 * name section, and each entry's name is then looked up there. `section` is written only on
 * success.
 */
#include "ElfSection.h"

#include <cstdint>
#include <cstring>

namespace vcl {

namespace {

class Reader {
public:
    Reader(std::span<const unsigned char> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    // Reads an unsigned value of `size` bytes at `offset`; false when out of range.
    bool Read(std::uint64_t offset, int size, std::uint64_t& value) const
    {
        // The first test keeps the subtraction from wrapping, and comparing `size` with what is
        // left avoids an overflowing offset + size.
        if (offset > bytes_.size() || bytes_.size() - offset < static_cast<std::uint64_t>(size)) return false;
        value = 0;
        for (int i = 0; i < size; ++i) {
            // Takes the most significant byte first: the bytes 34 12 read as little-endian use
            // index 1, then 0, giving 0x12 and then 0x1234.
            int index = bigEndian_ ? i : size - 1 - i;
            value = value << 8 | bytes_[static_cast<std::size_t>(offset) + static_cast<std::size_t>(index)];
        }
        return true;
    }

private:
    std::span<const unsigned char> bytes_;
    bool bigEndian_;
};

constexpr std::uint32_t kSectionNoBits = 8;  // SHT_NOBITS: occupies no bytes in the file

}  // namespace

bool FindElfSection(std::span<const unsigned char> file, std::string_view name,
                    std::span<const unsigned char>& section)
{
    if (file.size() < 16 || std::memcmp(file.data(),
                                        "\x7f"
                                        "ELF",
                                        4) != 0)
        return false;
    const unsigned char elfClass = file[4], data = file[5];
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) return false;
    const bool wide = elfClass == 2;
    Reader r(file, data == 2);
    const int word = wide ? 8 : 4;

    std::uint64_t shoff = 0, shentsize = 0, shnum = 0, shstrndx = 0;
    if (!r.Read(wide ? 0x28 : 0x20, word, shoff) || !r.Read(wide ? 0x3A : 0x2E, 2, shentsize) ||
        !r.Read(wide ? 0x3C : 0x30, 2, shnum) || !r.Read(wide ? 0x3E : 0x32, 2, shstrndx))
        return false;
    // Entries may be larger than the known structure but not smaller, or the fields read below
    // would come from the next entry.
    const std::uint64_t minEntry = wide ? 0x40 : 0x28;
    if (shoff == 0 || shnum == 0 || shentsize < minEntry || shstrndx >= shnum) return false;
    // A cut or damaged file shows first in its section table, which must be whole.
    if (shoff > file.size() || (file.size() - shoff) / shentsize < shnum) return false;

    struct Header {
        std::uint64_t name, type, offset, size;
    };
    auto header = [&](std::uint64_t index, Header& h) {
        std::uint64_t base = shoff + index * shentsize;  // shnum, shentsize < 2^16: no overflow
        if (base < shoff) return false;
        return r.Read(base, 4, h.name) && r.Read(base + 4, 4, h.type) &&
               r.Read(base + (wide ? 0x18 : 0x10), word, h.offset) &&
               r.Read(base + (wide ? 0x20 : 0x14), word, h.size);
    };
    auto inFile = [&](const Header& h) {
        return h.type != kSectionNoBits && h.offset <= file.size() && file.size() - h.offset >= h.size;
    };

    Header names{};
    if (!header(shstrndx, names) || !inFile(names)) return false;
    for (std::uint64_t i = 0; i < shnum; ++i) {
        Header h{};
        if (!header(i, h)) return false;
        if (h.name >= names.size) continue;
        const unsigned char* start = file.data() + names.offset + h.name;
        std::size_t room = static_cast<std::size_t>(names.size - h.name);
        // The search stops at the end of the name section, so a name with no terminator there is
        // skipped rather than read beyond it.
        const void* nul = std::memchr(start, '\0', room);
        if (nul == nullptr) continue;
        std::string_view sectionName(
            reinterpret_cast<const char*>(start),
            static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - start));
        if (sectionName != name) continue;
        // The first section with the right name decides: if it has no bytes in the file, the
        // result is false without looking at later ones.
        if (!inFile(h)) return false;
        section = file.subspan(static_cast<std::size_t>(h.offset), static_cast<std::size_t>(h.size));
        return true;
    }
    return false;
}

}  // namespace vcl
