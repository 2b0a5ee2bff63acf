#pragma once

// The C library's sin, expf and powf as the reference transcription and the
// sine tests take them: glibc's, whose results the engine's sound was made
// with. Where the C library is another (MinGW's rounds them otherwise), the
// engine's own forms stand in for glibc's, which ExactMathAgainstGlibc.* in
// the engine tests shows them equal to over everything the engine asks of
// them, on Linux.

#include "engine/ExactMath.h"

#include <cmath>

namespace kr7test::reference
{
#if defined(__GLIBC__)
inline float sineToFloat (double x)
{
    return (float) std::sin (x);
}

inline float exp (float x)
{
    return std::exp (x);
}

inline float pow100 (float y)
{
    return std::pow (100.0f, y);
}
#else
inline float sineToFloat (double x)
{
    return kr7engine::exactmath::sineToFloat (x);
}

inline float exp (float x)
{
    return kr7engine::exactmath::expToFloat (x);
}

inline float pow100 (float y)
{
    return kr7engine::exactmath::exp2ToFloat ((double) y * kr7engine::exactmath::log2Of100);
}
#endif
} // namespace kr7test::reference
