/*
 * Turns a failed card call into a Python exception. A status code gets a name, looked up with the
 * library member behind the failed operation, and a text: the caller's own detail if there is one,
 * else a sentence made from the device layer's failure record. Building the exception object is
 * separate from raising it, so both uses share one wording. Nothing is kept between calls, and the
 * Python class is looked up afresh each time.
 */
#include "CardError.h"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstring>

#include "AdcStatus.h"

namespace py = pybind11;

namespace adcpython {

std::string Explain(const DeviceAccess::Failure& f)
{
    using F = DeviceAccess::Failure;
    const std::string where = f.where;
    const std::string system = f.systemError != 0 ? std::string(": ") + std::strerror(f.systemError) : "";
    // The cast lets the compiler check the cases against the enumeration. A number that matches
    // none of them leaves the switch and is printed as a number by the last return.
    switch (static_cast<F::Reason>(f.reason)) {
    case F::kNone:
        return {};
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
        return "the card " + where + " cannot be opened" + system;
    case F::kNotACard:
        return "the device " + where + " answers no card's requests: it is some other file, not a card's";
    }
    return "the card " + where + " cannot be had (the device layer's reason " + std::to_string(f.reason) +
           ")" + system;
}

const char* ReasonName(int reason)
{
    using F = DeviceAccess::Failure;
    switch (static_cast<F::Reason>(reason)) {
    case F::kNone:
        return nullptr;
    case F::kNotFound:
        return "NOT_FOUND";
    case F::kBusy:
        return "BUSY";
    case F::kDenied:
        return "DENIED";
    case F::kOther:
        return "OTHER";
    case F::kRemoved:
        return "REMOVED";
    case F::kNotACard:
        return "NOT_A_CARD";
    }
    return nullptr;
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
    // A null operation skips the search, and an operation missing from the table ends it without a
    // match; both give null. For example "led" gives "ReadLED".
    if (operation)
        for (const auto& m : members)
            if (std::strcmp(m[0], operation) == 0) return m[1];
    return nullptr;
}

}  // namespace

py::object CardErrorFor(int code, const char* operation, const std::string& detail,
                        const DeviceAccess::Failure* failure)
{
    const py::object type = py::module_::import("adc._errors").attr("CardError");
    // Stays empty without a device failure, so the class is then called with no keyword arguments
    // and its own defaults apply.
    py::dict extra;
    std::string text = detail;
    if (failure && failure->reason != DeviceAccess::Failure::kNone) {
        // As a number: adc.CardError names the reasons it knows and keeps any other.
        extra["reason"] = py::int_(failure->reason);
        extra["path"] = failure->where[0] ? py::object(py::str(failure->where)) : py::object(py::none());
        extra["holder"] =
            failure->holder > 0 ? py::object(py::int_(failure->holder)) : py::object(py::none());
        extra["system_error"] =
            failure->systemError != 0 ? py::object(py::int_(failure->systemError)) : py::object(py::none());
        // The caller's detail wins over the generated sentence; the reason, path and holder are
        // attached in either case.
        if (text.empty()) text = Explain(*failure);
    }
    return type(code, AdcStatusNameFor(code, LibraryMember(operation)), operation,
                text.empty() ? py::object(py::none()) : py::object(py::str(text)), **extra);
}

void RaiseCardError(int code, const char* operation, const std::string& detail,
                    const DeviceAccess::Failure* failure)
{
    const py::object error = CardErrorFor(code, operation, detail, failure);
    // The error has to be set before the throw, because error_already_set takes over the pending
    // Python error when it is constructed. Python holds its own reference to the object, so
    // `error` may go out of scope.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

void RaiseTimeout(const std::string& message)
{
    PyErr_SetString(PyExc_TimeoutError, message.c_str());
    throw py::error_already_set();
}

}  // namespace adcpython
