#include "ExactMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kr7engine::exactmath
{
namespace
{
std::uint64_t bitsOf (double v) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

double doubleOf (std::uint64_t bits) noexcept
{
    double v;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

//==============================================================================
// 2^x: x = k/32 + r with |r| <= 1/64, 2^(k/32) from the table below (the
// exponent's part added to the bits) and 2^r from a cubic. The table holds
// the bits of 2^(i/32), each the double nearest it, less i/32 in the
// exponent field, so that adding k's whole part there gives 2^(k/32).
constexpr int tableBits = 5;
constexpr int tableSize = 1 << tableBits;

constexpr std::uint64_t exp2Table[tableSize] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b, 0x3fef54873168b9aa,
    0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74,
    0x3feea11473eb0187, 0x3feea589994cce13, 0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540
};

/** 2^r for |r| <= 1/64, less its constant term, as c0 r^3 + c1 r^2 + c2 r. */
constexpr double exp2Cubic[3] = { 0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1 };

/** Adding this rounds a double below 2^51/32 to a whole number of 32nds, in the low bits. */
constexpr double roundingShift = 0x1.8p+52 / tableSize;

/** 2^(z/32) for z already scaled by 32; cubic holds the cubic's coefficients for z. */
float exp2Scaled (double z, const double (&cubic)[3], double shift) noexcept
{
    auto kd = z + shift;
    const auto ki = bitsOf (kd);
    kd -= shift;
    const auto r = z - kd;
    const auto scale = doubleOf (exp2Table[ki % tableSize] + (ki << (52 - tableBits)));
    const auto high = cubic[0] * r + cubic[1];
    const auto r2 = r * r;
    auto y = cubic[2] * r + 1.0;
    y = high * r2 + y;
    return (float) (y * scale);
}

//==============================================================================
// The sine: x = k pi/2 + r with |r| <= pi/4, pi/2 in three parts (the first
// two of 33 bits, so that k times either is exact for k below 2^20), then the
// sine or cosine of r by its Taylor series.
constexpr double halfPi1 = 0x1.921fb544p+0;
constexpr double halfPi2 = 0x1.0b4611a6p-34;
constexpr double halfPi3 = 0x1.3198a2e037073p-69;
constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
constexpr double wholeShift = 0x1.8p+52; // adding it rounds to a whole number
constexpr double reducedByPartsBelow = 0x1p19; // k below 2^20: see above

/** A double-double: hi + lo, |lo| at most half an ulp of hi. */
struct Wide
{
    double hi, lo;
};

Wide twoSum (double a, double b) noexcept
{
    const auto s = a + b;
    const auto bb = s - a;
    return { s, (a - (s - bb)) + (b - bb) };
}

Wide quickTwoSum (double a, double b) noexcept
{
    const auto s = a + b;
    return { s, b - (s - a) };
}

/** a * b exactly (Dekker's product: no fused multiply-add, which not every processor has). */
Wide twoProduct (double a, double b) noexcept
{
    constexpr double splitter = 134217729.0; // 2^27 + 1
    const auto ta = splitter * a, tb = splitter * b;
    const auto ah = ta - (ta - a), bh = tb - (tb - b);
    const auto al = a - ah, bl = b - bh;
    const auto p = a * b;
    return { p, ((ah * bh - p) + ah * bl + al * bh) + al * bl };
}

Wide add (Wide a, Wide b) noexcept
{
    const auto s = twoSum (a.hi, b.hi);
    const auto t = twoSum (a.lo, b.lo);
    auto r = quickTwoSum (s.hi, s.lo + t.hi);
    return quickTwoSum (r.hi, r.lo + t.lo);
}

Wide multiply (Wide a, Wide b) noexcept
{
    const auto p = twoProduct (a.hi, b.hi);
    return quickTwoSum (p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Wide divide (Wide a, double b) noexcept
{
    const auto q1 = a.hi / b;
    const auto p = twoProduct (q1, b);
    const auto rest = twoSum (a.hi, -p.hi);
    const auto q2 = (rest.hi + (rest.lo - p.lo + a.lo)) / b;
    return quickTwoSum (q1, q2);
}

/** The nearest float to hi + lo: hi's own, except when hi lies exactly halfway
    between two floats, where lo decides.
*/
float nearestFloat (Wide v) noexcept
{
    const auto f = (float) v.hi;
    const auto error = v.hi - (double) f; // exact: both are near one float
    if (v.lo == 0.0 || error == 0.0)
        return f;

    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    const auto awayBits = bits + ((error > 0) == (f > 0) ? 1u : (std::uint32_t) -1);
    float away;
    std::memcpy (&away, &awayBits, sizeof (away));
    const auto halfway = 0.5 * ((double) away - (double) f);

    if (error == halfway && (v.lo > 0) == (error > 0))
        return away;
    if (error == -halfway && (v.lo > 0) == (error > 0))
        return away;
    return f;
}

constexpr std::uint64_t quickSineMargin = 64; // double ulps, far above the quick sine's few

constexpr int seriesTerms = 14; // r^27/27! and r^28/28!: far below 2^-100 for |r| <= pi/4

/** The Taylor series from the term r^first/first!, by Horner's scheme:
    1 - r^2/((first+1)(first+2)) (1 - ...), times r^first/first! by the caller.
*/
Wide series (Wide r2, int first) noexcept
{
    Wide sum { 1.0, 0.0 };
    for (int n = first + 2 * seriesTerms; n > first; n -= 2)
    {
        const auto term = divide (multiply (r2, sum), (double) (n - 1) * (double) n);
        sum = add ({ 1.0, 0.0 }, { -term.hi, -term.lo });
    }
    return sum;
}

double seriesQuick (double r2, int first) noexcept
{
    auto sum = 1.0;
    for (int n = first + 2 * seriesTerms; n > first; n -= 2)
        sum = 1.0 - r2 * sum / ((double) (n - 1) * (double) n);
    return sum;
}

/** x less k pi/2, and k's last two bits, the quarter turn it lies in. */
struct Reduced
{
    Wide r;
    int quadrant;
};

/** The sine of x from its reduction, within 2^-100 or so. */
Wide sineOfReduced (Reduced reduced) noexcept
{
    const auto r2 = multiply (reduced.r, reduced.r);
    auto v = (reduced.quadrant & 1) != 0 ? series (r2, 0) : multiply (reduced.r, series (r2, 1));
    if ((reduced.quadrant & 2) != 0)
        v = { -v.hi, -v.lo };
    return v;
}

//==============================================================================
// Beyond 2^19, x times 2/pi in whole numbers (Payne and Hanek's reduction): x
// is m 2^e with m a 53-bit integer, and only the bits of 2/pi from just above
// 2^-e matter for x 2/pi modulo 4 (those above give multiples of 4); 256 of
// them from there give the fraction to over 190 bits, and no double lies
// closer than 2^-62 to a multiple of pi/2, so 106 of them stay after the
// leading zeros. The table holds 2/pi's first 1344 bits, most significant first.
constexpr std::uint64_t twoOverPiBits[] = {
    0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041, 0xfe5163abdebbc561, 0xb7246e3a424dd2e0, 0x06492eea09d1921c,
    0xfe1deb1cb129a73e, 0xe88235f52ebb4484, 0xe99c7026b45f7e41, 0x3991d639835339f4, 0x9c845f8bbdf9283b, 0x1ff897ffde05980f,
    0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7, 0x4f463f669e5fea2d, 0x7527bac7ebe5f17b, 0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08,
    0x56033046fc7b6bab, 0xf0cfbc209af4361d, 0xa9e391615ee61b08
};

constexpr Wide halfPi { 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54 };

constexpr int windowWords = 4; // the 256 bits of 2/pi taken
constexpr int productWords = windowWords + 1;

__extension__ typedef unsigned __int128 TwoWords; // GCC's and Clang's, on every 64-bit target

/** An unsigned integer of productWords 64-bit words, the most significant first. */
using WideInteger = std::uint64_t[productWords];

/** count (at most 64) bits of n from bit low up, low counted from n's last. */
std::uint64_t bitsAt (const WideInteger& n, int low, int count) noexcept
{
    const auto word = productWords - 1 - low / 64;
    const auto shift = low % 64;
    auto bits = n[word] >> shift;
    if (shift != 0 && word > 0)
        bits |= n[word - 1] << (64 - shift);
    return count == 64 ? bits : bits & ((std::uint64_t { 1 } << count) - 1);
}

/** 2^k for a k within a normal double's exponents. */
double powerOfTwo (int k) noexcept
{
    return doubleOf ((std::uint64_t) (1023 + k) << 52);
}

Reduced reduceByTwoOverPi (double x) noexcept
{
    // |x| = m 2^e; 2/pi's bits from bit first (bit 1 is the 1/2's) are w, so
    // |x| 2/pi, modulo 4 and beyond w's last bit, is m w 2^-fractionBits.
    const auto bits = bitsOf (std::abs (x));
    const auto m = (bits & rounding::mantissaMask) | (std::uint64_t { 1 } << 52);
    const auto e = (int) (bits >> 52) - 1023 - 52;
    const auto first = std::max (1, e - 1);
    const auto fractionBits = 64 * windowWords + first - 1 - e;

    std::uint64_t w[windowWords];
    const auto skipped = first - 1;
    for (int i = 0; i < windowWords; ++i)
    {
        const auto word = skipped / 64 + i;
        const auto shift = skipped % 64;
        w[i] = twoOverPiBits[word] << shift;
        if (shift != 0)
            w[i] |= twoOverPiBits[word + 1] >> (64 - shift);
    }

    WideInteger product {};
    TwoWords carry = 0;
    for (int i = windowWords - 1; i >= 0; --i)
    {
        carry += (TwoWords) m * w[i];
        product[i + 1] = (std::uint64_t) carry;
        carry >>= 64;
    }
    product[0] = (std::uint64_t) carry;

    // The nearest whole number of quarter turns, and the fraction left, in -1/2 to 1/2
    auto quadrant = (int) bitsAt (product, fractionBits, 2);
    const auto roundsUp = bitsAt (product, fractionBits - 1, 1) != 0;

    // Its fractionBits lowest bits: the fraction, with the whole turns gone
    const auto fractionWord = productWords - 1 - fractionBits / 64;
    const auto keepFraction = [&] (WideInteger& n) {
        for (int i = 0; i < fractionWord; ++i)
            n[i] = 0;
        n[fractionWord] &= (std::uint64_t { 1 } << (fractionBits % 64)) - 1;
    };

    auto& fraction = product;
    keepFraction (fraction);

    if (roundsUp)
    {
        // 2^fractionBits less the fraction: its two's complement, in fractionBits bits
        quadrant = (quadrant + 1) & 3;
        std::uint64_t increment = 1;
        for (int i = productWords - 1; i >= 0; --i)
        {
            fraction[i] = ~fraction[i] + increment;
            increment = (increment != 0 && fraction[i] == 0) ? 1 : 0;
        }
        keepFraction (fraction);
    }

    // The fraction's leading 106 bits, as a double-double, times pi/2 (a
    // fraction of all zeros, which no double gives, would stop at 0)
    constexpr int bitsTaken = 106;
    auto leading = fractionBits - 1;
    while (leading >= bitsTaken && bitsAt (fraction, leading, 1) == 0)
        --leading;
    const auto top = bitsAt (fraction, leading - 52, 53);
    const auto next = bitsAt (fraction, leading - 105, 53);
    const auto scale = leading - 52 - fractionBits;
    auto turns = quickTwoSum ((double) top * powerOfTwo (scale), (double) next * powerOfTwo (scale - 53));
    if (roundsUp)
        turns = { -turns.hi, -turns.lo };

    auto r = multiply (turns, halfPi);
    if (x < 0)
    {
        r = { -r.hi, -r.lo };
        quadrant = (4 - quadrant) & 3;
    }
    return { r, quadrant };
}

} // namespace

bool roundsAsExact (double v, std::uint64_t margin) noexcept
{
    using namespace rounding;
    const auto bits = bitsOf (v);
    const auto dropped = bits & droppedMask;
    const auto mantissa = bits & mantissaMask;
    const auto fromRoundingPoint = dropped > roundingPoint ? dropped - roundingPoint : roundingPoint - dropped;
    const auto nearPowerOfTwo = mantissa <= margin || mantissa >= mantissaMask + 1 - margin;
    const auto magnitude = std::abs (v);

    return magnitude >= smallestDecided && magnitude < HUGE_VAL && fromRoundingPoint > margin && ! nearPowerOfTwo;
}

float sineToFloat (double x) noexcept
{
    if (x == 0.0)
        return (float) x;

    // Infinities and NaNs give a NaN, as glibc's sin gives them
    if (! (std::abs (x) < HUGE_VAL))
        return (float) (x - x);

    if (! (std::abs (x) < reducedByPartsBelow))
        return nearestFloat (sineOfReduced (reduceByTwoOverPi (x)));

    const auto kd = (x * twoOverPi + wholeShift) - wholeShift;
    const auto quadrant = (int) ((long long) kd & 3);
    const auto kHigh = kd * halfPi1; // exact: 33 bits times k
    const auto a = x - kHigh; // exact: x and k pi/2 are close
    const auto kMiddle = kd * halfPi2; // exact too
    const auto odd = (quadrant & 1) != 0;
    const auto negative = (quadrant & 2) != 0;

    // The quick sine, within a few double ulps
    {
        const auto r = (a - kMiddle) - kd * halfPi3;
        const auto r2 = r * r;
        const auto v = odd ? seriesQuick (r2, 0) : r * seriesQuick (r2, 1);
        if (roundsAsExact (v, quickSineMargin))
            return (float) (negative ? -v : v);
    }

    // The double-double one, within 2^-100 or so
    const auto r = add (add ({ a, 0.0 }, { -kMiddle, 0.0 }), twoProduct (-kd, halfPi3));
    return nearestFloat (sineOfReduced ({ r, quadrant }));
}

float expToFloat (float x) noexcept
{
    // Beyond these the float is infinite, or 0 (glibc's bounds, its results there)
    constexpr float overflowsAbove = 0x1.62e42ep6f;
    constexpr float underflowsBelow = -0x1.9fe368p6f;
    if (x > overflowsAbove)
        return HUGE_VALF;
    if (x < underflowsBelow)
        return 0.0f;

    // e^x = 2^(x / ln 2); the cubic's coefficients scaled for z = 32 x / ln 2
    constexpr double thirtyTwoOverLn2 = 0x1.71547652b82fep+0 * tableSize;
    constexpr double n = tableSize;
    static constexpr double cubic[3] = { exp2Cubic[0] / n / n / n, exp2Cubic[1] / n / n, exp2Cubic[2] / n };
    return exp2Scaled (thirtyTwoOverLn2 * (double) x, cubic, roundingShift * tableSize);
}

float exp2ToFloat (double x) noexcept
{
    return exp2Scaled (x, exp2Cubic, roundingShift);
}
} // namespace kr7engine::exactmath
