/*
 * Holds the throw that ends a refused port sequence and the per-thread depth of facade guards.
 */
#include "PortIo.h"

const char* AdcPortRefused::what() const noexcept
{
    return write_ ? "the system refused a write to an I/O port"
                  : "the system refused a read from an I/O port";
}

void PortIo::Refused(std::uint16_t port, bool write) { throw AdcPortRefused(port, write); }

namespace {
// A count, not a flag: leaving an inner scope keeps the outer one active.
thread_local int t_guards = 0;
}  // namespace

PortGuardScope::PortGuardScope() noexcept { ++t_guards; }
PortGuardScope::~PortGuardScope() { --t_guards; }
bool PortGuardScope::Active() noexcept { return t_guards > 0; }
