/*
 * Turns Python arguments into C++ numbers, or raises a Python exception whose message names the
 * argument and the value or type it got. Integers go through Python's index protocol and a range
 * check; timeouts become seconds, or an empty optional for None. ReadLongestTimeout must run
 * before Timeout, which compares against the limit it stores.
 */
#include "Arguments.h"

#include <cmath>
#include <cstdio>

namespace py = pybind11;

namespace adcpython {

namespace {

// While this is still 0, Timeout refuses every positive number.
double longestTimeout = 0;  // threading.TIMEOUT_MAX, read at import

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

[[noreturn]] void RaiseOverflow(const std::string& message)
{
    PyErr_SetString(PyExc_OverflowError, message.c_str());
    throw py::error_already_set();
}

}  // namespace

void ReadLongestTimeout()
{
    longestTimeout = py::module_::import("threading").attr("TIMEOUT_MAX").cast<double>();
}

long long IntegerIn(py::handle value, long long lo, long long hi, const char* what, const std::string& range)
{
    PyObject* const index = PyNumber_Index(value.ptr());
    if (!index) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be an integer, not " + Py_TYPE(value.ptr())->tp_name);
    }
    // Owns the new reference, so the throws below release it.
    const py::object number = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    // An int too large for long long, such as 2**64, gives v == -1 with overflow set and no Python
    // error; v alone could pass a range that includes -1.
    if (overflow != 0 || v < lo || v > hi)
        throw py::value_error(
            std::string(what) + " must be " +
            (range.empty() ? "from " + std::to_string(lo) + " to " + std::to_string(hi) : range) + ", not " +
            py::str(number).cast<std::string>());
    return v;
}

std::optional<double> Timeout(py::handle value)
{
    if (value.is_none()) return std::nullopt;
    const std::string longest = "at most threading.TIMEOUT_MAX (" + Number(longestTimeout) + " s)";
    const double seconds = PyFloat_AsDouble(value.ptr());
    // -1.0 is also a legitimate conversion, so only a pending error marks failure; a real -1
    // reaches the negative check below.
    if (seconds == -1.0 && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            RaiseOverflow("timeout must be " + longest + ", not " + py::str(value).cast<std::string>());
        }
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(std::string("timeout must be a number of seconds or None, not ") +
                             Py_TYPE(value.ptr())->tp_name);
    }
    // NaN compares false with everything and would slip past both range checks below.
    if (std::isnan(seconds)) throw py::value_error("timeout must be a number of seconds, not NaN");
    if (seconds < 0)
        throw py::value_error("timeout must be from 0 seconds on, or None, not " + Number(seconds));
    if (seconds > longestTimeout) RaiseOverflow("timeout must be " + longest + ", not " + Number(seconds));
    return seconds;
}

}  // namespace adcpython
