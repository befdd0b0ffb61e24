#pragma once
// The checks of the binding's arguments: a number outside what the card or the
// simulator takes raises ValueError naming the argument, before anything is touched.

#include <pybind11/pybind11.h>

#include <string>

namespace adcpython {

inline long long InRange(long long value, long long lo, long long hi, const char* what)
{
    if (value < lo || value > hi)
        throw pybind11::value_error(std::string(what) + " must be from " + std::to_string(lo) + " to " +
                                    std::to_string(hi) + ", not " + std::to_string(value));
    return value;
}

}  // namespace adcpython
