#pragma once

#include <cstdint>

namespace kr7engine
{
//==============================================================================
/** The chorus LFO's sine over a stretch of phases: for each, the float of
    sin (2 pi phase), to the last bit, as the scalar sine gives it: our own
    (exactmath::sineToFloat), glibc's results on every platform.

    Most values come from glibc's vector sine (libmvec), four or two at a time,
    which is many times cheaper than the scalar one but may differ from it in
    the last few bits of the double. A vector result is only taken where that
    difference provably cannot change the float it rounds to; everywhere else
    the scalar sine decides (see decides()).

    The vector routines are looked up once, when the object is made (never on
    the audio thread): on x86-64 the AVX2 one where the processor has AVX2, the
    SSE2 one otherwise, and none where the C library has no libmvec; on other
    processors none. Without one the scalar sine computes everything.
*/
class LfoSine
{
public:
    /** The ways of computing the sine, from the widest vector down. */
    enum class Variant
    {
        scalar = 1,
        sse2 = 2,
        avx2 = 4
    };

    /** Uses the widest variant that the processor and the C library offer, up
        to the one given (tests narrow it to run the others on any machine).
    */
    explicit LfoSine (Variant widest = Variant::avx2);
    ~LfoSine();

    LfoSine (const LfoSine&) = delete;
    LfoSine& operator= (const LfoSine&) = delete;

    /** out[i] = the float nearest sin (2 pi phases[i]) for i below count, bit for bit;
        returns how many vector results the guard turned down for the scalar sine.
    */
    int compute (const double* phases, float* out, int count) const;

    /** Whether this processor runs the variant: the vector ones are x86-64's
        (SSE2 on every one, AVX2 on most) where the C library is glibc;
        elsewhere (other processors, Windows) only the scalar sine runs.
    */
    static bool processorRuns (Variant) noexcept;

    /** The variant in use. */
    Variant getVariant() const noexcept { return variant; }

    /** Whether a vector result v surely rounds to the same float as the scalar
        sine's result for the same argument: it lies more than margin double
        ulps from the nearest point where rounding to float changes, and away
        from zero, the float subnormals, powers of two and non-finite values.
    */
    static bool decides (double v, std::uint64_t margin) noexcept;

    /** The same guard as the AVX2 variant applies it, to four values at once: one
        bit for each value that it turns down. Only on x86-64, where the processor has AVX2.
    */
#if defined(__x86_64__)
    static int turnedDownOfFour (const double* values, std::uint64_t margin);
#endif

    /** Far more than the two sines can differ by: libmvec's sin is within 4 ulps
        and glibc's scalar sin within 1, so their results lie at most 5 ulps apart.
    */
    static constexpr std::uint64_t defaultGuardMargin = 64;

    /** Tests widen this (up to 2^27) to make the scalar sine decide often. */
    void setGuardMargin (std::uint64_t ulps) noexcept { guardMargin = ulps; }

private:
    void* library = nullptr; // libmvec's handle from dlopen, closed with the object
    void* vectorSine = nullptr;
    Variant variant = Variant::scalar;
    std::uint64_t guardMargin = defaultGuardMargin;
};
} // namespace kr7engine
