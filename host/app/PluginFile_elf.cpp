#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PluginFile.h"

namespace adchost {

namespace {

// Owns the descriptor for as long as the object lives. It cannot be copied, since two owners would
// close the same number twice.
class File {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool Open() const { return fd_ >= 0; }
    // A failed fstat gives 0, so the caller meets it as an empty file.
    std::uint64_t Size() const
    {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    // Reads exactly `size` bytes at `offset`.
    bool Read(std::uint64_t offset, void* out, std::size_t size) const
    {
        auto* bytes = static_cast<unsigned char*>(out);
        while (size > 0) {
            // pread may return fewer bytes than asked, so the loop moves the pointer, offset and
            // remainder on by what came. A return of 0 means the file ended before `size` bytes,
            // which counts as failure.
            ssize_t n = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

std::string MachineName(unsigned machine)
{
    switch (machine) {
    case EM_386:
        return "i386";
    case EM_X86_64:
        return "x86-64";
    case EM_ARM:
        return "ARM";
    case EM_AARCH64:
        return "AArch64";
    case EM_RISCV:
        return "RISC-V";
    case EM_PPC64:
        return "PowerPC 64";
    case EM_S390:
        return "S/390";
    default:
        return "machine " + std::to_string(machine);
    }
}

std::string Bytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// End of `count` entries of `size` bytes from `offset`, or 0 when that overflows.
std::uint64_t EndOf(std::uint64_t offset, std::uint64_t count, std::uint64_t size)
{
    // The product is at most 65535 * 65535, far inside 64 bits, so just the addition needs a
    // guard. For example 13 entries of 56 bytes from offset 64 end at 792. Both callers pass a
    // non-zero offset or length, so 0 is free to mean overflow.
    const std::uint64_t length = count * size;  // both below 2^16
    return offset > UINT64_MAX - length ? 0 : offset + length;
}

// The headers of one ELF class, read in the running program's own byte order.
template <class Ehdr, class Phdr, class Shdr>
bool CheckHeaders(const File& file, std::uint64_t size, unsigned ownMachine, std::string& why)
{
    Ehdr header{};
    if (size < sizeof header || !file.Read(0, &header, sizeof header)) {
        why = "it is cut short: " + Bytes(size) + ", not even a whole ELF header";
        return false;
    }
    if (header.e_machine != ownMachine) {
        why = "it is built for " + MachineName(header.e_machine) + ", not for this host's " +
              MachineName(ownMachine);
        return false;
    }
    if (header.e_type != ET_DYN) {
        why = header.e_type == ET_EXEC ? "it is a program, not a shared object"
              : header.e_type == ET_REL
                  ? "it is an object file not yet linked, not a shared object"
                  : "it is no shared object (ELF type " + std::to_string(header.e_type) + ")";
        return false;
    }
    // The entry size must equal the struct's, because the table is read below in one go as an
    // array of Phdr.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Phdr)) {
        why = "it is damaged: its header gives no program headers the loader could use";
        return false;
    }
    const std::uint64_t programEnd = EndOf(header.e_phoff, header.e_phnum, header.e_phentsize);
    if (programEnd == 0 || programEnd > size) {
        why = "it is cut short: its program headers end past its " + Bytes(size);
        return false;
    }
    // An offset of 0 means the file has no section table, which loading does not need. Where there
    // is one, linkers usually put it near the end of the file, so a cut often shows here first.
    if (header.e_shoff != 0) {
        const std::uint64_t sectionEnd = EndOf(header.e_shoff, header.e_shnum, header.e_shentsize);
        if (header.e_shentsize != sizeof(Shdr) || sectionEnd == 0 || sectionEnd > size) {
            why = "it is cut short: its section headers end past its " + Bytes(size);
            return false;
        }
    }
    std::vector<Phdr> segments(header.e_phnum);
    if (!file.Read(header.e_phoff, segments.data(), segments.size() * sizeof(Phdr))) {
        why = "it cannot be read: " + std::string(std::strerror(errno != 0 ? errno : EIO));
        return false;
    }
    bool dynamic = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Phdr& s = segments[i];
        dynamic = dynamic || s.p_type == PT_DYNAMIC;
        // The offset is tested first so that the subtraction cannot wrap below zero, and the sum
        // is never used for the test because it could overflow. With a size of 1000, an offset of
        // 900 and 200 bytes in the file, 200 exceeds the 100 left and the segment is reported as
        // needing bytes up to 1100.
        if (s.p_offset > size || s.p_filesz > size - s.p_offset) {
            why = "it is cut short: its segment " + std::to_string(i) + " needs bytes up to " +
                  std::to_string(static_cast<std::uint64_t>(s.p_offset) + s.p_filesz) + ", the file has " +
                  Bytes(size);
            return false;
        }
    }
    if (!dynamic) {
        why = "it has no dynamic section: it is no shared object a program can load";
        return false;
    }
    return true;
}

}  // namespace

bool IsWholeSharedObject(const std::string& path, std::string& why)
{
    // Before opening: a folder opens and reads as nothing, a FIFO blocks the open.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "it is a folder, not a plug-in file" : "it is no regular file";
        return false;
    }
    File file(path);
    if (!file.Open()) {
        why = "cannot open it: " + std::string(std::strerror(errno));
        return false;
    }
    const std::uint64_t size = file.Size();
    unsigned char ident[EI_NIDENT] = {};
    if (size == 0) {
        why = "it is empty";
        return false;
    }
    if (size < EI_NIDENT || !file.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        why = "it is no shared object: it does not begin as an ELF file does";
        return false;
    }
    // The architecture the file must have is the running program's own.
    unsigned char own[EI_NIDENT] = {};
    Elf64_Half ownMachine = 0;
    File self("/proc/self/exe");
    if (!self.Read(0, own, sizeof own) ||
        !self.Read(offsetof(Elf64_Ehdr, e_machine), &ownMachine, sizeof ownMachine)) {
        why = "this host cannot read its own executable to learn its architecture";
        return false;
    }
    if (ident[EI_CLASS] != own[EI_CLASS]) {
        why = std::string("it is a ") + (ident[EI_CLASS] == ELFCLASS32 ? "32-bit" : "64-bit") +
              " file; this host loads " + (own[EI_CLASS] == ELFCLASS32 ? "32-bit" : "64-bit") + " plug-ins";
        return false;
    }
    if (ident[EI_DATA] != own[EI_DATA]) {
        why = "its byte order is not this host's";
        return false;
    }
    if (own[EI_CLASS] == ELFCLASS64)
        return CheckHeaders<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(file, size, ownMachine, why);
    return CheckHeaders<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(file, size, ownMachine, why);
}

}  // namespace adchost
