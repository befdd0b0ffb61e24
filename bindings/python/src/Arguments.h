#pragma once
// The checks of the binding's arguments: a number outside what the card or the
// simulator takes raises ValueError naming the argument and its range, and an
// argument of the wrong type TypeError naming the argument, before anything is
// touched. The functions that take a Python object need the interpreter lock.

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace adcpython {

inline long long InRange(long long value, long long lo, long long hi, const char* what)
{
    if (value < lo || value > hi)
        throw pybind11::value_error(std::string(what) + " must be from " + std::to_string(lo) + " to " +
                                    std::to_string(hi) + ", not " + std::to_string(value));
    return value;
}

// `value` as an integer from `lo` to `hi`: anything Python takes as an index
// (int, bool, numpy's integers), never a float or a text. A Python int of any
// size is compared as it is, so a value beyond what C++ holds is out of range
// too, never a type error. `range` (empty: "from lo to hi") words the range in
// the message.
long long IntegerIn(pybind11::handle value, long long lo, long long hi, const char* what,
                    const std::string& range = {});

// A timeout in seconds: None (no limit) or a number from 0 to Python's own
// longest wait (threading.TIMEOUT_MAX); a longer one raises OverflowError, as
// Python's waits do, NaN and negative ones ValueError.
std::optional<double> Timeout(pybind11::handle value);

// Reads threading.TIMEOUT_MAX for Timeout; once, as the module is imported.
void ReadLongestTimeout();

}  // namespace adcpython
