/*
 * Plays a VST3 host's part: it creates, connects, runs and takes down one plug-in instance, and
 * hands it parameter changes and state. The constructor makes component and controller from the
 * factory, links them and looks up the lanes' parameter ids, which a test then uses to fill
 * ParameterChanges. Each run is setUp, processing, then stop, and may be repeated at another rate.
 * Queues and their points fill slots that already exist and refuse more, so passing changes takes
 * no heap memory, while MemoryStream grows as it is written.
 */
#include "Vst3Instance.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <string>

using namespace Steinberg;

namespace kr7test
{
namespace
{
// Gives null for a null object or an interface it lacks. A successful query adds a reference that
// the caller must release. The cast is unchecked, so iid has to be that of Interface.
template <typename Interface>
Interface* queryFrom (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}

// Reads up to the terminating zero. The cast gives titles one character type to compare, whichever
// 16-bit type the SDK uses.
std::u16string titleOf (const Vst::ParameterInfo& info)
{
    return std::u16string (reinterpret_cast<const char16_t*> (info.title));
}
} // namespace

//==============================================================================
void ParameterQueue::reset (Vst::ParamID newId)
{
    // Old points stay in their slots, but with the count at 0 getPoint no longer reaches them.
    id = newId;
    numPoints = 0;
}

tresult PLUGIN_API ParameterQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= numPoints)
        return kInvalidArgument;

    sampleOffset = points[(size_t) index].offset;
    value = points[(size_t) index].value;
    return kResultOk;
}

tresult PLUGIN_API ParameterQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // Full means refused, not grown. Points are kept in the order they were added, not sorted by
    // offset.
    if (numPoints == (int32) points.size())
        return kOutOfMemory;

    index = numPoints++;
    points[(size_t) index] = { sampleOffset, value };
    return kResultOk;
}

//==============================================================================
void ParameterChanges::add (Vst::ParamID id, double value)
{
    int32 index = 0, point = 0;

    // The value applies from the block's first sample, offset 0. If no queue is free, the change
    // is left out.
    if (auto* queue = addParameterData (id, index))
        queue->addPoint (0, value, point);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    // The queue still belongs to this object. Slots past numQueues may hold an earlier block's
    // changes, so they are not given out.
    return index >= 0 && index < numQueues ? &queues[(size_t) index] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // Each id has one queue, so a second change of the same parameter becomes another point there.
    // The loop counts in the caller's index, which thus holds the position of the match on return.
    for (index = 0; index < numQueues; ++index)
        if (queues[(size_t) index].getParameterId() == id)
            return &queues[(size_t) index];

    if (numQueues == (int32) queues.size())
        return nullptr;

    index = numQueues++;
    queues[(size_t) index].reset (id);
    return &queues[(size_t) index];
}

//==============================================================================
tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // Limits the request to what is left: with 10 bytes, position 8 and 5 asked for, 2 are read. A
    // position past the end or a negative request gives 0. A short read still returns kResultOk,
    // so the count alone shows the end.
    const auto count = std::clamp ((int64) bytes.size() - position, (int64) 0, (int64) std::max (numBytes, 0));
    std::memcpy (buffer, bytes.data() + position, (size_t) count);
    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = (int32) count;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;

    // Grows only when the write passes the end: 5 bytes at position 8 of 10 make it 13,
    // overwriting the last two. A gap left by seeking past the end is filled with zeros.
    if ((size_t) (position + numBytes) > bytes.size())
        bytes.resize ((size_t) (position + numBytes));

    std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
    position += numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 offset, int32 mode, int64* result)
{
    const auto base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? position : (int64) bytes.size());

    // Refused before position changes, so it never becomes negative. Past the end is allowed.
    if (base + offset < 0)
        return kInvalidArgument;

    position = base + offset;

    if (result != nullptr)
        *result = position;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* result)
{
    if (result == nullptr)
        return kInvalidArgument;

    *result = position;
    return kResultOk;
}

//==============================================================================
const char* nameOf (Lane lane)
{
    // For the first three, findLanes compares these names with the plug-in's titles, so they must
    // match exactly. The last is for messages only, as that lane is found by its flag.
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

//==============================================================================
RawInstance::RawInstance (IPluginFactory& factory)
{
    // Stops at the first audio effect class, even if creating it fails.
    for (int32 index = 0; index < factory.countClasses(); ++index)
    {
        PClassInfo info {};

        if (factory.getClassInfo (index, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            void* object = nullptr;

            if (factory.createInstance (info.cid, Vst::IComponent_iid, &object) == kResultOk)
                component = static_cast<Vst::IComponent*> (object);

            break;
        }
    }

    if (component == nullptr || component->initialize (nullptr) != kResultOk)
        return;

    processor = queryFrom<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);

    TUID controllerId {};
    void* object = nullptr;

    // Without a controller of its own class the instance has no lanes, since findLanes asks the
    // controller for them.
    if (component->getControllerClassId (controllerId) == kResultOk
        && factory.createInstance (controllerId, Vst::IEditController_iid, &object) == kResultOk)
    {
        controller = static_cast<Vst::IEditController*> (object);
        controller->initialize (nullptr);
    }

    componentConnection = queryFrom<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    controllerConnection = queryFrom<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);

    // Each side only learns of the other through its own connect, so both calls are needed for
    // messages to pass both ways.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    findLanes();
}

RawInstance::~RawInstance()
{
    // The same condition as when connecting, and done before either side is terminated.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    // Released one by one, as one side may offer the interface without the other.
    for (auto* connection : { componentConnection, controllerConnection })
        if (connection != nullptr)
            connection->release();

    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
    }

    // An extra reference from queryInterface, given back before the component itself ends.
    if (processor != nullptr)
        processor->release();

    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

void RawInstance::loadState (MemoryStream& stream)
{
    stream.rewind();
    component->setState (&stream);
    // The component's reading has moved the position, and the controller must read the same bytes
    // from the start. Both must exist here.
    stream.rewind();
    controller->setComponentState (&stream);
}

bool RawInstance::setUp (int numChannels, double sampleRate, int maximumBlockSize, bool activate)
{
    auto arrangement = numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };

    // The chain keeps VST3's order, with buses and setup before activation and processing last,
    // and stops at the first refusal. With activate false, setActive is passed over and the result
    // can still be true.
    return processor->setBusArrangements (&arrangement, 1, &arrangement, 1) == kResultTrue
           && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
           && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk
           && processor->setupProcessing (setup) == kResultOk
           && (! activate || component->setActive (true) == kResultOk)
           && processor->setProcessing (true) == kResultOk;
}

void RawInstance::stop()
{
    // The reverse of setUp: processing ends before the component is deactivated.
    processor->setProcessing (false);
    component->setActive (false);
}

void RawInstance::findLanes()
{
    if (controller == nullptr)
        return;

    for (int32 index = 0; index < controller->getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (index, info);

        // The flag is tested before titles, so the host's bypass is never taken for the plug-in's
        // own "Bypass", whatever it is called. The names are plain ASCII, so widening them
        // character by character gives valid UTF-16.
        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            lanes[Lane::hostBypass] = info.id;
        else
            for (auto lane : { Lane::rate, Lane::depth, Lane::bypass })
                if (titleOf (info) == std::u16string (nameOf (lane), nameOf (lane) + std::strlen (nameOf (lane))))
                    lanes[lane] = info.id;
    }
}
} // namespace kr7test
