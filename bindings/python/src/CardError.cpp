#include "CardError.h"

#include <Python.h>
#include <pybind11/pybind11.h>

#include "AdcStatus.h"

namespace py = pybind11;

namespace adcpython {

void RaiseCardError(int code, const char* operation)
{
    const py::object type = py::module_::import("adc._errors").attr("CardError");
    const py::object error = type(code, AdcStatusName(code), operation);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

void RaiseTimeout(const char* message)
{
    PyErr_SetString(PyExc_TimeoutError, message);
    throw py::error_already_set();
}

}  // namespace adcpython
