// adc._adc: the extension behind the package adc (adc/__init__.py re-exports it).

#include <pybind11/pybind11.h>

#include "AdcCodes.h"
#include "AdcStatus.h"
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

}  // namespace

PYBIND11_MODULE(_adc, m)
{
    m.doc() = "The card library's classes for Python; import the package adc, not this module.";
    m.attr("__version__") = ADC_VERSION;
    BindConstants(m);
    m.def(
        "status_name", [](int code) { return AdcStatusName(code); }, py::arg("code"),
        R"doc(The card library's text for a status code ("configuring or starting the card
failed" for 103); "unknown status" for a code it never answers.
)doc");
    py::module_ sim = m.def_submodule("sim", "The simulated cards.");
    Bind(m, "adc", adcpython::BindCard);
    Bind(sim, "adc.sim", adcpython::BindSim);
}
