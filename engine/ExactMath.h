#pragma once

#include <cstdint>

namespace kr7engine
{
//==============================================================================
/** The few functions of the C library that the sound rests on, computed here
    with plain IEEE double operations in a fixed order, so that every platform
    gets the same bits: C libraries differ (MinGW's sin, expf and powf give
    other bits than glibc's), and every result below is the one glibc gives.

    - sineToFloat: the float nearest sin x, as (float) std::sin (x) gives it
      with glibc, whose sine is accurate far below a float's last bit: a quick
      double sine decides the float wherever it lies clear of a rounding point,
      a double-double one everywhere else.
    - expToFloat and exp2ToFloat: glibc's expf and its powf's last step, the
      same table-driven method (2^(i/32) from a table of 32, a cubic for the
      rest) with the same constants, so the same rounding at every step.
*/
namespace exactmath
{
/** Whether a double result v, a few ulps from the exact value at most, surely
    rounds to the same float as the exact value: it lies more than margin
    double ulps from the nearest point where rounding to float changes, and
    away from zero, the float subnormals, powers of two and non-finite values.
*/
bool roundsAsExact (double v, std::uint64_t margin) noexcept;

/** What roundsAsExact looks at in a double's bits (LfoSine's vector guard too). */
namespace rounding
{
/** In a double with a normal float's exponent, the 29 mantissa bits that
    rounding to float drops are exactly roundingPoint at a rounding point.
*/
constexpr std::uint64_t droppedMask = (std::uint64_t { 1 } << 29) - 1;
constexpr std::uint64_t roundingPoint = std::uint64_t { 1 } << 28;
constexpr std::uint64_t mantissaMask = (std::uint64_t { 1 } << 52) - 1;
constexpr double smallestDecided = 0x1p-100; // well clear of the float subnormals
} // namespace rounding

/** The float nearest the sine of x, for every finite x: reduced by pi/2 in
    three parts up to 2^19 (the LFO's 2 pi phase lies below 2 pi), beyond that,
    as the engine meets it at absurdly low sample rates, by 2/pi's bits in
    whole numbers. A NaN for infinities and NaNs, as glibc's.
*/
float sineToFloat (double x) noexcept;

/** e^x for a float x, bit for bit as glibc's expf. */
float expToFloat (float x) noexcept;

/** 2^x for a double x of at most 127 in magnitude, rounded to a float as glibc's
    powf rounds its last step, 2^(y log2 x).
*/
float exp2ToFloat (double x) noexcept;

/** log2 100 as glibc's powf computes it (2^-42 from the exact value), so that
    powf (100, y) is exp2ToFloat (y * log2Of100): the one double that gives
    powf's every result for 100^y, |y| up to 19 (tests/libm ties the two).
*/
constexpr double log2Of100 = 0x1.a934f0979a874p+2;
} // namespace exactmath
} // namespace kr7engine
