// The built VST3 module's saved state and its footswitch, through the raw VST3
// interfaces as a host meets them: the values a host reads back from the edit
// controller after it restores a project, and what the footswitch does with a
// value between its two positions.

#include "PatienceAndTemporaries.h"
#include "Vst3Instance.h"
#include "Vst3Module.h"
#include "hosting/MessageLoop.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace Steinberg;
using kr7test::Lane;

namespace
{
constexpr Lane allLanes[] { Lane::rate, Lane::depth, Lane::bypass, Lane::hostBypass };

/** The values a host sets before it restores: the ends, the footswitch's
    middle, and values either side of it (0.213 reads as off, 0.826 as on).
*/
constexpr double valuesSetBetween[] { 0.0, 0.213, 0.5, 0.7, 0.826, 1.0, 0.35, 0.25 };

/** What a host learns from the controller's side: the edits it reports. */
class EditLog : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override { return kr7test::answerQuery (this, asked, Vst::IComponentHandler_iid, object); }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        edits.push_back ({ id, value });
        return kResultOk;
    }

    void forget()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        edits.clear();
    }

    /** Waits until the controller has reported this value for the parameter since the last forget(). */
    /** Runs the message loop while it waits, as a host's main thread does: on
        Windows the module's messages, its timers' among them, come through it.
    */
    bool waitForEdit (Vst::ParamID id, Vst::ParamValue value)
    {
        return kr7hosting::runMessageLoopUntil ([&] { return hasEdit (id, value); }, kr7test::patienceMilliseconds);
    }

private:
    bool hasEdit (Vst::ParamID id, Vst::ParamValue value)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (const auto& edit : edits)
            if (edit.first == id && edit.second == value)
                return true;

        return false;
    }

    std::mutex mutex;
    std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> edits;
};

double get (kr7test::RawInstance& instance, Lane lane)
{
    return instance.getController().getParamNormalized (instance.idOf (lane));
}

std::map<Lane, double> readAll (kr7test::RawInstance& instance)
{
    std::map<Lane, double> values;

    for (auto lane : allLanes)
        values[lane] = get (instance, lane);

    return values;
}

/** A value for each lane, normalised. */
struct Settings
{
    double rate, depth, bypass, hostBypass;
};

/** The module and one instance of the plug-in in it, as a host holds them. */
struct ModuleStateFixture : public ::testing::Test
{
    kr7test::Vst3Module module;
    std::unique_ptr<kr7test::RawInstance> instance;

    void SetUp() override
    {
        ASSERT_NE (module.getFactory(), nullptr) << module.getError();
        instance = std::make_unique<kr7test::RawInstance> (*module.getFactory());
        ASSERT_TRUE (instance->isComplete());
    }

    void set (Lane lane, double value) { instance->getController().setParamNormalized (instance->idOf (lane), value); }

    /** All four lanes as a host's controls set them. */
    void set (const Settings& settings)
    {
        set (Lane::rate, settings.rate);
        set (Lane::depth, settings.depth);
        set (Lane::bypass, settings.bypass);
        set (Lane::hostBypass, settings.hostBypass);
    }
    double get (Lane lane) { return ::get (*instance, lane); }

    /** One stereo block of a sine through the plug-in, not playing, so that the
        host's values reach the processor from the controller; whether the
        output is the input untouched, as the footswitch's bypass leaves it.
    */
    bool passesInputUntouched()
    {
        constexpr int numSamples = 256;
        std::vector<float> input (numSamples), left (numSamples), right (numSamples);

        for (int i = 0; i < numSamples; ++i)
            input[(size_t) i] = std::sin ((float) i * 0.05f) * 0.5f;

        left = right = input;
        float* channels[] { left.data(), right.data() };
        kr7test::ParameterChanges inputChanges, outputChanges;

        kr7test::ProcessBlock block (channels, channels, 2, numSamples, inputChanges, outputChanges);
        EXPECT_EQ (instance->getProcessor().process (block.data), kResultOk);
        return left == input && right == input;
    }
};

std::string describe (Lane lane, double value)
{
    std::ostringstream text;
    text << kr7test::nameOf (lane) << " set to " << std::setprecision (9) << value;
    return text.str();
}
} // namespace

//==============================================================================
TEST_F (ModuleStateFixture, ARestoreGivesEveryParameterItsSavedValueWhateverTheHostSetBetween)
{
    struct SavedSetting
    {
        const char* name;
        Settings values;
    };

    const SavedSetting settings[] {
        { "defaults", { 0.35, 0.5, 0.0, 0.0 } },
        { "moved and bypassed both ways", { 0.8, 0.25, 1.0, 1.0 } },
        { "bypassed by the footswitch alone", { 0.35, 0.5, 1.0, 0.0 } },
    };

    for (const auto& [name, setting] : settings)
    {
        SCOPED_TRACE (name);
        set (setting);

        kr7test::MemoryStream state;
        instance->saveState (state);
        ASSERT_FALSE (state.isEmpty());

        // What the state holds, as a host reads it from a new instance that opens the project.
        kr7test::RawInstance opened (*module.getFactory());
        ASSERT_TRUE (opened.isComplete());
        opened.loadState (state);
        const auto saved = readAll (opened);
        EXPECT_NEAR (saved.at (Lane::rate), setting.rate, 1.0e-6);
        EXPECT_NEAR (saved.at (Lane::depth), setting.depth, 1.0e-6);
        EXPECT_EQ (saved.at (Lane::bypass), setting.bypass);
        EXPECT_EQ (saved.at (Lane::hostBypass), setting.hostBypass);

        for (auto lane : allLanes)
        {
            for (const auto value : valuesSetBetween)
            {
                SCOPED_TRACE (describe (lane, value));
                set (lane, value);
                instance->loadState (state);

                for (auto restored : allLanes)
                    EXPECT_EQ (get (restored), saved.at (restored)) << kr7test::nameOf (restored) << " read back after the restore";
            }
        }
    }
}

TEST_F (ModuleStateFixture, AFootswitchValueInBetweenSwitchesItAndReadsBackAsTheSwitch)
{
    struct Case
    {
        double value;
        bool bypassed;
    };

    // On above the middle, off at it and below; each from the other position.
    const Case cases[] {
        { 0.7, true },
        { 0.213, false },
        { 0.826, true },
        { 0.5, false },
        { 0.5000001, true },
        { 0.4999999, false },
        { 1.0, true },
        { 0.0, false },
    };

    EditLog host;
    ASSERT_EQ (instance->getController().setComponentHandler (&host), kResultTrue);
    ASSERT_TRUE (instance->setUp (2, 48000.0, 256, true));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (Lane::bypass, c.value));
        const auto position = c.bypassed ? 1.0 : 0.0;
        host.forget();
        set (Lane::bypass, c.value);

        // The controller tells the host where the switch went (the host knows
        // where it put the switch itself), and reads it back so from then on.
        if (c.value != position)
        {
            EXPECT_TRUE (host.waitForEdit (instance->idOf (Lane::bypass), position));
        }

        EXPECT_EQ (get (Lane::bypass), position);
        EXPECT_EQ (passesInputUntouched(), c.bypassed);
        EXPECT_EQ (get (Lane::bypass), position);

        // A project saved now holds the switch's position and gives it back.
        kr7test::MemoryStream state;
        instance->saveState (state);
        set (Lane::bypass, 1.0 - position);
        instance->loadState (state);
        EXPECT_EQ (get (Lane::bypass), position);
        EXPECT_EQ (passesInputUntouched(), c.bypassed);
    }

    instance->stop();
    instance->getController().setComponentHandler (nullptr);
}

TEST_F (ModuleStateFixture, AFootswitchSetInBetweenSavesTheBytesOfItsPosition)
{
    struct Case
    {
        const char* fixture; // the bytes a release saved for these settings
        Settings values;
    };

    const Case cases[] {
        { "defaults", { 0.35, 0.5, 0.0, 0.0 } },
        { "defaults", { 0.35, 0.5, 0.213, 0.0 } },
        { "defaults", { 0.35, 0.5, 0.5, 0.0 } },
        { "bypassed", { 0.8, 0.25, 1.0, 1.0 } },
        { "bypassed", { 0.8, 0.25, 0.7, 1.0 } },
        { "bypassed", { 0.8, 0.25, 0.826, 1.0 } },
    };

    const juce::String thisRelease = JUCE_MAJOR_VERSION >= 8 ? "debian13" : "debian12";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fixture) + ", " + describe (Lane::bypass, c.values.bypass));

        juce::MemoryBlock expected;
        ASSERT_TRUE (juce::File (KR7_STATE_FIXTURES).getChildFile (thisRelease + "-" + c.fixture + ".vststate").loadFileAsData (expected));

        set (c.values);

        kr7test::MemoryStream state;
        instance->saveState (state);
        EXPECT_EQ (std::string (state.getBytes().begin(), state.getBytes().end()), std::string (static_cast<const char*> (expected.getData()), expected.getSize()));
    }
}
