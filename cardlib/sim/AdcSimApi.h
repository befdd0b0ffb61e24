#pragma once
/// \file
/// The export marker of the card simulators' library (adc-card-sim), which is a
/// shared library of its own beside adc-card: applications, the driver and
/// language bindings link it. A build that compiles the simulators' sources into
/// its own module instead (no library in between) defines ADC_SIM_STATIC.

#if defined(ADC_SIM_STATIC)
#  define ADC_SIM_API
#elif defined(_WIN32)
#  if defined(ADC_SIM_BUILD)
#    define ADC_SIM_API __declspec(dllexport)
#  else
#    define ADC_SIM_API __declspec(dllimport)
#  endif
#else
/// Marks what libadc-card-sim exports.
#  define ADC_SIM_API __attribute__((visibility("default")))
#endif
