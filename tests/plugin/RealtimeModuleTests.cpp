// The built VST3 module on a host's real-time audio thread, driven through the
// raw VST3 interfaces as a DAW drives it: inside IAudioProcessor::process it
// must allocate and free nothing in any block, the first one, the first with
// automation and the first after a new activation included. What it locks is
// reported beside it.

#include "RealtimeCounter.h"
#include "Vst3Module.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
//==============================================================================
// What a host hands the plug-in. None of it allocates once made, so that all a
// block's counts are the plug-in's own; nothing is reference-counted either,
// since each lives on the test's stack for longer than the plug-in uses it.

template <typename Interface>
tresult answerQuery (Interface* self, const TUID asked, const TUID interfaceId, void** object)
{
    // The size is taken from TUID and not from the argument, which has decayed to a pointer:
    // sizeof on it would compare only a pointer's worth of the ID. A request for FUnknown gets the
    // same object, since each interface here derives from it.
    if (std::memcmp (asked, interfaceId, sizeof (TUID)) == 0 || std::memcmp (asked, FUnknown_iid, sizeof (TUID)) == 0)
    {
        *object = self;
        return kResultOk;
    }

    *object = nullptr;
    return kNoInterface;
}

/** One parameter's changes within a block, with room for a few points. */
class ParameterQueue : public Vst::IParamValueQueue
{
public:
    // Old points stay in the array but fall out of reach once the count is 0, so a queue can be
    // reused for another parameter without touching memory elsewhere.
    void reset (Vst::ParamID newId)
    {
        id = newId;
        numPoints = 0;
    }

    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override { return answerQuery (this, asked, Vst::IParamValueQueue_iid, object); }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return numPoints; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= numPoints)
            return kInvalidArgument;

        sampleOffset = points[(size_t) index].offset;
        value = points[(size_t) index].value;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // A fifth point is refused rather than stored: growing the storage here would allocate
        // while the plug-in is being counted.
        if (numPoints == (int32) points.size())
            return kOutOfMemory;

        // The caller gets the index of the point just stored, counting from 0. Points keep the
        // order in which they were added and are not sorted by offset.
        index = numPoints++;
        points[(size_t) index] = { sampleOffset, value };
        return kResultOk;
    }

private:
    struct Point
    {
        int32 offset;
        Vst::ParamValue value;
    };

    Vst::ParamID id = 0;
    std::array<Point, 4> points {};
    int32 numPoints = 0;
};

/** A block's parameter changes, host to plug-in or back, for up to eight parameters. */
class ParameterChanges : public Vst::IParameterChanges
{
public:
    // Only the count drops. A queue's old ID and points remain until addParameterData hands that
    // queue out again and resets it.
    void clear() { numQueues = 0; }

    /** A change at the start of the block, as automation read once a block arrives. */
    void add (Vst::ParamID id, double value)
    {
        // Both indices are only there because the interface returns them. When all eight queues
        // are taken by other parameters, addParameterData gives null and the change is dropped
        // without a sign.
        int32 index = 0, point = 0;

        if (auto* queue = addParameterData (id, index))
            queue->addPoint (0, value, point);
    }

    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override { return answerQuery (this, asked, Vst::IParameterChanges_iid, object); }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return numQueues; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < numQueues ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // A parameter that already has a queue gets the same one back, so each ID appears once and
        // further changes in the block become further points. The reference parameter serves as
        // the loop variable, which leaves the match's position in it for the caller.
        for (index = 0; index < numQueues; ++index)
            if (queues[(size_t) index].getParameterId() == id)
                return &queues[(size_t) index];

        if (numQueues == (int32) queues.size())
            return nullptr;

        index = numQueues++;
        // The queue may still hold a previous block's points, so it is reset before anyone can see
        // it.
        queues[(size_t) index].reset (id);
        return &queues[(size_t) index];
    }

private:
    std::array<ParameterQueue, 8> queues;
    int32 numQueues = 0;
};

/** A project's bytes for one plug-in, as a host keeps them. */
class MemoryStream : public IBStream
{
public:
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override { return answerQuery (this, asked, IBStream_iid, object); }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Limits the read to what is left: with 10 bytes stored and the position at 8, a request
        // for 4 yields 2. At or past the end, or for a negative request, the count is 0. The
        // result is kResultOk even then, so a short read shows only in numBytesRead.
        const auto count = std::clamp ((int64) bytes.size() - position, (int64) 0, (int64) std::max (numBytes, 0));
        std::memcpy (buffer, bytes.data() + position, (size_t) count);
        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;

        // Grows only when the write reaches past the end: 4 bytes written at position 8 of 10 make
        // 12, while a write that fits inside overwrites and keeps the size. A gap left by seeking
        // beyond the end is filled with zeros.
        if ((size_t) (position + numBytes) > bytes.size())
            bytes.resize ((size_t) (position + numBytes));

        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
    {
        // A mode other than set or current counts from the end of the bytes.
        const auto base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? position : (int64) bytes.size());

        // Only a position before the start is refused. One beyond the end is kept: reads there
        // return nothing and a write extends the stream.
        if (base + offset < 0)
            return kInvalidArgument;

        position = base + offset;

        if (result != nullptr)
            *result = position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* result) override
    {
        if (result == nullptr)
            return kInvalidArgument;

        *result = position;
        return kResultOk;
    }

    // Reading and writing share one position, so a stream just written must be rewound before it
    // can be read from the start.
    void rewind() { position = 0; }
    bool isEmpty() const { return bytes.empty(); }

private:
    std::vector<char> bytes;
    int64 position = 0;
};

//==============================================================================
template <typename Interface>
Interface* queryFrom (FUnknown* object, const TUID iid)
{
    // Gives null for a null object or an interface that is not supported, so calls can be chained
    // without checks. A pointer that is returned carries a reference of its own, which the caller
    // must release. The cast from void is only valid when the ID belongs to Interface.
    void* result = nullptr;
    return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}

std::u16string titleOf (const Vst::ParameterInfo& info)
{
    return std::u16string (reinterpret_cast<const char16_t*> (info.title));
}

/** The parameters as automation lanes know them: the plug-in's own by title,
    and the host's bypass switch, which the VST3 layer adds.
*/
enum class Lane
{
    rate,
    depth,
    bypass,
    hostBypass
};

// The first three names must equal the titles the plug-in reports, because findLanes looks its
// parameters up by them. The last one is for reading only; that lane is found by its flag.
const char* nameOf (Lane lane)
{
    switch (lane)
    {
        case Lane::rate:
            return "Rate";
        case Lane::depth:
            return "Depth";
        case Lane::bypass:
            return "Bypass";
        case Lane::hostBypass:
            return "host bypass";
    }

    return "";
}

/** What one call of process() did. */
struct BlockCounts
{
    int allocations = 0;
    int frees = 0;
    int mutexLocks = 0;
    int changes = 0; // parameters the host changed in this block
};

/** One instance of the plug-in as a host holds it: its component, audio
    processor and edit controller, connected to each other. Made, set up and
    destroyed on the test's thread, which plays the host's message thread; only
    processOnAudioThread's blocks run on an audio thread.
*/
class RawInstance
{
public:
    // Follows the order a VST3 host keeps: create and initialise the component, then its
    // controller, connect the two, and only then read the parameters. A step that fails leaves
    // pointers null or lanes missing instead of throwing, so isComplete must be checked before
    // anything else is called.
    explicit RawInstance (IPluginFactory& factory)
    {
        for (int32 index = 0; index < factory.countClasses(); ++index)
        {
            PClassInfo info {};

            if (factory.getClassInfo (index, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                void* object = nullptr;

                if (factory.createInstance (info.cid, Vst::IComponent_iid, &object) == kResultOk)
                    component = static_cast<Vst::IComponent*> (object);

                // Only the first audio effect class in the factory is tried, whether or not
                // creating it succeeded.
                break;
            }
        }

        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        processor = queryFrom<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);

        // The controller is a class of its own, made through the factory from the class ID that
        // the component names.
        TUID controllerId {};
        void* object = nullptr;

        if (component->getControllerClassId (controllerId) == kResultOk
            && factory.createInstance (controllerId, Vst::IEditController_iid, &object) == kResultOk)
        {
            controller = static_cast<Vst::IEditController*> (object);
            controller->initialize (nullptr);
        }

        componentConnection = queryFrom<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerConnection = queryFrom<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);

        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            // Each side has to be told of the other; the connection is made only when both offer
            // the interface, and the destructor tests the same condition before undoing it.
            componentConnection->connect (controllerConnection);
            controllerConnection->connect (componentConnection);
        }

        findLanes();
    }

    // Takes things down in reverse: the halves are disconnected while both are still alive, the
    // connection references go next, then the controller, and the component last. Each pointer
    // holds its own reference and is checked for null, so an instance that was only partly built
    // is released as well.
    ~RawInstance()
    {
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }

        for (auto* connection : { componentConnection, controllerConnection })
            if (connection != nullptr)
                connection->release();

        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }

        if (processor != nullptr)
            processor->release();

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // Four lanes means that each value of Lane has an ID. idOf relies on this, as at() throws for
    // a lane that was not found.
    bool isComplete() const { return processor != nullptr && controller != nullptr && lanes.size() == 4; }

    Vst::ParamID idOf (Lane lane) const { return lanes.at (lane); }

    /** Saves the component's state and gives it to the controller, as a host
        does when it restores a project.
    */
    void saveState (MemoryStream& stream) { component->getState (&stream); }

    void loadState (MemoryStream& stream)
    {
        // Component and controller each read the whole state from its beginning. The first read
        // leaves the position further on, so without the second rewind the controller would get
        // what is left and not the state.
        stream.rewind();
        component->setState (&stream);
        stream.rewind();
        controller->setComponentState (&stream);
    }

    /** Bus layout, processing setup and, when asked, activation. A host that
        skips setActive makes the plug-in process unprepared.
    */
    bool setUp (int numChannels, double sampleRate, int maximumBlockSize, bool activate)
    {
        // Any channel count other than 1 is set up as stereo.
        auto arrangement = numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };

        // The order is part of the VST3 protocol: buses and processing setup are settled while the
        // component is inactive, then it is activated, and processing starts last. The chain stops
        // at the first call that fails. With activate false the setActive term is true by itself,
        // so that call is skipped and the rest still runs.
        return processor->setBusArrangements (&arrangement, 1, &arrangement, 1) == kResultTrue
               && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
               && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk
               && processor->setupProcessing (setup) == kResultOk
               && (! activate || component->setActive (true) == kResultOk)
               && processor->setProcessing (true) == kResultOk;
    }

    // Undoes setUp in reverse, processing first and activation second, which leaves the instance
    // ready for another setUp at a different sample rate.
    void stop()
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    Vst::IAudioProcessor& getProcessor() { return *processor; }

private:
    void findLanes()
    {
        if (controller == nullptr)
            return;

        for (int32 index = 0; index < controller->getParameterCount(); ++index)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (index, info);

            // The flag is tested before the titles because two bypass switches exist: the flagged
            // one belongs to the host lane, and only an unflagged parameter titled Bypass becomes
            // the plug-in's own. For the comparison each char of the name is widened to a
            // char16_t, which holds for plain ASCII names such as these.
            if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
                lanes[Lane::hostBypass] = info.id;
            else
                for (auto lane : { Lane::rate, Lane::depth, Lane::bypass })
                    if (titleOf (info) == std::u16string (nameOf (lane), nameOf (lane) + std::strlen (nameOf (lane))))
                        lanes[lane] = info.id;
        }
    }

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    std::map<Lane, Vst::ParamID> lanes;
};

//==============================================================================
struct Case
{
    const char* what;
    int numChannels;
    double sampleRate;
    std::vector<int> blockPattern; // repeated
    std::vector<Lane> automated; // from firstAutomatedBlock on, every third block
    // Loads a state saved by a second instance before the first activation, so the first block
    // runs with restored values.
    bool stateLoadedFirst = false;
    double secondSampleRate = 0.0; // 0: one activation only
    bool activated = true; // false: processes without setActive, so unprepared
};

constexpr int blocksPerActivation = 96;
// Blocks 0 to 4 run without automation, so that work done on the very first block and work done on
// the first parameter change show up at different block numbers.
constexpr int firstAutomatedBlock = 5;

bool isAutomated (const Case& c, int block)
{
    // Picks blocks 5, 8, 11 and so on up to 95, which makes 31 of the 96. The blocks in between
    // show what processing costs when nothing changes.
    return ! c.automated.empty() && block >= firstAutomatedBlock && (block - firstAutomatedBlock) % 3 == 0;
}

/** The value automation sets in a block: switches flip, on in the first
    automated block, and knobs move about.
*/
double automationValue (Lane lane, int block)
{
    // Counts the automated blocks and alternates: block 5 gives 1, block 8 gives 0, block 11 gives
    // 1 again. So the switch really changes each time instead of being set to the value it has.
    if (lane == Lane::bypass || lane == Lane::hostBypass)
        return ((block - firstAutomatedBlock) / 3) % 2 == 0 ? 1.0 : 0.0;

    // Steps through tenths from 0 to 1, the normalised range: block 5 gives 35 % 11 = 2, so 0.2,
    // block 8 gives 0.1 and block 14 gives 1.0. All knobs automated in one block get the same
    // value.
    return (double) ((block * 7) % 11) / 10.0;
}

/** Runs blocksPerActivation blocks through the instance on a thread of its own,
    counting inside each process() only. The host's side, filled in before
    each block, stays outside the count.
*/
std::vector<BlockCounts> processOnAudioThread (RawInstance& instance, const Case& c, double sampleRate, bool& allOutputFinite)
{
    std::vector<BlockCounts> counts (blocksPerActivation);
    // Buffers are sized once for the largest block in the pattern, which must not be empty since
    // the iterator is dereferenced.
    const auto maximumBlock = *std::max_element (c.blockPattern.begin(), c.blockPattern.end());
    std::vector<std::vector<float>> inputs ((size_t) c.numChannels, std::vector<float> ((size_t) maximumBlock));
    // A copy gives outputs the same shape in memory of their own, so the plug-in does not process
    // in place. Neither set is resized afterwards, which keeps the pointers gathered below valid.
    auto outputs = inputs;
    std::vector<float*> inputPointers, outputPointers;

    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        inputPointers.push_back (inputs[(size_t) ch].data());
        outputPointers.push_back (outputs[(size_t) ch].data());
    }

    ParameterChanges inputChanges, outputChanges;
    Vst::ProcessContext context {};
    context.state = Vst::ProcessContext::kPlaying;
    context.sampleRate = sampleRate;
    allOutputFinite = true;

    // The thread works on this function's locals by reference. That holds because join comes
    // before the return, and it also makes the counts and the finite flag ready to read.
    std::thread audio ([&] {
        for (int block = 0; block < blocksPerActivation; ++block)
        {
            // The pattern repeats: with five sizes, block 5 has the first size again. Automation
            // comes every third block, and since 3 and 5 share no factor, it meets each of the
            // five sizes in turn.
            const auto numSamples = c.blockPattern[(size_t) block % c.blockPattern.size()];

            // The sine's phase follows the running sample position, so the signal continues
            // smoothly from block to block whatever their sizes.
            for (auto& input : inputs)
                for (int i = 0; i < numSamples; ++i)
                    input[(size_t) i] = std::sin ((float) (context.projectTimeSamples + i) * 0.05f) * 0.5f;

            // Both lists are reused for each block. Without clearing, earlier changes would be
            // sent again and the output list would fill up.
            inputChanges.clear();
            outputChanges.clear();

            if (isAutomated (c, block))
                for (auto lane : c.automated)
                    inputChanges.add (instance.idOf (lane), automationValue (lane, block));

            Vst::AudioBusBuffers in {}, out {};
            in.numChannels = out.numChannels = c.numChannels;
            in.channelBuffers32 = inputPointers.data();
            out.channelBuffers32 = outputPointers.data();

            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            // One bus each way, matching the single arrangement that setUp passes for input and
            // output.
            data.numInputs = data.numOutputs = 1;
            data.inputs = &in;
            data.outputs = &out;
            data.inputParameterChanges = &inputChanges;
            data.outputParameterChanges = &outputChanges;
            data.processContext = &context;

            {
                // The counter is made on this thread because only the counting thread's calls are
                // counted, and the inner scope keeps it to the one process call. The results go
                // into a vector sized beforehand, and the number of changed parameters is stored
                // beside them for describeLocks.
                kr7test::RealtimeCounter counter;
                instance.getProcessor().process (data);
                counts[(size_t) block] = { counter.allocations(), counter.frees(), counter.mutexLocks(), inputChanges.getParameterCount() };
            }

            // Checked outside the counter's scope, over the samples of this block only. Once a
            // value is not finite the flag stays false for the rest of the run.
            for (auto& output : outputs)
                for (int i = 0; i < numSamples; ++i)
                    allOutputFinite = allOutputFinite && std::isfinite (output[(size_t) i]);

            context.projectTimeSamples += numSamples;
        }
    });

    audio.join();
    return counts;
}

/** Passes when no block allocated or freed; otherwise says how many did and
    which was the first.
*/
::testing::AssertionResult allocatedAndFreedNothing (const std::vector<BlockCounts>& counts)
{
    int allocations = 0, frees = 0, blocksWithAny = 0, firstWithAny = -1;

    for (int block = 0; block < (int) counts.size(); ++block)
    {
        const auto& count = counts[(size_t) block];
        allocations += count.allocations;
        frees += count.frees;

        if (count.allocations + count.frees > 0)
        {
            ++blocksWithAny;
            // -1 stands for none yet; after the first block with a count, the number is kept.
            firstWithAny = firstWithAny < 0 ? block : firstWithAny;
        }
    }

    if (blocksWithAny == 0)
        return ::testing::AssertionSuccess();

    // The totals alone would not tell where to look, so the message marks block 0 and block 5, the
    // two places where work put off until first use would appear.
    return ::testing::AssertionFailure() << allocations << " allocations and " << frees << " frees in " << blocksWithAny
                                         << " of " << counts.size() << " blocks, from block " << firstWithAny
                                         << (firstWithAny == 0 ? " (the first)" : "")
                                         << (firstWithAny == firstAutomatedBlock ? " (the first automated)" : "");
}

// Groups the blocks by how many parameters changed and how many locks were taken, to show whether
// locking goes with automation. A run with two lanes and no locks reads: 65 blocks changing 0
// parameters took 0 locks each; 31 blocks changing 2 parameters took 0 locks each.
std::string describeLocks (const std::vector<BlockCounts>& counts)
{
    std::map<int, std::map<int, int>> blocksByChangesAndLocks;

    for (const auto& block : counts)
        ++blocksByChangesAndLocks[block.changes][block.mutexLocks];

    std::string text;

    for (const auto& [changes, byLocks] : blocksByChangesAndLocks)
        for (const auto& [locks, blocks] : byLocks)
            text += std::to_string (blocks) + " blocks changing " + std::to_string (changes) + " parameters took "
                    + std::to_string (locks) + " locks each; ";

    return text;
}
} // namespace

//==============================================================================
TEST (RealtimeModule, ProcessAllocatesAndFreesNothingInAnyBlock)
{
    // Jumps between tiny and large blocks; the largest, 4096, comes only fourth, so the first
    // blocks do not show the plug-in its full size.
    const std::vector<int> ragged { 512, 7, 1, 4096, 33 };
    const Case cases[] {
        { "stereo 48 kHz, blocks of 512, Rate and Depth", 2, 48000.0, { 512 }, { Lane::rate, Lane::depth } },
        { "mono 44.1 kHz, blocks of 64, Rate", 1, 44100.0, { 64 }, { Lane::rate } },
        { "stereo 44.1 kHz, blocks of 1, Depth", 2, 44100.0, { 1 }, { Lane::depth } },
        { "mono 48 kHz, blocks of 1, Bypass", 1, 48000.0, { 1 }, { Lane::bypass } },
        { "stereo 96 kHz, ragged blocks, all four", 2, 96000.0, ragged, { Lane::rate, Lane::depth, Lane::bypass, Lane::hostBypass } },
        { "stereo 48 kHz, blocks of 64, host bypass", 2, 48000.0, { 64 }, { Lane::hostBypass } },
        { "mono 48 kHz, blocks of 512, a state loaded first, Depth", 1, 48000.0, { 512 }, { Lane::depth }, true },
        { "stereo 48 kHz then 96 kHz, blocks of 64, Rate and Depth", 2, 48000.0, { 64 }, { Lane::rate, Lane::depth }, false, 96000.0 },
        { "mono 44.1 kHz then 48 kHz, ragged blocks, both bypasses", 1, 44100.0, ragged, { Lane::bypass, Lane::hostBypass }, false, 48000.0 },
        { "stereo, never activated, blocks of 512, Rate", 2, 44100.0, { 512 }, { Lane::rate }, false, 0.0, false },
    };

    // Declared outside the loop so that the module outlives every instance made from its factory.
    kr7test::Vst3Module module;
    ASSERT_NE (module.getFactory(), nullptr) << module.getError();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RawInstance instance (*module.getFactory());
        // Later calls use the processor, controller and lane IDs without checking them, so an
        // incomplete instance has to end the test here.
        ASSERT_TRUE (instance.isComplete());

        if (c.stateLoadedFirst)
        {
            // Saved by another instance after automation moved its knobs.
            MemoryStream state;
            {
                RawInstance saver (*module.getFactory());
                ASSERT_TRUE (saver.isComplete());
                ASSERT_TRUE (saver.setUp (c.numChannels, c.sampleRate, 512, true));
                // Needed only because the function reports through a reference; this run exists to
                // move the knobs, and neither its output nor its counts are judged.
                bool finite = true;
                // The last automated block is 95, where both knobs get 665 % 11 = 5, so 0.5. For
                // Rate this differs from its default of 0.35.
                processOnAudioThread (saver, { "saver", c.numChannels, c.sampleRate, { 512 }, { Lane::rate, Lane::depth } }, c.sampleRate, finite);
                saver.stop();
                saver.saveState (state);
            }
            // An empty stream would make the load below meaningless, and the case would pass
            // without having tested a restored state.
            ASSERT_FALSE (state.isEmpty());
            instance.loadState (state);
        }

        // A second rate means a second activation of the same instance, so the plug-in must
        // prepare again with what it still holds from the first run.
        std::vector<double> rates { c.sampleRate };
        if (c.secondSampleRate > 0.0)
            rates.push_back (c.secondSampleRate);

        // The plug-in is told the largest block it will receive; processOnAudioThread works out
        // the same maximum for its buffers.
        const auto maximumBlock = *std::max_element (c.blockPattern.begin(), c.blockPattern.end());

        for (size_t activation = 0; activation < rates.size(); ++activation)
        {
            SCOPED_TRACE ("activation " + std::to_string (activation + 1) + " at " + std::to_string ((int) rates[activation]) + " Hz");
            ASSERT_TRUE (instance.setUp (c.numChannels, rates[activation], maximumBlock, c.activated));

            bool allOutputFinite = true;
            const auto counts = processOnAudioThread (instance, c, rates[activation], allOutputFinite);
            // Stopped before the results are judged, so the next activation starts from an
            // inactive instance.
            instance.stop();

            EXPECT_TRUE (allOutputFinite);

            EXPECT_TRUE (allocatedAndFreedNothing (counts));

            // Locks are printed and not held against the plug-in. Where the build cannot count
            // them the line is left out, as a row of zeros would mislead.
            if (kr7test::RealtimeCounter::countsMutexLocks())
                std::cout << "[ locks    ] " << c.what << ", activation " << activation + 1 << ": " << describeLocks (counts) << std::endl;
        }
    }
}
