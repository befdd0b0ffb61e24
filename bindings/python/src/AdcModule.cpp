// adc._adc: the extension behind the package adc (adc/__init__.py re-exports it).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "AdcCodes.h"
#include "AdcPlatform.h"
#include "CADIO.h"
#include "CardError.h"
#include "DeviceAccess.h"
#include "AdcStatus.h"
#include "Arguments.h"
#include "Card.h"
#include "SimModule.h"

namespace py = pybind11;

namespace {

// Classes are created under the names people import them by (adc.Card,
// adc.sim.WdmCard), which pybind11 takes from a scope's __module__.
void Bind(py::module_& scope, const char* name, void (*bind)(py::module_&))
{
    scope.attr("__module__") = name;
    bind(scope);
    py::delattr(scope, "__module__");
}

void BindConstants(py::module_& m)
{
    struct Constant {
        const char* name;
        int value;
    };
    static const Constant constants[] = {
        {"WDM", kAdcWdmCard},
        {"ISA", kAdcIsaCard},
        {"LEGACY", kAdcLegacyCard},
        {"PT100", kAdcPt100},
        {"ANALOG", kAdcAnalogChip},
        {"TSIC", kAdcTsic},
        {"OK", kAdcOk},
        {"NOT_RUNNING", kAdcNotRunning},
        {"NO_TEMPERATURE", kAdcNoTemperature},
        {"START_FAILED", kAdcStartFailed},
        {"READ_FAILED", kAdcReadFailed},
        {"STOP_FAILED", kAdcStopFailed},
        {"NO_BACKEND", kAdcNoBackend},
        {"NO_READ_BUFFER", kAdcNoReadBuffer},
        {"NO_DEVICE", kAdcNoDevice},
        {"DATA_READ_FAILED", kAdcDataReadFailed},
        {"REQUEST_FAILED", kAdcRequestFailed},
    };
    for (const Constant& c : constants) m.attr(c.name) = c.value;
}

// The cards the system's platform finds, as adcctl list shows them: index and
// device path. Nothing found is an empty list, unless the device layer says the
// search itself failed (a folder this program may not read, say).
std::vector<std::pair<unsigned long, std::string>> ListCards()
{
    std::vector<std::pair<unsigned long, std::string>> found;
    DeviceAccess::Failure why;
    {
        const py::gil_scoped_release released;
        DeviceAccess& devices = AdcPlatform::System().Device();
        char path[4096];
        for (unsigned long i = 0; devices.FindDevice(kAdcCardInterface, i, path, sizeof path); ++i)
            found.emplace_back(i, path);
        why = devices.LastFailure();
    }
    using F = DeviceAccess::Failure;
    if (found.empty() && why.reason != F::kNone && why.reason != F::kNotFound)
        adcpython::RaiseCardError(kAdcNoDevice, "list_cards", {}, &why);
    return found;
}

// The device layer's reasons as adc.Reason names them, (value, name) each.
py::tuple Reasons()
{
    py::list reasons;
    for (int reason = 0; reason < 256; ++reason)
        if (const char* name = adcpython::ReasonName(reason)) reasons.append(py::make_tuple(reason, name));
    return py::tuple(reasons);
}

// The adc.CardError the module raises for a status code and a device failure.
py::object CardError(int code, const char* operation, int reason, const std::string& where, long long holder,
                     int systemError)
{
    DeviceAccess::Failure failure;
    failure.reason = reason;
    failure.holder = holder;
    failure.systemError = systemError;
    std::snprintf(failure.where, sizeof failure.where, "%s", where.c_str());
    return adcpython::CardErrorFor(code, operation, {}, &failure);
}

// `Type.__new__(Type)` alone would make an object whose C++ value was never
// constructed, which any method then uses. Calling the type itself goes through
// its slot, not through this entry, and keeps working.
PyObject* RefuseBareNew(PyObject*, PyObject* args)
{
    PyObject* type = PyTuple_Size(args) > 0 ? PyTuple_GetItem(args, 0) : nullptr;
    const char* name = type && PyType_Check(type) ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "object";
    PyErr_Format(PyExc_TypeError, "%s cannot be made by __new__ alone: call %s(...)", name, name);
    return nullptr;
}

PyMethodDef refuseBareNew = {"__new__", RefuseBareNew, METH_VARARGS, "Refused: call the type itself."};

// Pickling with protocol 0 or 1 would call the extension's base class on the
// object, which cannot make an instance and ends the process; no object of the
// extension has a state to pickle, so every protocol is refused.
void RefusePickle(const py::object& type)
{
    const std::string name = py::str(type.attr("__module__")).cast<std::string>() + "." +
                             py::str(type.attr("__qualname__")).cast<std::string>();
    type.attr("__reduce_ex__") = py::cpp_function(
        [name](py::handle, py::handle) -> py::object {
            throw py::type_error(name + " objects cannot be pickled or copied");
        },
        py::is_method(type), py::name("__reduce_ex__"), py::arg("protocol"));
}

void ForbidBareNew(py::module_& scope)
{
    const py::object function = py::reinterpret_steal<py::object>(PyCFunction_New(&refuseBareNew, nullptr));
    const py::object method = py::reinterpret_steal<py::object>(PyStaticMethod_New(function.ptr()));
    for (const auto item : scope.attr("__dict__").cast<py::dict>()) {
        if (!PyType_Check(item.second.ptr())) continue;
        auto* type = reinterpret_cast<PyTypeObject*>(item.second.ptr());
        if (!type->tp_dict) continue;
        PyDict_SetItemString(type->tp_dict, "__new__", method.ptr());
        PyType_Modified(type);
        RefusePickle(py::reinterpret_borrow<py::object>(item.second));
    }
}

}  // namespace

PYBIND11_MODULE(_adc, m)
{
    m.doc() = "The card library's classes for Python; import the package adc, not this module.";
    m.attr("__version__") = ADC_VERSION;
    // numpy's set-up for pybind11 runs on first use and takes the interpreter
    // lock inside: done here, at import, rather than in two threads' first read.
    (void)py::array_t<std::uint32_t>(0);
    BindConstants(m);
    adcpython::ReadLongestTimeout();
    m.def(
        "status_name", [](int code) { return AdcStatusName(code); }, py::arg("code"),
        R"doc(The card library's text for a status code ("configuring or starting the card
failed" for 103); "unknown status" for a code it never answers.
)doc");
    m.def("_list_cards", &ListCards);
    m.def("_reasons", &Reasons);
    m.def("_card_error", &CardError, py::arg("code"), py::arg("operation"), py::arg("reason"),
          py::arg("where"), py::arg("holder"), py::arg("system_error"));
    py::module_ sim = m.def_submodule("sim", "The simulated cards.");
    Bind(m, "adc", adcpython::BindCard);
    Bind(sim, "adc.sim", adcpython::BindSim);
    ForbidBareNew(m);
    ForbidBareNew(sim);
}
