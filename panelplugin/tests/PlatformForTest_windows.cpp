/*
 * Implements the test helpers with Win32 calls and reads a module's exports straight from its PE
 * file, without loading it. Exports goes from the DOS header to the NT headers, the section table
 * and the export directory, turning each relative virtual address (RVA) into a file offset through
 * the sections. Every structure is fetched by ReadAt, which refuses to leave the image, so a
 * damaged file ends in an empty list. Only 32-bit images are accepted.
 */
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "PlatformForTest.h"

namespace adcpaneltest {

std::string OwnExecutablePath()
{
    char path[MAX_PATH + 1] = {};
    // A path that does not fit returns the buffer size itself, so the check below turns a cut path
    // into an empty string.
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

void SetLastSystemError(int code) { SetLastError(static_cast<DWORD>(code)); }

int FileNotFoundError() { return ERROR_FILE_NOT_FOUND; }

std::string FileNotFoundText()
{
    char text[512] = {};
    // The system text may hold insert markers, and no arguments are passed for them, so they have
    // to be ignored.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_FILE_NOT_FOUND, 0, text, sizeof text, nullptr);
    // The system ends its texts with a full stop and a line break.
    while (n > 0 && (static_cast<unsigned char>(text[n - 1]) <= ' ' || text[n - 1] == '.')) --n;
    return std::string(text, n);
}

namespace {

// The export table of a PE file, read from the file itself: each exported name
// and whether its address lies in an executable section.
struct Export {
    std::string name;
    bool code;
};

// Copies a T out of the image, or returns false when it would not fit whole. T must be a plain
// structure, and memcpy allows any alignment.
template <typename T>
bool ReadAt(const std::vector<char>& image, std::size_t offset, T& value)
{
    // Comparing the offset first keeps the subtraction from wrapping. With 100 bytes and offset
    // 98, 2 bytes remain, so a 4-byte read fails.
    if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return true;
}

std::vector<Export> Exports(const std::string& file)
{
    // A file that cannot be opened reads as an empty image and fails at the first header.
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Export> exports;

    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS32 nt;
    if (!ReadAt(image, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return exports;
    const std::size_t ntAt = static_cast<std::size_t>(dos.e_lfanew);
    // The 64-bit optional header has another layout, so its magic number must be refused before
    // any field behind it is used.
    if (!ReadAt(image, ntAt, nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return exports;
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    // The section table follows the optional header, whose length the file states itself; sizeof
    // would be wrong for a file with another length.
    const std::size_t sectionsAt =
        ntAt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!ReadAt(image, sectionsAt + i * sizeof(IMAGE_SECTION_HEADER), sections[i])) return exports;

    auto section = [&](std::uint32_t rva) -> const IMAGE_SECTION_HEADER* {
        for (const auto& s : sections) {
            // A virtual size of zero falls back to the size of the raw data.
            const std::uint32_t size = s.Misc.VirtualSize != 0 ? s.Misc.VirtualSize : s.SizeOfRawData;
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size) return &s;
        }
        return nullptr;
    };
    auto fileOffset = [&](std::uint32_t rva) -> std::size_t {
        const IMAGE_SECTION_HEADER* s = section(rva);
        // For a section at RVA 0x2000 with raw data at 0x600, RVA 0x2010 becomes offset 0x610. An
        // address outside all sections gives the image size, where any read fails.
        return s != nullptr ? rva - s->VirtualAddress + s->PointerToRawData : image.size();
    };

    const IMAGE_DATA_DIRECTORY& dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    IMAGE_EXPORT_DIRECTORY table;
    if (dir.Size == 0 || !ReadAt(image, fileOffset(dir.VirtualAddress), table)) return exports;
    // Three tables work together: entry i of the names and of the ordinals belong to each other,
    // and the ordinal is the index into the function addresses. Functions exported by number alone
    // have no name and do not appear.
    for (DWORD i = 0; i < table.NumberOfNames; ++i) {
        DWORD nameRva = 0;
        WORD ordinal = 0;
        DWORD functionRva = 0;
        if (!ReadAt(image, fileOffset(table.AddressOfNames) + 4 * i, nameRva) ||
            !ReadAt(image, fileOffset(table.AddressOfNameOrdinals) + 2 * i, ordinal) ||
            !ReadAt(image, fileOffset(table.AddressOfFunctions) + 4 * std::size_t{ordinal}, functionRva))
            return {};
        const std::size_t nameAt = fileOffset(nameRva);
        if (nameAt >= image.size()) return {};
        const char* name = image.data() + nameAt;
        // The search for the terminator stops at the end of the image.
        const std::size_t length = strnlen(name, image.size() - nameAt);
        const IMAGE_SECTION_HEADER* target = section(functionRva);
        // An address outside every section counts as data, like one in a section that is not
        // executable.
        exports.push_back({std::string(name, length),
                           target != nullptr && (target->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0});
    }
    return exports;
}

}  // namespace

bool SystemHasMessageBox() { return true; }

std::set<std::string> ExportedNames(const std::string& file)
{
    std::set<std::string> names;
    for (const Export& e : Exports(file)) names.insert(e.name);
    return names;
}

std::set<std::string> ExportedDataNames(const std::string& file)
{
    std::set<std::string> names;
    for (const Export& e : Exports(file))
        if (!e.code) names.insert(e.name);
    return names;
}

bool LoadedModule::Open(const std::string& file)
{
    Close();
    handle_ = LoadLibraryA(file.c_str());
    // The text is written on failure only, so an earlier message survives a later success.
    if (handle_ == nullptr) error_ = "LoadLibraryA failed, error " + std::to_string(GetLastError());
    return handle_ != nullptr;
}

void LoadedModule::Close()
{
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

void* LoadedModule::Symbol(const char* name) const
{
    // GetProcAddress finds variables as well as functions; for a variable the result is the
    // address of the variable itself.
    return handle_ != nullptr ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name))
                              : nullptr;
}

}  // namespace adcpaneltest
