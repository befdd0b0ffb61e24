/*
 * Executes x86 port instructions once the calling thread holds the kernel's permission for the
 * port. In and Out first look in a per-thread bitmap and ask ioperm for the single port on a miss,
 * while Request fills the bitmap for a whole window beforehand. A bit is set only after ioperm has
 * succeeded.
 */
#include "HardwarePortSpace.h"

#include <sys/io.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t kPorts = 0x10000;

// What the kernel granted the calling thread; a mirror of its I/O bitmap, which
// ioperm only ever extends here.
struct Grants {
    std::uint64_t bits[kPorts / 64] = {};
};
thread_local std::unique_ptr<Grants> t_grants;

bool Granted(std::uint32_t port)
{
    const Grants* g = t_grants.get();
    // Port 0x378 (888) is bit 56 of word 13.
    return g != nullptr && ((g->bits[port >> 6] >> (port & 63)) & 1u) != 0;
}

// from + count never passes kPorts.
bool GrantRange(std::uint32_t from, std::uint32_t count)
{
    bool all = true;
    for (std::uint32_t p = from; p < from + count && all; ++p) all = Granted(p);
    if (all) return true;
    if (!t_grants) {
        // Allocated before ioperm is called, so running out of memory never leaves a grant that
        // the bitmap does not show.
        t_grants.reset(new (std::nothrow) Grants);
        if (!t_grants) return false;
    }
    if (ioperm(from, count, 1) != 0) return false;
    for (std::uint32_t p = from; p < from + count; ++p)
        t_grants->bits[p >> 6] |= std::uint64_t{1} << (p & 63);
    return true;
}

inline std::uint8_t InByte(std::uint16_t port)
{
    std::uint8_t value;
    __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

inline void OutByte(std::uint16_t port, std::uint8_t value)
{
    __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

}  // namespace

bool HardwarePortSpace::Request(std::uint16_t base, std::uint32_t count)
{
    count = std::min(count, kPorts);
    if (count == 0) return true;
    // Base 0xFFFE with count 4 asks for 2 ports there, then for 2 from port 0.
    const std::uint32_t first = std::min<std::uint32_t>(count, kPorts - base);
    if (!GrantRange(base, first)) return false;
    return first == count || GrantRange(0, count - first);
}

bool HardwarePortSpace::In(std::uint16_t port, std::uint8_t& value)
{
    if (!Granted(port) && !GrantRange(port, 1)) return false;
    value = InByte(port);
    return true;
}

bool HardwarePortSpace::Out(std::uint16_t port, std::uint8_t value)
{
    if (!Granted(port) && !GrantRange(port, 1)) return false;
    OutByte(port, value);
    return true;
}
