#pragma once
// The few functions of the maths library the card model needs, written so that
// they compile freestanding: the model also runs where no C library is, and its
// data must come out the same wherever it runs. Each is accurate to an ulp or two
// over the arguments the model gives it, which is all the model's rounding to
// whole converter steps asks for.

#include <stdint.h>

namespace adccard {

// sin(x) for |x| below about a million.
double Sine(double x);
// e^x; 0 below -745, and the largest double above 709.
double Exponential(double x);
// Rounds half away from zero, as lround does; |x| below 2^62.
int64_t RoundHalfAway(double x);
// Rounds half to even, as nearbyint does in the default rounding mode; |x| below 2^62.
int64_t RoundHalfEven(double x);
// The number of one bits.
uint32_t OneBits(uint32_t bits);

}  // namespace adccard
