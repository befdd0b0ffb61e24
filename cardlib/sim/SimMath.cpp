/*
 * Sine and Exponential subtract a whole multiple of a constant from the argument, evaluate a short
 * polynomial on the small remainder, then undo the reduction by quadrant or by a power of two.
 * RoundHalfEven picks the multiple for both. NaN is returned before that step because it has no
 * defined conversion to an integer.
 */
#include "SimMath.h"

namespace adccard {

namespace {

// Minimax polynomials on [-pi/4, pi/4] and the split constants of the argument
// reductions, as the classic freely distributed maths libraries give them.
constexpr double kS1 = -1.66666666666666324348e-01, kS2 = 8.33333333332248946124e-03,
                 kS3 = -1.98412698298579493134e-04, kS4 = 2.75573137070700676789e-06,
                 kS5 = -2.50507602534068634195e-08, kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02, kC2 = -1.38888888888741095749e-03,
                 kC3 = 2.48015872894767294178e-05, kC4 = -2.75573143513906633035e-07,
                 kC5 = 2.08757232129817482790e-09, kC6 = -1.13596475577881948265e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// pi/2 as 33 bits and the rest: n times the first part is exact for n below 2^20.
constexpr double kPiOver2High = 1.57079632673412561417e+00, kPiOver2Low = 6.07710050650619224932e-11;

constexpr double kP1 = 1.66666666666666019037e-01, kP2 = -2.77777777770155933842e-03,
                 kP3 = 6.61375632143793436117e-05, kP4 = -1.65339022054652515390e-06,
                 kP5 = 4.13813679705723846039e-08;
constexpr double kOneOverLn2 = 1.44269504088896338700e+00;
constexpr double kLn2High = 6.93147180369123816490e-01, kLn2Low = 1.90821492927058770002e-10;

double SineNear(double x)
{
    const double z = x * x;
    const double r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)));
    return x + z * x * (kS1 + z * r);
}

double CosineNear(double x)
{
    const double z = x * x;
    const double r = z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6)))));
    const double half = 0.5 * z;
    const double w = 1.0 - half;
    // The bracket recovers what rounding lost in 1 - half, so the small terms are added to an
    // accurate start.
    return w + (((1.0 - w) - half) + z * r);
}

// 2^k for k in the normal range.
double PowerOfTwo(int k) { return __builtin_bit_cast(double, uint64_t(1023 + k) << 52); }

}  // namespace

double Sine(double x)
{
    if (x != x) return x;
    // For x = 3 the product is about 1.91, so n is 2, r is about -0.1416 and the result is
    // -SineNear(r), about 0.1411. The mask also suits negative n: -1 selects case 3.
    const int64_t n = RoundHalfEven(x * kTwoOverPi);
    const double fn = double(n);
    const double r = (x - fn * kPiOver2High) - fn * kPiOver2Low;
    switch (n & 3) {
    case 0:
        return SineNear(r);
    case 1:
        return CosineNear(r);
    case 2:
        return -SineNear(r);
    default:
        return -CosineNear(r);
    }
}

double Exponential(double x)
{
    if (x != x) return x;
    if (x > 709.78) return 1.7976931348623157e308;
    if (x < -745.2) return 0.0;
    const int k = int(RoundHalfEven(x * kOneOverLn2));
    // The two parts stay separate so that the final sum can put back the bits lost in r. For x =
    // 1, k is 1, r about 0.3069 and y about 1.3591, which doubles to 2.718.
    const double high = x - k * kLn2High;
    const double low = k * kLn2Low;
    const double r = high - low;
    const double t = r * r;
    const double c = r - t * (kP1 + t * (kP2 + t * (kP3 + t * (kP4 + t * kP5))));
    const double y = 1.0 - ((low - (r * c) / (2.0 - c)) - high);
    // PowerOfTwo cannot build 2^1024, so the scaling takes two factors. For very negative k the
    // first product stays normal and only the last multiplication can round into the subnormal
    // range.
    if (k > 1023) return y * PowerOfTwo(1023) * PowerOfTwo(k - 1023);
    if (k < -1021) return y * PowerOfTwo(k + 1000) * PowerOfTwo(-1000);
    return y * PowerOfTwo(k);
}

int64_t RoundHalfAway(double x)
{
    // The cast drops the fraction towards zero, so f has the sign of x: -2.5 gives t = -2, f =
    // -0.5 and the result -3.
    const int64_t t = int64_t(x);
    const double f = x - double(t);
    if (f >= 0.5) return t + 1;
    if (f <= -0.5) return t - 1;
    return t;
}

int64_t RoundHalfEven(double x)
{
    const int64_t t = int64_t(x);
    const double f = x - double(t);
    // A tie moves only from an odd t: 2.5 stays at 2, while 3.5 becomes 4.
    if (f > 0.5 || (f == 0.5 && (t & 1))) return t + 1;
    if (f < -0.5 || (f == -0.5 && (t & 1))) return t - 1;
    return t;
}

uint32_t OneBits(uint32_t bits)
{
    // Counts build up in pairs, then nibbles, then bytes: 0xFF becomes 0xAA, 0x44 and 0x08. The
    // multiplication adds the four byte counts into the top byte.
    bits = bits - ((bits >> 1) & 0x55555555u);
    bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0Fu;
    return (bits * 0x01010101u) >> 24;
}

}  // namespace adccard
