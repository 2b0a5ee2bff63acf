#include "LfoSine.h"

#include "ExactMath.h"

#include <cmath>
#include <cstring>

// The vector sines are x86-64's (libmvec's SSE2 and AVX2 ones), where the C
// library is glibc; elsewhere (Windows among them) the scalar sine computes
// every value.
#if defined(__linux__)
#include <dlfcn.h>
#define KR7_LIBMVEC 1
#endif

#if defined(__x86_64__)
#include <immintrin.h>

// The vector sines take and return their vectors in registers, as the functions
// below that call them are compiled to do.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#endif

namespace kr7engine
{
//==============================================================================
// Why a vector result that passes the guard is the scalar sine's float.
//
// Both sines get the same double x = 2 pi phase. The scalar sine's float is the
// float nearest the exact sine (exactmath::sineToFloat), as glibc's scalar sin
// rounds to, and libmvec's sin is within 4 ulps of the exact sine, so the two
// lie within 5 ulps of each other. Rounding to float is monotonic: the two round alike
// unless a midpoint between neighbouring floats lies between them or on one of
// them. In a double with a normal float's exponent, the 29 mantissa bits that
// rounding drops are exactly 2^28 at such a midpoint. A result whose dropped
// bits are more than the margin (64 ulps, far above 5) away from 2^28, and
// with no power of two within the margin (so that ulps measure the same on
// both sides), has no midpoint within 5 ulps: the scalar result rounds to the
// same float. Zero, results too small for a normal float (below 2^-100, well
// clear of the subnormals that are flushed to zero while the engine runs) and
// anything not finite go to the scalar sine too.
namespace
{
constexpr double twoPi = 6.283185307179586;

using exactmath::rounding::droppedMask;
using exactmath::rounding::mantissaMask;
using exactmath::rounding::roundingPoint;
constexpr std::uint64_t smallestDecidedBits = std::uint64_t { 1023 - 100 } << 52;
constexpr std::uint64_t infinityBits = std::uint64_t { 0x7ff } << 52;

/** The scalar sine: our own, the same bits on every platform (ExactMath.h). */
inline float scalarLfo (double phase)
{
    return exactmath::sineToFloat (twoPi * phase);
}

#if defined(__x86_64__)
using SineOf4 = __m256d (*) (__m256d);
using SineOf2 = __m128d (*) (__m128d);

__attribute__ ((target ("avx2"))) inline __m256i inEveryLane (std::uint64_t value)
{
    return _mm256_set1_epi64x ((long long) value);
}

/** All ones in the lanes whose field (the bits of the mask) lies within the
    margin of a point, either way, around the field's range: exactly where
    field + margin - point, modulo the range, is 2 margin or less.
*/
__attribute__ ((target ("avx2"))) inline __m256i nearPoint (__m256i bits, std::uint64_t point, std::uint64_t mask, std::uint64_t margin)
{
    const auto shifted = _mm256_and_si256 (_mm256_add_epi64 (bits, inEveryLane (mask + 1 + margin - point)), inEveryLane (mask));
    return _mm256_cmpgt_epi64 (inEveryLane (2 * margin + 1), shifted);
}

/** The lanes of four vector results that the guard takes, one bit each: the
    same tests as LfoSine::decides, on four doubles at once. The magnitude lies
    in [smallest, infinity) where, less the smallest, it is under infinity less
    the smallest as an unsigned number, which a signed compare tells once both
    sides have 2^63 added.
*/
__attribute__ ((target ("avx2"))) inline int takenLanes (__m256d v, std::uint64_t margin)
{
    constexpr auto signBit = std::uint64_t { 1 } << 63;
    const auto bits = _mm256_castpd_si256 (v);

    const auto turnedDown = _mm256_or_si256 (nearPoint (bits, roundingPoint, droppedMask, margin),
                                             nearPoint (bits, 0, mantissaMask, margin));

    const auto magnitude = _mm256_and_si256 (bits, inEveryLane (signBit - 1));
    const auto inRange = _mm256_cmpgt_epi64 (inEveryLane (infinityBits - smallestDecidedBits + signBit),
                                             _mm256_add_epi64 (magnitude, inEveryLane (signBit - smallestDecidedBits)));

    return _mm256_movemask_pd (_mm256_castsi256_pd (_mm256_andnot_si256 (turnedDown, inRange)));
}

/** Four sines from the vector routine into out, and from the scalar one where
    the guard turns one down among the lanes wanted (one bit each); returns how
    many it turned down.
*/
__attribute__ ((target ("avx2"))) inline int fourSines (SineOf4 sine, const double* phases, __m256d loaded, float* out, std::uint64_t margin, int lanesWanted)
{
    const auto v = sine (_mm256_mul_pd (_mm256_set1_pd (twoPi), loaded));
    _mm_storeu_ps (out, _mm256_cvtpd_ps (v));

    const auto turnedDown = ~takenLanes (v, margin) & lanesWanted;

    if (turnedDown == 0)
        return 0;

    for (int lane = 0; lane < 4; ++lane)
        if ((turnedDown & (1 << lane)) != 0)
            out[lane] = scalarLfo (phases[lane]);

    return __builtin_popcount ((unsigned int) turnedDown);
}

__attribute__ ((target ("avx2"))) int sinesBy4 (SineOf4 sine, const double* phases, float* out, int count, std::uint64_t margin)
{
    int turnedDown = 0, i = 0;

    for (; i + 4 <= count; i += 4)
        turnedDown += fourSines (sine, phases + i, _mm256_loadu_pd (phases + i), out + i, margin, 0xf);

    if (i < count)
    {
        // The last few, with the lanes beyond them loaded as phase 0 and left alone.
        const auto remaining = count - i;
        const auto lanes = _mm256_cmpgt_epi64 (_mm256_set1_epi64x (remaining), _mm256_setr_epi64x (0, 1, 2, 3));
        float last[4];
        turnedDown += fourSines (sine, phases + i, _mm256_maskload_pd (phases + i, lanes), last, margin, (1 << remaining) - 1);
        std::memcpy (out + i, last, sizeof (float) * (size_t) remaining);
    }

    return turnedDown;
}

int sinesBy2 (SineOf2 sine, const double* phases, float* out, int count, std::uint64_t margin)
{
    int turnedDown = 0, i = 0;
    alignas (16) double results[2];

    for (; i + 2 <= count; i += 2)
    {
        _mm_store_pd (results, sine (_mm_mul_pd (_mm_set1_pd (twoPi), _mm_loadu_pd (phases + i))));

        for (int lane = 0; lane < 2; ++lane)
        {
            const auto taken = LfoSine::decides (results[lane], margin);
            out[i + lane] = taken ? (float) results[lane] : scalarLfo (phases[i + lane]);
            turnedDown += taken ? 0 : 1;
        }
    }

    if (i < count)
        out[i] = scalarLfo (phases[i]);

    return turnedDown;
}
#endif
} // namespace

//==============================================================================
bool LfoSine::processorRuns (Variant kind) noexcept
{
#if KR7_LIBMVEC && defined(__x86_64__)
    __builtin_cpu_init(); // in case this runs in a static constructor, before libgcc has looked at the processor
    return kind != Variant::avx2 || __builtin_cpu_supports ("avx2");
#else
    return kind == Variant::scalar;
#endif
}

LfoSine::LfoSine (Variant widest)
{
#if KR7_LIBMVEC
    if (widest == Variant::scalar || ! processorRuns (Variant::sse2))
        return;

    // RTLD_LOCAL: the routines are looked up here only, never by name elsewhere.
    if ((library = dlopen ("libmvec.so.1", RTLD_NOW | RTLD_LOCAL)) == nullptr)
        return;

    if (widest == Variant::avx2 && processorRuns (Variant::avx2))
        if ((vectorSine = dlsym (library, "_ZGVdN4v_sin")) != nullptr)
        {
            variant = Variant::avx2;
            return;
        }

    if ((vectorSine = dlsym (library, "_ZGVbN2v_sin")) != nullptr)
        variant = Variant::sse2;
#else
    (void) widest;
#endif
}

LfoSine::~LfoSine()
{
#if KR7_LIBMVEC
    if (library != nullptr)
        dlclose (library);
#endif
}

#if defined(__x86_64__)
__attribute__ ((target ("avx2"))) int LfoSine::turnedDownOfFour (const double* values, std::uint64_t margin)
{
    return ~takenLanes (_mm256_loadu_pd (values), margin) & 0xf;
}
#endif

bool LfoSine::decides (double v, std::uint64_t margin) noexcept
{
    return exactmath::roundsAsExact (v, margin);
}

int LfoSine::compute (const double* phases, float* out, int count) const
{
#if defined(__x86_64__)
    switch (variant)
    {
        case Variant::avx2:
            return sinesBy4 (reinterpret_cast<SineOf4> (vectorSine), phases, out, count, guardMargin);
        case Variant::sse2:
            return sinesBy2 (reinterpret_cast<SineOf2> (vectorSine), phases, out, count, guardMargin);
        case Variant::scalar:
            break;
    }
#endif

    for (int i = 0; i < count; ++i)
        out[i] = scalarLfo (phases[i]);

    return 0;
}
} // namespace kr7engine
