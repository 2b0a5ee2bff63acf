// clap.state through the built module: the bytes a host keeps, read back by a
// fresh instance whole or a few bytes at a time, and damaged or truncated
// streams refused with every value left as it was.

#include "ClapTestHelpers.h"
#include "engine/Chorus.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace kr7test;

namespace
{
using Bytes = std::vector<uint8_t>;

/** A stream over bytes that gives or takes at most chunk bytes a call, and
    fails with -1 once failAfter bytes have gone through.
*/
struct Stream
{
    Bytes bytes;
    size_t chunk = std::numeric_limits<size_t>::max();
    size_t failAfter = std::numeric_limits<size_t>::max();
    // Only input() moves it; output() appends to bytes and leaves it at zero, so reading back what
    // was saved takes a new Stream.
    size_t position = 0;

    clap_istream input()
    {
        // The ctx pointer is this very Stream, so it must stay alive and in place for as long as
        // the returned clap_istream is in use. The lambda captures nothing, as it has to become a
        // plain C function pointer.
        return { this, [] (const clap_istream* s, void* buffer, uint64_t size) -> int64_t {
                    auto& self = *static_cast<Stream*> (s->ctx);

                    // Tested before the copy, so the failure falls between two calls. With chunk 1
                    // and failAfter 6, six calls give a byte each and the seventh returns -1.
                    if (self.position >= self.failAfter)
                        return -1;

                    // Once position reaches the end the count is 0, which tells a CLAP reader that
                    // the stream is over. Position never passes bytes.size(), so the unsigned
                    // subtraction cannot wrap.
                    const auto count = std::min ({ (size_t) size, self.chunk, self.bytes.size() - self.position });
                    std::copy_n (self.bytes.begin() + (long) self.position, count, static_cast<uint8_t*> (buffer));
                    self.position += count;
                    return (int64_t) count;
                } };
    }

    clap_ostream output()
    {
        return { this, [] (const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t {
                    auto& self = *static_cast<Stream*> (s->ctx);
                    // A count below the size asked for is a legal answer: the plug-in has to call
                    // again for the rest.
                    const auto count = std::min ((size_t) size, self.chunk);
                    const auto* from = static_cast<const uint8_t*> (buffer);
                    self.bytes.insert (self.bytes.end(), from, from + count);
                    return (int64_t) count;
                } };
    }
};

Bytes floatBytes (float value)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    // Lowest byte first, by shifts and not by memory order, so the result is the same on any
    // processor: 1.0f is 0x3f800000 and gives 00 00 80 3f.
    return { (uint8_t) bits, (uint8_t) (bits >> 8), (uint8_t) (bits >> 16), (uint8_t) (bits >> 24) };
}

/** The bytes docs/clap.md describes for these values. */
Bytes stateOf (float rate, float depth, uint8_t bypass)
{
    // Five header bytes, then Rate at offset 5, Depth at 9 and Bypass at 13, 14 bytes in all. The
    // damage cases below name these offsets as plain numbers, so a change of layout must reach
    // them too.
    Bytes bytes { 'K', 'R', '7', 'C', 1 };

    for (const auto value : { rate, depth })
        for (const auto byte : floatBytes (value))
            bytes.push_back (byte);

    bytes.push_back (bypass);
    return bytes;
}

float held (float value)
{
    // Depth's values go through Rate's step as well, so the expectations hold only while both
    // parameters snap alike.
    return kr7engine::snappedToStep (kr7shared::parameters::rate, value);
}

/** Sets the values through params.flush, as a host does before it saves. */
void setValues (ClapInstance& instance, double rate, double depth, double bypass)
{
    EventList list (3);
    list.add ({ 0, ParamEvent::value, rateId, rate });
    list.add ({ 0, ParamEvent::value, depthId, depth });
    list.add ({ 0, ParamEvent::value, bypassId, bypass });
    instance.params()->flush (instance.getPlugin(), list.get(), nullptr);
}

std::vector<double> valuesOf (const ClapInstance& instance)
{
    return { instance.valueOf (rateId), instance.valueOf (depthId), instance.valueOf (bypassId) };
}
} // namespace

//==============================================================================
TEST (ClapState, SavedValuesComeBackInAFreshInstanceWholeOrAFewBytesAtATime)
{
    ClapModule module;

    // Three divides neither the five-byte header nor a four-byte float, so a field asked for whole
    // can arrive split at any point.
    for (const size_t chunk : { std::numeric_limits<size_t>::max(), (size_t) 1, (size_t) 3 })
    {
        SCOPED_TRACE ("chunks of " + std::to_string (chunk));
        ClapInstance saver (module, stereoId, 2, 64);
        ASSERT_TRUE (saver.isValid()) << module.getError();
        setValues (saver, 0.8, 0.2, 1.0);

        Stream saved;
        saved.chunk = chunk;
        const auto output = saved.output();
        ASSERT_TRUE (saver.state()->save (saver.getPlugin(), &output));

        // The bytes as documented, which a later release reads too.
        EXPECT_EQ (saved.bytes, stateOf (held (0.8f), held (0.2f), 1));

        // The stereo plug-in's state must load into the mono one too, so nothing in it may depend
        // on the channel count.
        for (const auto numChannels : { 2, 1 })
        {
            ClapInstance loader (module, idFor (numChannels), numChannels, 64);
            // A copy of the bytes with position back at zero, so each loader reads from the start.
            Stream stream { saved.bytes, chunk };
            const auto input = stream.input();
            ASSERT_TRUE (loader.state()->load (loader.getPlugin(), &input));
            EXPECT_EQ (valuesOf (loader), valuesOf (saver));
        }
    }
}

TEST (ClapState, ADamagedOrTruncatedStreamIsRefusedAndChangesNothing)
{
    const auto good = stateOf (held (0.6f), held (0.4f), 0);
    const auto with = [&] (size_t at, uint8_t byte) {
        auto bytes = good;
        bytes[at] = byte;
        return bytes;
    };
    const auto withFloat = [&] (size_t at, float value) {
        auto bytes = good;
        const auto replaced = floatBytes (value);
        std::copy (replaced.begin(), replaced.end(), bytes.begin() + (long) at);
        return bytes;
    };

    struct Case
    {
        const char* what;
        Bytes bytes;
        // A case that names no limit never meets a read error; only the last one does.
        size_t failAfter = std::numeric_limits<size_t>::max();
    };

    const Case cases[] {
        { "empty", {} },
        { "truncated by a byte", Bytes (good.begin(), good.end() - 1) },
        { "the header alone", Bytes (good.begin(), good.begin() + 5) },
        { "a byte too many", [&] {
             auto bytes = good;
             // A fifteenth byte after a complete state: load has to read on past Bypass to notice
             // it.
             bytes.push_back (0);
             return bytes;
         }() },
        { "another magic", with (0, 'X') },
        { "another version", with (4, 2) },
        { "Rate NaN", withFloat (5, std::numeric_limits<float>::quiet_NaN()) },
        { "Depth beyond its end", withFloat (9, 1.5f) },
        { "Rate below its start", withFloat (5, -0.001f) },
        { "Depth infinite", withFloat (9, std::numeric_limits<float>::infinity()) },
        { "Bypass neither 0 nor 1", with (13, 2) },
        { "a read error mid-way", good, 6 },
    };

    ClapModule module;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClapInstance instance (module, stereoId, 2, 64);
        ASSERT_TRUE (instance.isValid()) << module.getError();
        // All three values differ from those in the good bytes, so a load that applied even one
        // field before refusing would show.
        setValues (instance, 0.9, 0.1, 1.0);
        const auto before = valuesOf (instance);

        // One byte a call, so a bad Bypass at offset 13 turns up after Rate and Depth have been
        // read in full; they must not have been applied by then.
        Stream stream { c.bytes, 1, c.failAfter };
        const auto input = stream.input();
        EXPECT_FALSE (instance.state()->load (instance.getPlugin(), &input));
        EXPECT_EQ (valuesOf (instance), before);
    }

    // The good bytes themselves load, so each case above fails for its damage alone.
    ClapInstance instance (module, stereoId, 2, 64);
    Stream stream { good };
    const auto input = stream.input();
    EXPECT_TRUE (instance.state()->load (instance.getPlugin(), &input));
    EXPECT_EQ (valuesOf (instance), (std::vector<double> { held (0.6f), held (0.4f), 0.0 }));
}
