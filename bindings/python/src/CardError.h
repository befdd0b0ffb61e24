#pragma once
// How the binding reports failures to Python. A status code of the card library
// becomes adc.CardError(code, name, operation), whose class lives in the package
// (adc/_errors.py) so that Python code can subclass and construct it as usual.
// Every function here needs the interpreter lock and throws
// pybind11::error_already_set with the Python exception set.

namespace adcpython {

[[noreturn]] void RaiseCardError(int code, const char* operation);

// Raises adc.CardError unless `status` is 0.
inline void Check(int status, const char* operation)
{
    if (status != 0) RaiseCardError(status, operation);
}

[[noreturn]] void RaiseTimeout(const char* message);

}  // namespace adcpython
