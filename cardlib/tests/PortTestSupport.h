#pragma once
// Shared helpers of the port-card tests: views of the simulated port space's log.

#include <cstdint>
#include <vector>

#include "SimPortSpace.h"

namespace adccardtest {

// On Windows a C++ exception cannot leave the card library (each module has its
// own runtime): a refusal reaches a caller of CADIO1 or CADIO2 as the processor's
// fault, and AdcPortRefused is seen only inside the library.
#if defined(_WIN32)
inline constexpr bool kTestsOnWindows = true;
#else
inline constexpr bool kTestsOnWindows = false;
#endif

struct PortWrite {
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

inline std::vector<PortWrite> WritesIn(const SimPortSpace& space, std::size_t from = 0)
{
    std::vector<PortWrite> out;
    const auto& log = space.Log();
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].write) out.push_back({log[i].port, log[i].value});
    return out;
}

inline std::vector<PortWrite> WritesTo(const SimPortSpace& space, std::uint16_t port, std::size_t from = 0)
{
    std::vector<PortWrite> out;
    for (const PortWrite& w : WritesIn(space, from))
        if (w.port == port) out.push_back(w);
    return out;
}

inline std::vector<std::uint16_t> PortsTouched(const SimPortSpace& space, std::size_t from = 0)
{
    std::vector<std::uint16_t> out;
    const auto& log = space.Log();
    for (std::size_t i = from; i < log.size(); ++i) out.push_back(log[i].port);
    return out;
}

}  // namespace adccardtest
