#pragma once
// Finds a named section in the bytes of an ELF file (32 or 64 bit, either byte
// order). The bytes are untrusted: every offset and size is checked against
// them, and anything malformed reads as "not found".
#include <span>
#include <string_view>

namespace vcl {

bool FindElfSection(std::span<const unsigned char> file, std::string_view name,
                    std::span<const unsigned char>& section);

}  // namespace vcl
