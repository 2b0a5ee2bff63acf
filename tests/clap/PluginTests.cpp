// The built CLAP module loaded as a CLAP host loads it (dlopen, clap_entry, the
// plug-in factory): the two plug-ins as hosts list them, their parameters as
// hosts show and set them, and the state a host saves and restores.

#include "ClapTestHelpers.h"
#include "engine/Chorus.h"

#include <clap/plugin-features.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace kr7test;

namespace
{
// Copies the descriptor's null-terminated array into a vector, so a test can compare the whole
// list at once, its order and length included. A null array gives an empty list instead of being
// read.
std::vector<std::string> featuresOf (const clap_plugin_descriptor& descriptor)
{
    std::vector<std::string> features;

    for (auto** feature = descriptor.features; feature != nullptr && *feature != nullptr; ++feature)
        features.emplace_back (*feature);

    return features;
}

/** A knob's value as the VST3's parameter holds it (both knobs have the same steps). */
double held (float value)
{
    // Snapping comes first and widening to double last, because the tests compare with EXPECT_EQ
    // and need the very same rounding. With steps of 0.001, 0.12345f is held as the float nearest
    // 0.123, not as the double 0.123.
    return (double) kr7engine::snappedToStep (kr7shared::parameters::rate, value);
}
} // namespace

//==============================================================================
TEST (ClapPlugin, TheFactoryListsAStereoAndAMonoPedalWithOneMainPortEachWay)
{
    struct Expected
    {
        const char* id;
        const char* name;
        // The feature that tells the two plug-ins apart; it is expected last in the list, after
        // audio effect and chorus.
        const char* widthFeature;
        uint32_t numChannels;
        const char* portType;
    };

    // The rows stand in the factory's index order, as the loop below compares descriptor number
    // index with row number index.
    const Expected expected[] {
        { stereoId, "KR-7 Rerazu", CLAP_PLUGIN_FEATURE_STEREO, 2, CLAP_PORT_STEREO },
        { monoId, "KR-7 Rerazu (mono)", CLAP_PLUGIN_FEATURE_MONO, 1, CLAP_PORT_MONO },
    };

    ClapModule module;
    const auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr) << module.getError();
    // An ASSERT, since the loop asks for a descriptor per row and would only pile up failures
    // after a wrong count.
    ASSERT_EQ (factory->get_plugin_count (factory), std::size (expected));

    for (uint32_t index = 0; index < std::size (expected); ++index)
    {
        const auto& e = expected[index];
        SCOPED_TRACE (e.id);
        const auto* descriptor = factory->get_plugin_descriptor (factory, index);
        ASSERT_NE (descriptor, nullptr);

        EXPECT_STREQ (descriptor->id, e.id);
        EXPECT_STREQ (descriptor->name, e.name);
        EXPECT_STREQ (descriptor->vendor, "Morvane Rededa");
        EXPECT_STREQ (descriptor->version, KR7_PROJECT_VERSION);
        EXPECT_TRUE (clap_version_is_compatible (descriptor->clap_version));
        // Comparing whole vectors also fails on an extra, missing or reordered feature.
        EXPECT_EQ (featuresOf (*descriptor), (std::vector<std::string> { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_CHORUS, e.widthFeature }));

        // Each descriptor's ID must also make a working instance, with the channel count of its
        // row; it lives for one round of the loop.
        ClapInstance instance (module, e.id, (int) e.numChannels, 64);
        ASSERT_TRUE (instance.isValid());
        const auto* ports = instance.audioPorts();
        ASSERT_NE (ports, nullptr);

        for (const auto isInput : { true, false })
        {
            SCOPED_TRACE (isInput ? "input" : "output");
            ASSERT_EQ (ports->count (instance.getPlugin(), isInput), 1u);

            clap_audio_port_info info {};
            ASSERT_TRUE (ports->get (instance.getPlugin(), 0, isInput, &info));
            EXPECT_EQ (info.channel_count, e.numChannels);
            EXPECT_STREQ (info.port_type, e.portType);
            // Only the main bit is tested, so a port may carry other flags as well.
            EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
            // Index 1 is one past the only port and must be refused, for inputs and outputs alike.
            EXPECT_FALSE (ports->get (instance.getPlugin(), 1, isInput, &info));
        }
    }

    // Valid indices are 0 and 1, so 2 is the first that must give null.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 2), nullptr);
    // An ID the factory does not list must yield no plug-in.
    EXPECT_FALSE (ClapInstance (module, "com.morvanerededa.kr7rerazu.quad", 2, 64).isValid());
}

TEST (ClapPlugin, ParametersHaveTheTablesNamesRangesDefaultsAndTheVst3sText)
{
    struct Expected
    {
        uint32_t id;
        const char* name;
        // What the parameter info reports, unsnapped; it is kept apart from readBack because the
        // two may differ in their last bits.
        double defaultValue;
        uint32_t flags;
        double readBack; // the default as the VST3's parameter holds it
        const char* defaultText;
    };

    constexpr auto knobFlags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
    // Rate's default is written 0.35f because the comparison is exact: the double 0.35 is a
    // different number from the widened float. 0.5 and 0.0 are the same in both types. Bypass
    // alone is stepped and takes no modulation.
    const Expected expected[] {
        { rateId, "Rate", 0.35f, knobFlags, held (0.35f), "0.350" },
        { depthId, "Depth", 0.5f, knobFlags, 0.5, "0.500" },
        { bypassId, "Bypass", 0.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS, 0.0, "Off" },
    };

    ClapModule module;

    // The stereo and the mono plug-in must publish the same table.
    for (const auto numChannels : { 2, 1 })
    {
        ClapInstance instance (module, idFor (numChannels), numChannels, 64);
        ASSERT_TRUE (instance.isValid()) << module.getError();
        const auto* params = instance.params();
        ASSERT_NE (params, nullptr);
        const auto* plugin = instance.getPlugin();
        ASSERT_EQ (params->count (plugin), std::size (expected));

        // Collects the IDs; a duplicate is dropped by the set, so the size check after the loop
        // catches it.
        std::set<uint32_t> ids;

        for (uint32_t index = 0; index < std::size (expected); ++index)
        {
            const auto& e = expected[index];
            SCOPED_TRACE (e.name);
            clap_param_info info {};
            ASSERT_TRUE (params->get_info (plugin, index, &info));

            EXPECT_EQ (info.id, e.id);
            EXPECT_STREQ (info.name, e.name);
            EXPECT_EQ (info.min_value, 0.0);
            EXPECT_EQ (info.max_value, 1.0);
            EXPECT_EQ (info.default_value, e.defaultValue);
            EXPECT_EQ (info.flags, e.flags);
            // Read before the instance is ever started, so the defaults must be in place from its
            // creation.
            EXPECT_EQ (instance.valueOf (e.id), e.readBack);

            char text[64] {};
            ASSERT_TRUE (params->value_to_text (plugin, e.id, e.readBack, text, sizeof (text)));
            EXPECT_STREQ (text, e.defaultText);

            // Starts outside the range 0 to 1, so a call that reports success without writing a
            // value is caught.
            double value = -1.0;
            ASSERT_TRUE (params->text_to_value (plugin, e.id, e.defaultText, &value));
            EXPECT_EQ (value, e.readBack);
            ids.insert (info.id);
        }

        EXPECT_EQ (ids.size(), std::size (expected)) << "one ID each";
        clap_param_info info {};
        // The first index past the table must be refused.
        EXPECT_FALSE (params->get_info (plugin, (uint32_t) std::size (expected), &info));
    }
}

TEST (ClapPlugin, ValueTextReadsAndWritesAsTheVst3s)
{
    // Serves both directions: for the rows of shown the value goes in and the text is checked, for
    // those of read the reverse.
    struct Case
    {
        uint32_t id;
        double value;
        const char* text;
    };

    const Case shown[] {
        { rateId, 1.0, "1.000" },
        { depthId, 0.0, "0.000" },
        { depthId, 0.123, "0.123" },
        { bypassId, 1.0, "On" },
        { bypassId, 0.0, "Off" },
    };

    // Typed text is treated as a value would be: 0.1234 lands on the 0.001 step 0.123, 7 is held
    // at the upper end 1.0, and for Bypass a number becomes on or off, so 0.2 reads as 0.0.
    const Case read[] {
        { rateId, held (0.123f), "0.1234" },
        { depthId, 1.0, "7" },
        { bypassId, 1.0, "On" },
        { bypassId, 1.0, "1" },
        { bypassId, 0.0, "0.2" },
    };

    ClapModule module;
    ClapInstance instance (module, stereoId, 2, 64);
    ASSERT_TRUE (instance.isValid()) << module.getError();
    const auto* params = instance.params();
    const auto* plugin = instance.getPlugin();

    for (const auto& c : shown)
    {
        char text[64] {};
        ASSERT_TRUE (params->value_to_text (plugin, c.id, c.value, text, sizeof (text)));
        EXPECT_STREQ (text, c.text) << c.id << " at " << c.value;
    }

    for (const auto& c : read)
    {
        double value = -1.0;
        ASSERT_TRUE (params->text_to_value (plugin, c.id, c.text, &value)) << c.text;
        EXPECT_EQ (value, c.value) << c.id << " from " << c.text;
    }

    double value = 0.0;
    // Text that is no number and an ID that no parameter has must both return false.
    EXPECT_FALSE (params->text_to_value (plugin, rateId, "fast", &value));
    EXPECT_FALSE (params->text_to_value (plugin, 99, "0.5", &value));
    char text[8] {};
    EXPECT_FALSE (params->value_to_text (plugin, 99, 0.5, text, sizeof (text)));
}

TEST (ClapPlugin, FlushTakesValuesWhileNotProcessingAsTheParameterHoldsThem)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    // The order matters: the NaN follows a finite Rate, so reading back 0.123 shows that it was
    // ignored and did not replace the value. Depth 7.5 is held at 1.0, Bypass 0.75 becomes 1.0,
    // and ID 99 must change nothing.
    const std::vector<ParamEvent> sent {
        { 0, ParamEvent::value, rateId, 0.12345 },
        { 0, ParamEvent::value, depthId, 7.5 },
        { 0, ParamEvent::value, bypassId, 0.75 },
        { 0, ParamEvent::value, rateId, nan },
        { 0, ParamEvent::value, 99, 0.5 },
    };

    ClapModule module;
    ClapInstance instance (module, stereoId, 2, 512);
    ASSERT_TRUE (instance.isValid()) << module.getError();

    EventList list (sent.size());

    for (const auto& e : sent)
        list.add (e);

    // The instance has not been started yet, so these values cannot arrive through process. The
    // null output list means the plug-in has nowhere to send events.
    instance.params()->flush (instance.getPlugin(), list.get(), nullptr);

    EXPECT_EQ (instance.valueOf (rateId), held (0.12345f));
    EXPECT_EQ (instance.valueOf (depthId), 1.0);
    EXPECT_EQ (instance.valueOf (bypassId), 1.0);

    // Released again by a flush, the values sound as sent at the first block.
    list.clear();
    list.add ({ 0, ParamEvent::value, bypassId, 0.0 });
    instance.params()->flush (instance.getPlugin(), list.get(), nullptr);

    const auto input = noiseBuffer (2, 512, 4);
    ASSERT_TRUE (instance.start (48000.0));

    for (int ch = 0; ch < 2; ++ch)
        instance.fillInput (ch, input.getReadPointer (ch), 512);

    // The first block carries no events, so whatever it sounds like can come only from the two
    // flushes.
    list.clear();
    ASSERT_EQ (instance.process (512, list), CLAP_PROCESS_CONTINUE);

    juce::AudioBuffer<float> flushed (2, 512);

    for (int ch = 0; ch < 2; ++ch)
        flushed.copyFrom (ch, 0, instance.getOutput (ch), 512);

    // The reference gets the held values, 0.123 for 0.12345 and 1.0 for 7.5, as events at frame 0
    // of its single block. Equal audio shows that flushed values apply from the first frame, with
    // no glide from the defaults that the reference lacks.
    const auto meant = renderClap (module, input, 48000.0, { 512 }, { { 0, { 0, ParamEvent::value, rateId, 0.123 } }, { 0, { 0, ParamEvent::value, depthId, 1.0 } } });
    EXPECT_TRUE (sameAudio (flushed, meant));
}
