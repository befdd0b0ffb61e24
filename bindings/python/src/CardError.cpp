/*
 * Turns a status code or a device-layer failure into a Python exception and throws it through C++.
 * RaiseCardError collects the words, the status name and the failure's details, builds a CardError
 * instance from them, sets it as the current Python error and then throws. LibraryMember and
 * Explain supply the name hint and the fallback wording.
 */
#include "CardError.h"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstring>

#include "AdcStatus.h"

namespace py = pybind11;

namespace adcpython {

// Each reason has its own sentence; kNone falls to the default and gives an empty string. A busy
// card with holder 4321 reads "is held by process 4321", with holder 0 "is held by another
// program".
std::string Explain(const DeviceAccess::Failure& f)
{
    using F = DeviceAccess::Failure;
    const std::string where = f.where;
    switch (f.reason) {
    case F::kNotFound:
        if (where.empty()) return "no card found: no driver serves one";
        return "no card found in " + where +
               ": no driver serves a card there (start one, or name the folder one serves in "
               "ADC_DEVICE_ROOT)";
    case F::kBusy:
        return "the card " + where + " is held by " +
               (f.holder > 0 ? "process " + std::to_string(f.holder) : std::string("another program"));
    case F::kDenied:
        return "this program may not open the card " + where;
    case F::kRemoved:
        return "the card " + where + " went away";
    case F::kOther:
        return "the card " + where + " cannot be opened" +
               (f.systemError != 0 ? std::string(": ") + std::strerror(f.systemError) : std::string());
    default:
        return {};
    }
}

namespace {

// The card library member whose status a binding operation reports, so that a
// status shared by two failures is named after the one that happened (105 is
// a failed stop for stop() and a failed line for the lines).
const char* LibraryMember(const char* operation)
{
    static const char* const members[][2] = {
        {"stop", "ADStop"},
        {"stop_all", "ADStopAll"},
        {"close", "ADStop"},
        {"switch_status", "ReadLSwitch"},
        {"switch_position", "WriteLSwitch"},
        {"key", "ReadKey"},
        {"power_monitor", "ReadPwrMon"},
        {"led", "ReadLED"},
        {"relay", "ReadRelay"},
    };
    // A null or unlisted operation gives nullptr, so no particular member is named.
    if (operation)
        for (const auto& m : members)
            if (std::strcmp(m[0], operation) == 0) return m[1];
    return nullptr;
}

}  // namespace

void RaiseCardError(int code, const char* operation, const std::string& detail,
                    const DeviceAccess::Failure* failure)
{
    const py::module_ errors = py::module_::import("adc._errors");
    const py::object type = errors.attr("CardError");
    py::dict extra;
    std::string text = detail;
    // Without a failure `extra` stays empty and the constructor gets no keyword arguments.
    if (failure && failure->reason != DeviceAccess::Failure::kNone) {
        extra["reason"] = errors.attr("Reason")(failure->reason);
        extra["path"] = failure->where[0] ? py::object(py::str(failure->where)) : py::object(py::none());
        extra["holder"] =
            failure->holder > 0 ? py::object(py::int_(failure->holder)) : py::object(py::none());
        extra["system_error"] =
            failure->systemError != 0 ? py::object(py::int_(failure->systemError)) : py::object(py::none());
        // The caller's own words win; Explain() only fills an empty detail.
        if (text.empty()) text = Explain(*failure);
    }
    const py::object error = type(code, AdcStatusNameFor(code, LibraryMember(operation)), operation,
                                  text.empty() ? py::object(py::none()) : py::object(py::str(text)), **extra);
    // The error must be set before the throw, because error_already_set picks up the current
    // Python error when it is constructed.
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

void RaiseTimeout(const std::string& message)
{
    PyErr_SetString(PyExc_TimeoutError, message.c_str());
    throw py::error_already_set();
}

}  // namespace adcpython
