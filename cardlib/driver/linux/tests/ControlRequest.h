#pragma once
// A control request of the driver contract as a client fills it in.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AdcDriverContract.h"

namespace adccardtest {

inline adc_control_request Request(std::uint32_t code, const std::vector<std::uint8_t>& in,
                                   std::uint32_t outLength)
{
    adc_control_request r{};
    r.code = code;
    r.in_length = static_cast<std::uint32_t>(in.size());
    if (!in.empty()) std::memcpy(r.in, in.data(), std::min(in.size(), sizeof r.in));
    r.out_length = outLength;
    return r;
}

}  // namespace adccardtest
