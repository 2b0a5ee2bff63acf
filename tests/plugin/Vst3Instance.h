#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace kr7test
{
//==============================================================================
// What a host hands the plug-in. None of it allocates once made, so that all a
// block's counts are the plug-in's own; nothing is reference-counted either,
// since each lives on the test's stack for longer than the plug-in uses it.

template <typename Interface>
Steinberg::tresult answerQuery (Interface* self, const Steinberg::TUID asked, const Steinberg::TUID interfaceId, void** object)
{
    if (std::memcmp (asked, interfaceId, sizeof (Steinberg::TUID)) == 0 || std::memcmp (asked, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0)
    {
        *object = self;
        return Steinberg::kResultOk;
    }

    *object = nullptr;
    return Steinberg::kNoInterface;
}

/** One parameter's changes within a block, with room for a few points. */
class ParameterQueue : public Steinberg::Vst::IParamValueQueue
{
public:
    void reset (Steinberg::Vst::ParamID newId);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** object) override { return answerQuery (this, asked, Steinberg::Vst::IParamValueQueue_iid, object); }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return numPoints; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override;

private:
    struct Point
    {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };

    Steinberg::Vst::ParamID id = 0;
    std::array<Point, 4> points {};
    Steinberg::int32 numPoints = 0;
};

/** A block's parameter changes, host to plug-in or back, for up to eight parameters. */
class ParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    void clear() { numQueues = 0; }

    /** A change at the start of the block, as automation read once a block arrives. */
    void add (Steinberg::Vst::ParamID id, double value);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** object) override { return answerQuery (this, asked, Steinberg::Vst::IParameterChanges_iid, object); }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return numQueues; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

private:
    std::array<ParameterQueue, 8> queues;
    Steinberg::int32 numQueues = 0;
};

/** One block as a host hands it to IAudioProcessor::process: 32-bit samples
    in real time, a bus in and a bus out over the caller's channels (the same
    ones for in place), and the block's parameter changes in and out.
*/
struct ProcessBlock
{
    ProcessBlock (float** inputs, float** outputs, int numChannels, int numSamples, ParameterChanges& inputChanges, ParameterChanges& outputChanges)
    {
        in.numChannels = out.numChannels = numChannels;
        in.channelBuffers32 = inputs;
        out.channelBuffers32 = outputs;

        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &inputChanges;
        data.outputParameterChanges = &outputChanges;
    }

    Steinberg::Vst::AudioBusBuffers in {}, out {};
    Steinberg::Vst::ProcessData data;

    // data points into this block
    ProcessBlock (const ProcessBlock&) = delete;
    ProcessBlock& operator= (const ProcessBlock&) = delete;
};

/** A project's bytes for one plug-in, as a host keeps them. */
class MemoryStream : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** object) override { return answerQuery (this, asked, Steinberg::IBStream_iid, object); }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override;

    void rewind() { position = 0; }
    bool isEmpty() const { return bytes.empty(); }
    const std::vector<char>& getBytes() const { return bytes; }

private:
    std::vector<char> bytes;
    Steinberg::int64 position = 0;
};

//==============================================================================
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

const char* nameOf (Lane lane);

/** One instance of the plug-in as a host holds it: its component, audio
    processor and edit controller, connected to each other. Made, set up and
    destroyed on the test's thread, which plays the host's message thread.
*/
class RawInstance
{
public:
    explicit RawInstance (Steinberg::IPluginFactory& factory);
    ~RawInstance();

    bool isComplete() const { return processor != nullptr && controller != nullptr && lanes.size() == 4; }

    Steinberg::Vst::ParamID idOf (Lane lane) const { return lanes.at (lane); }

    /** Saves the component's state and gives it to the controller, as a host
        does when it restores a project.
    */
    void saveState (MemoryStream& stream) { component->getState (&stream); }
    void loadState (MemoryStream& stream);

    /** Bus layout, processing setup and, when asked, activation. A host that
        skips setActive makes the plug-in process unprepared.
    */
    bool setUp (int numChannels, double sampleRate, int maximumBlockSize, bool activate);
    void stop();

    Steinberg::Vst::IAudioProcessor& getProcessor() { return *processor; }
    Steinberg::Vst::IEditController& getController() { return *controller; }

private:
    void findLanes();

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    std::map<Lane, Steinberg::Vst::ParamID> lanes;

    RawInstance (const RawInstance&) = delete;
    RawInstance& operator= (const RawInstance&) = delete;
};
} // namespace kr7test
