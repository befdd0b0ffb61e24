#pragma once
/// \file
/// The machine's own I/O ports. On x86 Linux every thread asks the kernel for its
/// window with ioperm before the first access (the permission belongs to the
/// thread) and keeps what was granted; an access to a port that was not granted
/// asks for that port alone. A refused request (EPERM without CAP_SYS_RAWIO,
/// ENOSYS on a kernel built without port access, or any other error) is answered
/// false and the port instruction is not executed. On a processor without port
/// instructions every access is refused.

#include "PortSpace.h"

/// The system's own I/O ports (where the system has them and lets the program use them).
class ADC_CARD_API HardwarePortSpace final : public PortSpace {
public:
    bool Request(std::uint16_t base, std::uint32_t count) override;
    bool In(std::uint16_t port, std::uint8_t& value) override;
    bool Out(std::uint16_t port, std::uint8_t value) override;
};
