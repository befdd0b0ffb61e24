#pragma once
/// \file
/// The export markers of the card session's library (adc-card-session), a shared
/// library of its own over adc-card and adc-card-sim. Nothing crosses its
/// boundary as an exception: on Windows every module carries its own C++
/// runtime, and an exception thrown in one is not caught in another. Every
/// member that reports by exception is therefore inline in the headers: the
/// library hands back a SessionFault, and the caller's own module throws the
/// SessionError from it.

#if defined(ADC_SESSION_STATIC)
#  define ADC_SESSION_API
#  define ADC_SESSION_TYPE
#elif defined(_WIN32)
#  if defined(ADC_SESSION_BUILD)
#    define ADC_SESSION_API __declspec(dllexport)
#  else
#    define ADC_SESSION_API __declspec(dllimport)
#  endif
#  define ADC_SESSION_TYPE
#else
/// Marks what libadc-card-session exports.
#  define ADC_SESSION_API __attribute__((visibility("default")))
/// Marks a type of the headers alone (an exception) whose type information every
/// module shares.
#  define ADC_SESSION_TYPE __attribute__((visibility("default")))
#endif
