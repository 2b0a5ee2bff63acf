#pragma once

// Header only, so that the tests' reference transcription flushes as the
// engine does without linking it.

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace kr7engine
{
/** Flushes denormal floats to zero (inputs and results) while it lives, as the
    engine's every block runs: the processor's flags as they were come back at
    the end.
*/
class DenormalsFlushed
{
public:
    DenormalsFlushed() noexcept
        : saved (control())
    {
        setControl (saved | flushBits);
    }

    ~DenormalsFlushed() { setControl (saved); }

    DenormalsFlushed (const DenormalsFlushed&) = delete;
    DenormalsFlushed& operator= (const DenormalsFlushed&) = delete;

private:
    // The processors' flush-to-zero bits: SSE's FTZ and DAZ, ARM's FZ.
#if defined(__x86_64__) || defined(__i386__)
    static constexpr unsigned long long flushBits = 0x8040;

    static unsigned long long control() noexcept { return _mm_getcsr(); }
    static void setControl (unsigned long long bits) noexcept { _mm_setcsr ((unsigned int) bits); }
#elif defined(__aarch64__)
    static constexpr unsigned long long flushBits = 1ull << 24;

    // Debian 12's and 13's clang-format lay out asm operands differently.
    // clang-format off
    static unsigned long long control() noexcept
    {
        unsigned long long bits;
        asm volatile ("mrs %0, fpcr" : "=r" (bits));
        return bits;
    }

    static void setControl (unsigned long long bits) noexcept
    {
        asm volatile ("msr fpcr, %0" : : "r" (bits));
    }
    // clang-format on
#else
    static constexpr unsigned long long flushBits = 0;

    static unsigned long long control() noexcept { return 0; }
    static void setControl (unsigned long long) noexcept {}
#endif

    unsigned long long saved;
};
} // namespace kr7engine
