// The built bundle as a DAW meets it: loaded through JUCE's VST3 hosting by
// kr7-host's hosting code, parameters set by the host, audio run block by block.

#include "HostedBundleTesting.h"
#include "ReferenceChorus.h"

#include <cmath>
#include <limits>
#include <map>

using namespace kr7test;

namespace
{
//==============================================================================
/** The plain transcription of the chorus that the exactness tests hold the
    engine to, run as the host runs the plug-in: prepared at the rate, through
    the same blocks, each with the values the plug-in holds when it starts.
    Those are its defaults until the host changes them; a host's change reaches
    the plug-in's parameter through the VST3 layer, which snaps it to the
    parameter's 0.001 step (0.35 arrives as 0.35000002f).
*/
juce::AudioBuffer<float> renderReference (const juce::AudioBuffer<float>& input, double sampleRate,
                                          const std::vector<int>& blocks, const std::vector<Change>& changes)
{
    auto plugin = loadBuiltBundle();

    if (plugin == nullptr)
        return input;

    std::map<juce::String, float> values;

    for (const auto* name : { "Rate", "Depth", "Bypass" })
        values[name] = plugin->findParameter (name)->getDefaultValue();

    const juce::NormalisableRange<float> steps (0.0f, 1.0f, 0.001f);
    ReferenceChorus reference;
    reference.prepare (sampleRate);

    auto audio = input;

    kr7hosting::BlockPattern (blocks).forEachBlock (audio.getNumSamples(), [&] (int blockIndex, int start, int length) {
        for (const auto& change : changes)
            if (change.block == blockIndex)
                values.at (change.name) = steps.snapToLegalValue (change.value);

        std::vector<float*> channels;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            channels.push_back (audio.getWritePointer (ch, start));

        reference.process (channels.data(), audio.getNumChannels(), length, values.at ("Rate"), values.at ("Depth"), values.at ("Bypass"));
    });

    return audio;
}

juce::AudioBuffer<float> withoutSamples (const juce::AudioBuffer<float>& audio, int start, int length)
{
    juce::AudioBuffer<float> result (audio.getNumChannels(), audio.getNumSamples() - length);

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        result.copyFrom (ch, 0, audio, ch, 0, start);
        result.copyFrom (ch, start, audio, ch, start + length, audio.getNumSamples() - start - length);
    }

    return result;
}

const std::vector<int> raggedBlocks { 512, 7, 1, 4096, 64, 1, 7, 333 };
} // namespace

//==============================================================================
TEST (HostView, ListsTheParametersAndDefaultsWithTheHostBypassLast)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);

    struct Expected
    {
        const char* name;
        float defaultValue;
        const char* text;
    };

    const Expected expected[] { { "Rate", 0.35f, "0.350" }, { "Depth", 0.5f, "0.500" }, { "Bypass", 0.0f, "Off" }, { "Bypass", 0.0f, "Off" } };

    const auto& parameters = plugin->getInstance().getParameters();
    ASSERT_EQ (parameters.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        auto* parameter = parameters[i];
        EXPECT_EQ (parameter->getName (100), expected[i].name);
        EXPECT_NEAR (parameter->getDefaultValue(), expected[i].defaultValue, 1.0e-6f);
        EXPECT_NEAR (parameter->getValue(), expected[i].defaultValue, 1.0e-6f);
        EXPECT_EQ (parameter->getText (parameter->getValue(), 100), expected[i].text);
        EXPECT_TRUE (parameter->isAutomatable());
    }

    // The last one is the VST3 layer's own bypass, flagged to the host and known by the ID "byps".
    EXPECT_EQ (plugin->getHostBypass(), parameters[3]);
    auto* hostBypassParameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[3]);
    ASSERT_NE (hostBypassParameter, nullptr);
    EXPECT_EQ (hostBypassParameter->getParameterID(), juce::String (0x62797073));

    // By name, "Bypass" is the pedal's footswitch, never the host's.
    EXPECT_EQ (plugin->findParameter ("Bypass"), parameters[2]);
}

TEST (HostView, DescribesThePlugInAndItsLayouts)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);

    const auto& description = plugin->getDescription();
    EXPECT_EQ (description.name, "KR-7 Rerazu");
    EXPECT_EQ (description.manufacturerName, "Morvane Rededa");
    EXPECT_EQ (description.version, "1.2.0");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");

    const auto names = [] (const std::vector<kr7hosting::ChannelLayout>& layouts) { return kr7hosting::listLayouts (layouts); };
    EXPECT_EQ (names (plugin->probeCommonLayouts (true)), "mono/mono and stereo/stereo");
    EXPECT_EQ (names (plugin->probeCommonLayouts (false)), "mono/stereo, stereo/mono and 5.1/5.1");

    EXPECT_FALSE (plugin->getInstance().acceptsMidi());
    EXPECT_FALSE (plugin->getInstance().producesMidi());
}

//==============================================================================
namespace
{
struct RenderCase
{
    double sampleRate;
    int numChannels;
};

void PrintTo (const RenderCase& test, std::ostream* out)
{
    *out << test.sampleRate << " Hz, " << (test.numChannels == 1 ? "mono" : "stereo");
}
} // namespace

class HostedEqualsReference : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P (HostedEqualsReference, BitForBitThroughRealWavFiles)
{
    const auto [sampleRate, numChannels] = GetParam();
    const TemporaryFolder files;

    // Automation at the start and mid-way; 0.35 snaps to 0.35000002f on the way in.
    const std::vector<Change> changes { { 0, "Rate", 0.8f }, { 0, "Depth", 0.9f }, { 5, "Rate", 0.35f }, { 9, "Depth", 0.123f } };
    const auto input = noiseBuffer (numChannels, (int) sampleRate, 11);

    writeTestWav (files / "in.wav", input, sampleRate);
    kr7audiofiles::AudioFileContents fromFile;
    ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "in.wav", fromFile).wasOk());
    ASSERT_EQ (fromFile.sampleRate, sampleRate);
    ASSERT_TRUE (sameAudio (fromFile.samples, input));

    const auto hosted = renderHosted (fromFile.samples, fromFile.sampleRate, raggedBlocks, changes);
    ASSERT_TRUE (kr7audiofiles::writeWavFile (files / "out.wav", hosted, sampleRate).wasOk());

    kr7audiofiles::AudioFileContents written;
    ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "out.wav", written).wasOk());
    EXPECT_EQ (written.sampleRate, sampleRate);

    const auto reference = renderReference (input, sampleRate, raggedBlocks, changes);
    EXPECT_FALSE (sameAudio (reference, input)); // the chorus ran
    EXPECT_TRUE (sameAudio (written.samples, reference));
}

INSTANTIATE_TEST_SUITE_P (RatesAndChannels,
                          HostedEqualsReference,
                          ::testing::Values (RenderCase { 44100.0, 1 }, RenderCase { 44100.0, 2 },
                                             RenderCase { 48000.0, 1 }, RenderCase { 48000.0, 2 },
                                             RenderCase { 96000.0, 1 }, RenderCase { 96000.0, 2 }),
                          [] (const auto& test) {
                              return std::to_string ((int) test.param.sampleRate) + (test.param.numChannels == 1 ? "Mono" : "Stereo");
                          });

//==============================================================================
TEST (HostedRender, BlocksAcrossTheRenderersStretchesAreTheBlocksOfTheWholeAudio)
{
    // The renderer reads 16384 frames at a time unless a block is longer: blocks
    // that straddle its stretches, fill them exactly, outgrow them, or end the
    // audio part-way must reach the plug-in as they would with all of it at once.
    const std::vector<std::vector<int>> patterns { { 16384 }, { 16385, 3 }, { 65536, 7 }, { 1000, 1 }, { 50000 } };
    const auto input = noiseBuffer (2, 150001, 81);
    const std::vector<Change> changes { { 0, "Depth", 0.9f }, { 3, "Rate", 0.7f } };

    for (const auto& blocks : patterns)
    {
        SCOPED_TRACE (blocks[0]);
        EXPECT_TRUE (sameAudio (renderHosted (input, 48000.0, blocks, changes), renderReference (input, 48000.0, blocks, changes)));
    }
}

TEST (HostedRender, RateAndDepthEachChangeTheOutput)
{
    const auto input = noiseBuffer (2, 48000, 21);
    const auto defaults = renderHosted (input, 48000.0, { 512 });
    const auto faster = renderHosted (input, 48000.0, { 512 }, { { 0, "Rate", 0.9f } });
    const auto shallower = renderHosted (input, 48000.0, { 512 }, { { 0, "Depth", 0.1f } });

    EXPECT_FALSE (sameAudio (defaults, input));
    EXPECT_FALSE (sameAudio (faster, defaults));
    EXPECT_FALSE (sameAudio (shallower, defaults));
    EXPECT_FALSE (sameAudio (faster, shallower));
}

TEST (HostedRender, AutomationOfNaNIsIgnoredAndTheSoundGoesOnAsIfNeverSent)
{
    // A broken automation lane sends NaN for Rate, then for Depth, through the
    // VST3 layer's parameter changes; later real values come again.
    constexpr int blockSize = 256;
    const auto input = noiseBuffer (2, blockSize * 40, 51);
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    const auto heard = renderHosted (input, 48000.0, { blockSize },
                                     { { 4, "Rate", nan }, { 8, "Depth", nan }, { 16, "Rate", 0.7f }, { 20, "Depth", 0.2f } });
    const auto neverSent = renderHosted (input, 48000.0, { blockSize }, { { 16, "Rate", 0.7f }, { 20, "Depth", 0.2f } });

    for (int ch = 0; ch < heard.getNumChannels(); ++ch)
        for (int i = 0; i < heard.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (heard.getSample (ch, i))) << "channel " << ch << " sample " << i;

    EXPECT_TRUE (sameAudio (excerpt (heard, 20 * blockSize, 20 * blockSize), excerpt (neverSent, 20 * blockSize, 20 * blockSize)));
    EXPECT_TRUE (sameAudio (heard, neverSent)); // the NaN never reached the sound at all
}

TEST (HostedRender, EitherBypassPassesTheInputThroughUntouched)
{
    const auto input = noiseBuffer (2, 48000, 31);

    for (const auto* bypass : { "Bypass", hostBypass })
    {
        SCOPED_TRACE (bypass);
        EXPECT_TRUE (sameAudio (renderHosted (input, 48000.0, raggedBlocks, { { 0, "Depth", 1.0f }, { 0, bypass, 1.0f } }), input));
    }
}

TEST (HostedRender, DuringHostBypassTheChorusDoesNotRun)
{
    constexpr int blockSize = 256, bypassFrom = 4, bypassTo = 10, numBlocks = 40;
    const auto input = noiseBuffer (2, blockSize * numBlocks, 41);

    const auto bypassed = renderHosted (input, 44100.0, { blockSize }, { { bypassFrom, hostBypass, 1.0f }, { bypassTo, hostBypass, 0.0f } });

    // The same input with the bypassed blocks cut out, never bypassed.
    const auto cutStart = bypassFrom * blockSize, cutLength = (bypassTo - bypassFrom) * blockSize;
    const auto uninterrupted = renderHosted (withoutSamples (input, cutStart, cutLength), 44100.0, { blockSize });

    EXPECT_TRUE (sameAudio (excerpt (bypassed, cutStart, cutLength), excerpt (input, cutStart, cutLength)));

    // Had the chorus run on, its delay lines and LFO would have moved on: they did not.
    EXPECT_TRUE (sameAudio (withoutSamples (bypassed, cutStart, cutLength), uninterrupted));
}

//==============================================================================
TEST (HostedState, SavedFromOneInstanceRestoresAnother)
{
    const auto input = noiseBuffer (2, 48000, 51);

    struct Setting
    {
        float rate, depth, bypass;
    };

    for (const auto& setting : { Setting { 0.8f, 0.2f, 0.0f }, Setting { 0.1f, 0.9f, 1.0f } })
    {
        SCOPED_TRACE (setting.rate);

        auto original = loadBuiltBundle();
        ASSERT_NE (original, nullptr);

        auto originalOutput = input;
        const std::vector<Change> changes { { 0, "Rate", setting.rate }, { 0, "Depth", setting.depth }, { 0, "Bypass", setting.bypass } };
        ASSERT_TRUE (kr7hosting::render (*original, originalOutput, 48000.0, { kr7hosting::BlockPattern ({ 512 }), toHostChanges (*original, changes), {} }).wasOk());

        const auto state = original->saveState();
        ASSERT_GT (state.getSize(), 0u);

        auto restored = loadBuiltBundle();
        ASSERT_NE (restored, nullptr);
        restored->restoreState (state);

        // The host sees the values the plug-in reports, snapped to their step: 0.9 may come back as 0.90000004f.
        EXPECT_NEAR (restored->findParameter ("Rate")->getValue(), setting.rate, 1.0e-6f);
        EXPECT_NEAR (restored->findParameter ("Depth")->getValue(), setting.depth, 1.0e-6f);
        EXPECT_EQ (restored->findParameter ("Bypass")->getValue(), setting.bypass);

        auto restoredOutput = input;
        ASSERT_TRUE (kr7hosting::render (*restored, restoredOutput, 48000.0, {}).wasOk());
        EXPECT_TRUE (sameAudio (restoredOutput, originalOutput));
    }
}

// Projects keep opening across a system upgrade, and between users of the two
// Debian releases: tests/host/states holds the bytes that the plug-in built on each
// release saves (its JUCE, 7.0.5 or 8.0.6, writes them), for the defaults and
// for a setting with both bypasses on.
TEST (HostedState, ProjectsSavedOnEitherDebianReleaseOpenAtTheirSettings)
{
    struct SavedSetting
    {
        const char* name;
        float rate, depth, bypass, hostBypass;
    };

    const SavedSetting settings[] {
        { "defaults", 0.35f, 0.5f, 0.0f, 0.0f },
        { "bypassed", 0.8f, 0.25f, 1.0f, 1.0f },
    };

    const juce::String thisRelease = JUCE_MAJOR_VERSION >= 8 ? "debian13" : "debian12";

    const auto savedOn = [] (const juce::String& release, const char* setting) {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (juce::File (KR7_STATE_FIXTURES).getChildFile (release + "-" + setting + ".vststate").loadFileAsData (bytes));
        return bytes;
    };

    for (const auto& setting : settings)
    {
        for (const auto* release : { "debian12", "debian13" })
        {
            SCOPED_TRACE (juce::String (release) + " " + setting.name);

            auto plugin = loadBuiltBundle();
            ASSERT_NE (plugin, nullptr);
            plugin->restoreState (savedOn (release, setting.name));

            EXPECT_NEAR (plugin->findParameter ("Rate")->getValue(), setting.rate, 1.0e-6f);
            EXPECT_NEAR (plugin->findParameter ("Depth")->getValue(), setting.depth, 1.0e-6f);
            EXPECT_EQ (plugin->findParameter ("Bypass")->getValue(), setting.bypass);
            EXPECT_EQ (plugin->getHostBypass()->getValue(), setting.hostBypass);

            // Saved again, the same setting gives the bytes this build saves for it
            EXPECT_EQ (plugin->saveState(), savedOn (thisRelease, setting.name));
        }
    }
}

TEST (HostedState, GarbageOrAnotherPlugInsStateChangesNothing)
{
    const auto input = noiseBuffer (2, 48000, 61);
    const auto withDefaults = renderHosted (input, 48000.0, { 512 });

    juce::MemoryBlock otherPlugIns;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<PARAMETERS><PARAM id=\"rate\" value=\"1.0\"/></PARAMETERS>"), otherPlugIns);

    juce::MemoryBlock randomBytes (4096);
    juce::Random (71).fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());

    const std::pair<const char*, juce::MemoryBlock> states[] {
        { "random bytes", randomBytes },
        { "text", juce::MemoryBlock ("<PARAMS rate=\"1\"/>", 18) },
        { "empty", {} },
        { "another plug-in's", otherPlugIns },
    };

    for (const auto& [name, state] : states)
    {
        SCOPED_TRACE (name);
        auto plugin = loadBuiltBundle();
        ASSERT_NE (plugin, nullptr);

        plugin->restoreState (state);

        for (auto* parameter : plugin->getInstance().getParameters())
            EXPECT_NEAR (parameter->getValue(), parameter->getDefaultValue(), 1.0e-6f) << parameter->getName (100);

        auto output = input;
        ASSERT_TRUE (kr7hosting::render (*plugin, output, 48000.0, {}).wasOk());
        EXPECT_TRUE (sameAudio (output, withDefaults));
    }
}
