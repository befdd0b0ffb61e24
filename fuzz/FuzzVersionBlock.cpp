// Arbitrary bytes as a module file: the ELF section search, the version block
// check and the value lookups the caption makes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "ElfSection.h"
#include "VersionBlock.h"

namespace {

void Query(std::span<const unsigned char> block)
{
    std::uint32_t size = 0;
    if (!vcl::ValidateVersionBlock(block, size)) return;
    if (size > block.size()) __builtin_trap();
    static const char* const keys[] = {"\\VarFileInfo\\Translation",
                                       "\\StringFileInfo\\040904e4\\ProductName",
                                       "\\StringFileInfo\\040904E4\\FileVersion", ""};
    for (const char* key : keys) {
        std::span<const unsigned char> value;
        if (vcl::FindVersionValue(block.first(size), key, value) &&
            (value.data() < block.data() || value.data() + value.size() > block.data() + size))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so that any read past the input is caught.
    std::vector<unsigned char> file(data, data + size);
    std::span<const unsigned char> bytes(file.data(), file.size());
    std::span<const unsigned char> section;
    if (vcl::FindElfSection(bytes, vcl::VersionSectionName, section)) {
        if (section.data() < bytes.data() || section.data() + section.size() > bytes.data() + bytes.size())
            __builtin_trap();
        Query(section);
    }
    // The same bytes as a bare block.
    Query(bytes);
    return 0;
}
