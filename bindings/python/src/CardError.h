#pragma once
// How the binding reports failures to Python. A status code of the card library
// becomes adc.CardError, whose class lives in the package (adc/_errors.py) so
// that Python code can subclass and construct it as usual. Every function here
// needs the interpreter lock and throws pybind11::error_already_set with the
// Python exception set.

#include <pybind11/pybind11.h>

#include <string>

#include "DeviceAccess.h"

namespace adcpython {

// The adc.CardError for `code`: `detail` says what went wrong in words (empty:
// the status's name says it); `failure`, where given and not kNone, is the
// device layer's reason.
pybind11::object CardErrorFor(int code, const char* operation, const std::string& detail = {},
                              const DeviceAccess::Failure* failure = nullptr);

// Raises CardErrorFor(...).
[[noreturn]] void RaiseCardError(int code, const char* operation, const std::string& detail = {},
                                 const DeviceAccess::Failure* failure = nullptr);

// Raises adc.CardError unless `status` is 0.
inline void Check(int status, const char* operation)
{
    if (status != 0) RaiseCardError(status, operation);
}

[[noreturn]] void RaiseTimeout(const std::string& message);

// The device layer's reason in words, as a person acts on it.
std::string Explain(const DeviceAccess::Failure& failure);

// The name adc.Reason gives a reason of the device layer ("NOT_A_CARD"); null
// for kNone and for a value the device layer does not give. Every reason has
// one: the compiler refuses a reason this switch leaves out.
const char* ReasonName(int reason);

}  // namespace adcpython
