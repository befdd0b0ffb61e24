#pragma once
// adc.sim: the simulated cards as platforms for adc.Card, with their world sides.

#include <pybind11/pybind11.h>

namespace adcpython {

void BindSim(pybind11::module_& sim);

}  // namespace adcpython
