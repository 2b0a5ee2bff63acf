/*
 * Drives a Kr7Processor directly, with no module or host around it, and checks its parameters, bus
 * layouts, fixed answers to the host and saved state. Values go in through setParameter or
 * setStateInformation, come back through rawValue, and in several tests are also judged by the
 * audio a short processBlock returns after prepareToPlay. State travels as a JUCE binary block:
 * saveState makes one from a processor, wrapXml makes one from text, and the state tests also
 * damage such blocks or build them byte by byte. Processors are local to their test or loop pass,
 * so no setting carries over. The footswitch's report to a listener needs the message loop to run
 * before it can be seen.
 */
#include "ProcessorParameters.h"
#include "hosting/MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

using namespace kr7test;

namespace
{
// One row per parameter, in the processor's own order: the first test compares row i with
// getParameters()[i].
struct ExpectedParameter
{
    const char* id;
    const char* name;
    bool isBool;
    // Compared with both the raw value and the normalised default. One number serves for both
    // because the range runs from 0 to 1 without skew, so the two scales coincide.
    float defaultRaw;
};

// The order is part of what is checked. The footswitch's place here, index 2, is also the index
// its change reports carry in the listener test below.
const ExpectedParameter expectedParameters[] {
    { "rate", "Rate", false, 0.35f },
    { "depth", "Depth", false, 0.5f },
    { "bypass", "Bypass", true, 0.0f },
};

juce::MemoryBlock saveState (Kr7Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Parses the text and lets JUCE write it back behind its binary header. The parse result is
// dereferenced at once, so the text must be well-formed XML; the cases with malformed text
// assemble their bytes by hand instead.
juce::MemoryBlock wrapXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// Rate, depth, bypass, in that order. Comparing two of these arrays is exact, float by float, so
// callers that need a tolerance compare the entries one at a time.
std::array<float, 3> rawValues (const Kr7Processor& processor)
{
    return { rawValue (processor, "rate"), rawValue (processor, "depth"), rawValue (processor, "bypass") };
}
} // namespace

//==============================================================================
TEST (Parameters, AreListedInOrderWithTheirRangesAndDefaults)
{
    Kr7Processor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        // The processor lists its parameters by base class; the ID and the range are reached
        // through the ranged type, so a parameter of another kind stops the test here.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), expected.id);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), expected.name);
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_EQ (param->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // The 0.001 step snaps 0.35 to the nearest float on the grid, 0.35000002f.
        EXPECT_NEAR (rawValue (processor, expected.id), expected.defaultRaw, 1e-7f);
        EXPECT_NEAR (param->getDefaultValue(), expected.defaultRaw, 1e-7f);

        // The range is checked for the knobs alone. The footswitch is judged by what a host sees
        // of it: its step count and its texts.
        if (expected.isBool)
        {
            // A switch to hosts, as JUCE's own switches are: two steps, shown as words.
            EXPECT_NE (dynamic_cast<FootswitchParameter*> (param), nullptr);
            EXPECT_TRUE (param->isBoolean());
            EXPECT_TRUE (param->isDiscrete());
            EXPECT_EQ (param->getNumSteps(), 2);
            EXPECT_EQ (param->getText (0.0f, 100), "Off");
            EXPECT_EQ (param->getText (1.0f, 100), "On");
        }
        else
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (param), nullptr);
            const auto& range = param->getNormalisableRange();
            EXPECT_EQ (range.start, 0.0f);
            EXPECT_EQ (range.end, 1.0f);
            EXPECT_EQ (range.interval, 0.001f);
            EXPECT_EQ (range.skew, 1.0f);
            EXPECT_FALSE (range.symmetricSkew);
        }
    }

    // No parameter of ours is announced as the host's bypass: the VST3 layer adds its own.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (Parameters, RawValuePointersFollowTheParameters)
{
    Kr7Processor processor;
    setParameter (processor, "rate", 1.0f);
    setParameter (processor, "depth", 0.25f);
    setParameter (processor, "bypass", 1.0f);

    // An exact comparison works for depth because 0.25 lies on the 0.001 grid, at step 250, and is
    // exactly representable as a float.
    EXPECT_EQ (rawValues (processor), (std::array<float, 3> { 1.0f, 0.25f, 1.0f }));
}

TEST (Parameters, TheFootswitchTakesAValueInBetweenAsThePositionItGives)
{
    struct Case
    {
        float value;
        bool bypassed;
    };

    // On above the middle, off at it and below; out of range and NaN as a broken host sends them.
    const Case cases[] {
        { 0.213f, false },
        { 0.5f, false },
        { 0.7f, true },
        { 0.826f, true },
        { 0.4999999f, false },
        { 0.5000001f, true },
        { -3.0f, false },
        { 7.0f, true },
        { std::numeric_limits<float>::quiet_NaN(), false },
        { 0.0f, false },
        { 1.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const auto position = c.bypassed ? 1.0f : 0.0f;

        Kr7Processor processor;
        auto& footswitch = *processor.apvts.getParameter ("bypass");
        // Starts from the opposite position so that the value has to move the switch. For 0.213
        // the switch is first set to 1; from the default of 0 the off cases would pass even if the
        // value were ignored.
        setParameter (processor, "bypass", 1.0f - position);
        setParameter (processor, "bypass", c.value);

        // The parameter, the engine's raw value and the text all give the position.
        EXPECT_EQ (footswitch.getValue(), position);
        EXPECT_EQ (rawValue (processor, "bypass"), position);
        // The text is asked for the value as sent, not for the stored position, so 0.7 itself must
        // read as On and 0.213 as Off.
        EXPECT_EQ (footswitch.getText (c.value, 100), c.bypassed ? "On" : "Off");

        // Bypassed, the engine passes its input through untouched; on, it never does.
        processor.prepareToPlay (44100.0, 64);
        const auto input = noise (64, 1);
        juce::AudioBuffer<float> buffer (1, 64);
        buffer.copyFrom (0, 0, input.data(), 64);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        // Checks both directions: bypassed, the output must equal the input bit for bit; switched
        // on, at least one of these 64 samples must differ.
        EXPECT_EQ (sameBits (buffer.getReadPointer (0), input.data(), 64), c.bypassed);

        // A project saved now holds the position as a switch set there does.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (processor).getData(), (int) saveState (processor).getSize());
        ASSERT_NE (xml, nullptr);
        // Compared as text, so a switch set with 0.7 has to be saved as exactly 1.0, with no trace
        // of the value that was sent.
        EXPECT_EQ (xml->getChildByAttribute ("id", "bypass")->getStringAttribute ("value"), c.bypassed ? "1.0" : "0.0");
    }
}

TEST (Parameters, TheFootswitchTellsTheHostThePositionAValueInBetweenGave)
{
    // Keeps the value changes and ignores the gestures and the other notices, which this test
    // makes no demand on.
    struct HostSide : public juce::AudioProcessorListener
    {
        // Parameter index and value of each report, in the order they arrive.
        std::vector<std::pair<int, float>> changes;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override {}
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}
    } host;

    Kr7Processor processor;
    processor.addListener (&host);
    auto& footswitch = *processor.apvts.getParameter ("bypass");
    constexpr int footswitchIndex = 2;

    // As the VST3 layer hands the processor a host's value: no listener hears
    // it then, so the host holds what it sent until the report comes.
    for (const auto& [values, position] : { std::pair { std::vector { 0.7f, 0.826f }, 1.0f }, std::pair { std::vector { 0.213f }, 0.0f } })
    {
        SCOPED_TRACE (position);
        // Without this the second pass would find the first pass's report of 1 and end its wait at
        // once, before the report of 0 had come.
        host.changes.clear();

        for (const auto value : values)
            footswitch.setValue (value);

        // The wait ends at the first report. If none comes this is the check that fails, since the
        // loop below has nothing to look at; that loop leaves the number of reports open and asks
        // that each carry the position, not 0.7 or 0.826.
        EXPECT_TRUE (kr7hosting::runMessageLoopUntil ([&] { return ! host.changes.empty(); }, patienceMilliseconds));

        for (const auto& change : host.changes)
            EXPECT_EQ (change, (std::pair { footswitchIndex, position }));
    }

    // The processor holds a plain pointer to the listener, so it is taken off before either goes
    // out of scope.
    processor.removeListener (&host);
}

//==============================================================================
TEST (BusLayouts, OnlyMatchingMonoOrStereoIsAccepted)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set in, out;
        bool accepted;
    };

    // Equal sets on both sides are not enough: quadraphonic in and out is refused, and so is a
    // pair of disabled buses.
    const Case cases[] {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::stereo(), Set::disabled(), false },
    };

    Kr7Processor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());

        juce::AudioProcessor::BusesLayout layout;
        // One bus each way, as the processor itself has; JUCE turns down a layout with another
        // number of buses before asking the processor. The question changes nothing, so one
        // processor serves all the cases and still shows its default buses afterwards.
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }

    // The defaults are one stereo bus each way, named for the host.
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

//==============================================================================
TEST (HostAnswers, AreFixed)
{
    Kr7Processor processor;

    EXPECT_EQ (processor.getName(), "KR-7 Rerazu");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    // Latency is read after preparing, because that is where a processor commonly reports it.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (Programs, ThereIsOneUnnamedProgramThatNothingChanges)
{
    Kr7Processor processor;
    // Moves rate off its default, so that a program change which reset the parameters would show
    // in the comparison at the end.
    setParameter (processor, "rate", 0.8f);
    const auto before = rawValues (processor);

    EXPECT_EQ (processor.getNumPrograms(), 1);

    // Index 0 is the one program there is; 1, -1 and 99 lie outside the range and must be harmless
    // too.
    for (auto index : { 0, 1, -1, 99 })
    {
        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "renamed");
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (index), "");
    }

    EXPECT_EQ (rawValues (processor), before);
}

//==============================================================================
TEST (State, RoundTripsIntoANewInstance)
{
    // The three values all differ from the defaults, so a restore that did nothing could not pass.
    Kr7Processor original;
    setParameter (original, "rate", 0.123f);
    setParameter (original, "depth", 0.9f);
    setParameter (original, "bypass", 1.0f);

    const auto block = saveState (original);

    Kr7Processor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());

    // Exact, not near: 0.123 has to survive being written as text and read back without losing a
    // bit.
    EXPECT_EQ (rawValues (restored), rawValues (original));

    // The restored pedal is bypassed: audio passes untouched.
    restored.prepareToPlay (44100.0, 64);
    auto input = noise (64, 1);
    juce::AudioBuffer<float> buffer (1, 64);
    buffer.copyFrom (0, 0, input.data(), 64);
    juce::MidiBuffer midi;
    restored.processBlock (buffer, midi);
    // The state was loaded before prepareToPlay, so this also shows that preparing keeps the
    // restored bypass and that it holds from the first block.
    EXPECT_TRUE (sameBits (buffer.getReadPointer (0), input.data(), 64));
}

TEST (State, AParameterSetToNaNIsLeftOutAndReopensAtItsDefault)
{
    // A broken host's NaN is still in the parameter when the project is saved.
    Kr7Processor original;
    setParameter (original, "depth", 0.9f);
    setParameter (original, "rate", std::numeric_limits<float>::quiet_NaN());

    const auto block = saveState (original);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // The entry is missing altogether, rather than present with a value that the next load would
    // have to reject.
    EXPECT_EQ (xml->getChildByAttribute ("id", "rate"), nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "depth"), nullptr);

    Kr7Processor restored;
    // Set away from the default first. Ending at 0.35 then proves that loading resets a missing
    // entry to its default, and does not leave the 0.8 in place.
    setParameter (restored, "rate", 0.8f);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (rawValue (restored, "rate"), 0.35f);
    EXPECT_FLOAT_EQ (rawValue (restored, "depth"), 0.9f);
}

TEST (State, SavedBlockIsTheWrappedParamsXml)
{
    Kr7Processor processor;
    setParameter (processor, "depth", 0.25f);

    const auto block = saveState (processor);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();
    // Nine bytes is the frame alone: four of magic, four of length and a closing zero. The text
    // lies between, so a block of 109 bytes stores a length of 100.
    ASSERT_GT (size, 9u);

    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    const juce::String text (reinterpret_cast<const char*> (bytes + 8), size - 9);
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    ASSERT_EQ (xml->getNumChildElements(), 3);

    // Keyed by ID, so the order of the entries is left open. Three children and three keys
    // together mean that no ID occurs twice.
    std::map<juce::String, double> values;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    }

    ASSERT_EQ (values.size(), 3u);
    EXPECT_NEAR (values["rate"], 0.35, 1e-6);
    EXPECT_NEAR (values["depth"], 0.25, 1e-6);
    EXPECT_EQ (values["bypass"], 0.0);
}

TEST (State, InvalidBlocksChangeNothing)
{
    Kr7Processor source;
    // Saved at the defaults; several cases below are damaged copies of it.
    const auto valid = saveState (source);

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.emplace_back ("empty", juce::MemoryBlock());
    cases.emplace_back ("random bytes", [] {
        juce::MemoryBlock b (333);
        // A fixed seed, so every run tries the same bytes.
        juce::Random r (7);
        r.fillBitsRandomly (b.getData(), b.getSize());
        return b; }());
    // The length field is kept whole and now promises more text than follows it.
    cases.emplace_back ("truncated", juce::MemoryBlock (valid.getData(), valid.getSize() / 2));
    cases.emplace_back ("header only", juce::MemoryBlock (valid.getData(), 8));
    cases.emplace_back ("wrong magic", [&] {
        auto b = valid;
        static_cast<char*> (b.getData())[0] = 'X';
        return b; }());
    // Clears bytes 4 to 7, the length, and leaves the text behind it intact.
    cases.emplace_back ("zero length field", [&] {
        auto b = valid;
        std::memset (static_cast<char*> (b.getData()) + 4, 0, 4);
        return b; }());
    cases.emplace_back ("wrong root", wrapXml (R"(<OTHER><PARAM id="rate" value="1"/></OTHER>)"));
    // The root's name has to match in case as well. A rate of 1 taken from here would show against
    // the 0.7 set below.
    cases.emplace_back ("lower-case root", wrapXml (R"(<params><PARAM id="rate" value="1"/></params>)"));
    // A usable rate of 0.1 followed by 100000 elements that are never closed. The whole block must
    // be refused, not loaded up to the fault, and a parser that recurses once per level could run
    // out of stack on it.
    cases.emplace_back ("deeply nested", [] {
        std::string xml ("<PARAMS><PARAM id=\"rate\" value=\"0.1\"/>");
        for (int i = 0; i < 100000; ++i)
            xml += "<a>";
        juce::MemoryBlock b;
        b.append ("VC2!", 4);
        // The length is stored little-endian and leaves out the terminating zero, which the last
        // append adds by taking one byte more.
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xml.size());
        b.append (&length, 4);
        b.append (xml.c_str(), xml.size() + 1);
        return b; }());
    // The byte 0xf0 opens a four-byte sequence, but the text ends right after it, so a decoder
    // that relies on it would read beyond the end.
    cases.emplace_back ("broken UTF-8 at the end", [] {
        juce::MemoryBlock b;
        b.append ("VC2!", 4);
        const char xml[] = "<PARAMS><PARAM id=\"rate\" value=\"0.1\"/></PARAMS>\xf0";
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) sizeof (xml) - 1);
        b.append (&length, 4);
        b.append (xml, sizeof (xml));
        return b; }());
    cases.emplace_back ("processing instruction inside an element", [] {
        // Found by fuzzing: JUCE's parser loops for ever on this one.
        juce::MemoryBlock b;
        b.fromBase64Encoding ("VkMyIZQAAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaW5nPSJVVEYtOCI/PiA8UEFSQU1TPjxQQVJBTSBpZDw/eG1s"
                              "IHZlcnNpb249IjEuMCIgZW5jb2Rpbmc9IlVURi04Ij8+aWQ8P3htbCB2bj0iMS4wIiBlbmNvZGluZz0iVVQxRi04Ij8+"
                              "aCIgdmFsdWU9IiIvPjxQQVIA");
        return b; }());
    // The right root element, but without the binary header in front of it.
    cases.emplace_back ("plain XML text", [] {
        juce::MemoryBlock b;
        b.append ("<PARAMS/>", 9);
        return b; }());

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);

        Kr7Processor processor;
        // Rate and bypass are moved off their defaults, so a partial load and a reset to the
        // defaults would both differ from the values noted here.
        setParameter (processor, "rate", 0.7f);
        setParameter (processor, "bypass", 1.0f);
        const auto before = rawValues (processor);

        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (rawValues (processor), before);
    }
}

TEST (State, NullDataWithNoBytesIsIgnored)
{
    Kr7Processor processor;
    const auto before = rawValues (processor);
    // A null pointer outright, with a size of zero to match.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (rawValues (processor), before);
}

TEST (State, ValuesOutsideTheRangesLoadInsideThemAndNonFiniteOnesAreIgnored)
{
    struct Case
    {
        // Held as text because the saved attributes are text, which lets a case carry words and
        // numbers that a float cannot hold.
        const char* rate;
        const char* depth;
        const char* bypass;
        std::array<float, 3> expected; // a dropped entry loads as a missing one: the default
    };

    // 1e39 is beyond the largest float, about 3.4e38, but finite as a double, so it is limited to
    // 1 and not dropped as infinity is. Text that is no number, such as "fast" or an empty
    // attribute, reads as 0 and is kept as 0, unlike "nan", which gives the default.
    const Case cases[] {
        { "7.5", "-3", "2", { 1.0f, 0.0f, 1.0f } },
        { "1e39", "-1e39", "0", { 1.0f, 0.0f, 0.0f } },
        { "nan", "inf", "-inf", { 0.35f, 0.5f, 0.0f } },
        { "-nan", "0.25", "NaN", { 0.35f, 0.25f, 0.0f } },
        { "fast", "", "0", { 0.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " " + c.depth + " " + c.bypass);

        const auto block = wrapXml (juce::String ("<PARAMS><PARAM id=\"rate\" value=\"") + c.rate
                                    + "\"/><PARAM id=\"depth\" value=\"" + c.depth
                                    + "\"/><PARAM id=\"bypass\" value=\"" + c.bypass + "\"/></PARAMS>");

        Kr7Processor processor;
        // Set before loading so that a dropped entry is seen to fall back to 0.35, not to stay at
        // 0.7.
        setParameter (processor, "rate", 0.7f);
        setParameter (processor, "bypass", 1.0f);
        processor.setStateInformation (block.getData(), (int) block.getSize());

        const auto values = rawValues (processor);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR (values[i], c.expected[i], 1e-6f) << i;

        // Whatever was loaded, the pedal still makes finite audio.
        processor.prepareToPlay (44100.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        // A single impulse on the left channel of an otherwise silent block.
        buffer.setSample (0, 0, 1.0f);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 256)));
    }
}

TEST (State, LargeButShallowStatesStillLoad)
{
    juce::String xml ("<?xml version=\"1.0\"?><!-- saved by a host --><PARAMS>");
    // Three hundred unknown entries side by side add size but no depth, the opposite of the deeply
    // nested case above, and must not get the state refused.
    for (int i = 0; i < 300; ++i)
        xml << "<PARAM id=\"unknown" << i << "\" value=\"1\"/>";
    xml << "<extra><a><b><c/></b></a></extra>";
    // The one known entry comes last, so it is found only if the load gets past everything before
    // it. The 0.2 differs from the default of 0.35.
    xml << "<PARAM id=\"rate\" value=\"0.2\"/></PARAMS>";

    const auto block = wrapXml (xml);
    Kr7Processor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_NEAR (rawValue (processor, "rate"), 0.2f, 1e-6f);
}
