#pragma once
// Version information of a module file, in the shape of the original platform's
// version functions: ask the size, read the block, query values by path
// ("\VarFileInfo\Translation", "\StringFileInfo\040904e4\ProductName").
// Each platform's build compiles one implementation; the file is untrusted input,
// and anything malformed reads as "no version information". None of them throws.
#include <cstdint>
#include <string>

namespace vcl {

// Size of the file's version block in bytes; 0 when it has none or it is unusable.
std::uint32_t GetFileVersionInfoSize(const std::string& fileName);

// Reads the file's version block into `block` (`size` bytes). False when the file
// no longer holds a usable block of at most `size` bytes.
bool GetFileVersionInfo(const std::string& fileName, std::uint32_t size, void* block);

// Finds a value in a block read by GetFileVersionInfo. Keys compare without
// regard to ASCII case. `*value` points into the block, `*length` is its size in
// bytes (for texts: with the terminating zero when the block carries one).
bool VerQueryValue(const void* block, const std::string& subBlock, const void** value, std::uint32_t* length);

}  // namespace vcl
