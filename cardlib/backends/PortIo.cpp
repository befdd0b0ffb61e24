#include "PortIo.h"

const char* AdcPortRefused::what() const noexcept {
    return write_ ? "the system refused a write to an I/O port"
                  : "the system refused a read from an I/O port";
}

void PortIo::Refused(std::uint16_t port, bool write) { throw AdcPortRefused(port, write); }
