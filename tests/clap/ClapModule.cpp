/*
 * Loads the CLAP binary under test and drives one plug-in from it as a host would. ClapModule
 * opens the library and obtains the factory; ClapInstance passes that factory its own host table,
 * and the callbacks find their way back through host_data or ctx. A run goes from start to
 * fillInput and process, then stop, with parameter events arriving through an EventList and the
 * plug-in's own events collected in a fixed array. The module has to outlive its instances, since
 * their code lives in the library it closes.
 */
#include "ClapModule.h"

#include "SharedLibrary.h"

#include <algorithm>
#include <limits>

namespace kr7test
{
ClapModule::ClapModule()
{
    handle = library::open (KR7_CLAP_BINARY);

    if (handle == nullptr)
    {
        error = library::lastError();
        return;
    }

    entry = static_cast<const clap_plugin_entry*> (library::symbol (handle, "clap_entry"));

    // The checks run left to right, so init is called only on an entry whose version is
    // compatible.
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (KR7_CLAP_BINARY))
    {
        error = "the module lacks a compatible clap_entry, or its init failed";
        // With entry null the destructor skips deinit, which belongs only to an init that
        // succeeded; handle stays set, so the library is still closed.
        entry = nullptr;
        return;
    }

    factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));

    if (factory == nullptr)
        error = "the module has no plug-in factory";
}

ClapModule::~ClapModule()
{
    // The deinit code lies inside the library, so it has to run before the close.
    if (entry != nullptr)
        entry->deinit();

    if (handle != nullptr)
        library::close (handle);
}

//==============================================================================
namespace
{
/** A value or a modulation, which CLAP lays out alike: for every note, key,
    channel and port (-1), no cookie.
*/
template <typename ClapParamEvent>
ClapParamEvent paramEvent (uint16_t type, const ParamEvent& event) noexcept
{
    // The header's size covers the whole event, not just the header, and its time is the frame
    // within the block.
    return { { sizeof (ClapParamEvent), event.frame, CLAP_CORE_EVENT_SPACE_ID, type, 0 }, event.paramId, nullptr, -1, -1, -1, -1, event.amount };
}
} // namespace

EventList::EventList (size_t capacity)
{
    // Reserved up front so that add never allocates; clear keeps this capacity for the next block.
    events.reserve (capacity);
    list.ctx = this;
    // The callbacks capture nothing, as C function pointers require, and read the events through
    // ctx at the time of each call.
    list.size = [] (const clap_input_events* l) { return (uint32_t) static_cast<const EventList*> (l->ctx)->events.size(); };
    list.get = [] (const clap_input_events* l, uint32_t index) -> const clap_event_header* {
        const auto& all = static_cast<const EventList*> (l->ctx)->events;
        return index < all.size() ? &all[index].header : nullptr;
    };
}

void EventList::add (const ParamEvent& event) noexcept
{
    // A full list drops the event silently, as growing would allocate; a list of capacity 0
    // therefore stays empty.
    if (events.size() == events.capacity())
        return;

    Event e {};

    if (event.kind == ParamEvent::value)
        e.value = paramEvent<clap_event_param_value> (CLAP_EVENT_PARAM_VALUE, event);
    else
        e.modulation = paramEvent<clap_event_param_mod> (CLAP_EVENT_PARAM_MOD, event);

    events.push_back (e);
}

//==============================================================================
namespace
{
/** How many output events an instance keeps. */
constexpr size_t outputEventRoom = 4096;
} // namespace

ClapInstance::ClapInstance (const ClapModule& module, const std::string& id, int numChannels, int longestBlock, bool inPlace,
                            HostExtensions extensionsToOffer)
    : buffers ((size_t) (inPlace ? numChannels : 2 * numChannels), std::vector<float> ((size_t) longestBlock))
    , extensions (std::move (extensionsToOffer))
    , keptOutputEvents (outputEventRoom)
{
    // With 2 channels and separate buffers there are 4 in all: inputs use 0 and 1, outputs 2 and
    // 3. In place there are 2, and both pointers of a channel name the same one. The pointers hold
    // because buffers is never resized afterwards.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        inputs.push_back (buffers[(size_t) ch].data());
        outputs.push_back (buffers[(size_t) (inPlace ? ch : numChannels + ch)].data());
    }

    host.clap_version = CLAP_VERSION;
    host.name = "kr7 tests";
    host.vendor = "";
    host.url = "";
    host.version = "1";
    host.host_data = this;
    // May be asked as early as create_plugin or init, so the host table is filled in before either
    // call.
    host.get_extension = [] (const clap_host* h, const char* extension) -> const void* {
        const auto& offered = static_cast<const ClapInstance*> (h->host_data)->extensions;
        return offered ? offered (extension) : nullptr;
    };
    host.request_restart = [] (const clap_host*) {};
    host.request_process = [] (const clap_host*) {};
    host.request_callback = [] (const clap_host*) {};

    outEvents.ctx = this;
    outEvents.try_push = [] (const clap_output_events* list, const clap_event_header* event) {
        auto& self = *static_cast<ClapInstance*> (list->ctx);
        const auto count = self.numOutputEvents.load();

        // Returning false tells the plug-in that the event was not taken. Once 4096 are kept,
        // further ones are refused until clearOutputEvents resets the count.
        if (event == nullptr || count == self.keptOutputEvents.size())
            return false;

        const auto value = event->type == CLAP_EVENT_PARAM_VALUE ? reinterpret_cast<const clap_event_param_value*> (event)->value : 0.0;
        const auto paramId = event->type == CLAP_EVENT_PARAM_VALUE ? reinterpret_cast<const clap_event_param_value*> (event)->param_id
                                                                   : reinterpret_cast<const clap_event_param_gesture*> (event)->param_id;
        self.keptOutputEvents[count] = { event->type, paramId, value };
        // The count goes up only after the entry is written, so a thread that reads the new count
        // finds the event complete.
        self.numOutputEvents.store (count + 1);
        return true;
    };

    const auto* factory = module.getFactory();

    if (factory == nullptr)
        return;

    // The plug-in keeps the pointer to host, a member of this object, so the instance has to stay
    // at one address; its copying is deleted.
    plugin = factory->create_plugin (factory, &host, id.c_str());

    if (plugin == nullptr || ! plugin->init (plugin))
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);

        // A null plugin is what isValid reports as failure, and it keeps the destructor from
        // destroying the plug-in a second time.
        plugin = nullptr;
        return;
    }

    // Extensions are asked for only after init, as CLAP demands; one the plug-in lacks leaves its
    // pointer null.
    paramsExtension = static_cast<const clap_plugin_params*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    stateExtension = static_cast<const clap_plugin_state*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    audioPortsExtension = static_cast<const clap_plugin_audio_ports*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));

    inputBuffer.data32 = inputs.data();
    inputBuffer.channel_count = (uint32_t) numChannels;
    outputBuffer.data32 = outputs.data();
    outputBuffer.channel_count = (uint32_t) numChannels;
}

ClapInstance::~ClapInstance()
{
    if (plugin == nullptr)
        return;

    // A plug-in must be deactivated before it is destroyed; stop does nothing if it isn't running.
    stop();
    plugin->destroy (plugin);
}

bool ClapInstance::start (double sampleRate)
{
    // Every buffer has the same length, so the first gives the longest block; this needs at least
    // one channel. Blocks of 1 up to that many frames may follow.
    const auto longest = (uint32_t) buffers.front().size();
    active = plugin->activate (plugin, sampleRate, 1, longest) && plugin->start_processing (plugin);
    return active;
}

void ClapInstance::stop()
{
    if (! active)
        return;

    // The reverse of start's order: processing ends before deactivation.
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    active = false;
}

void ClapInstance::fillInput (int channel, const float* samples, int numFrames) noexcept
{
    // numFrames must not exceed the longestBlock given to the constructor, as nothing here checks
    // it.
    std::copy_n (samples, numFrames, inputs[(size_t) channel]);
}

clap_process_status ClapInstance::process (int numFrames, const EventList& events) noexcept
{
    clap_process block {};
    block.steady_time = steadyTime;
    block.frames_count = (uint32_t) numFrames;
    block.audio_inputs = &inputBuffer;
    block.audio_outputs = &outputBuffer;
    block.audio_inputs_count = 1;
    block.audio_outputs_count = 1;
    block.in_events = events.get();
    block.out_events = &outEvents;
    // The block already holds the old count, so after a first block of 512 frames from 0, the
    // second one starts at 512.
    steadyTime += numFrames;
    return plugin->process (plugin, &block);
}

double ClapInstance::valueOf (uint32_t paramId) const
{
    auto value = std::numeric_limits<double>::quiet_NaN();

    // A refusal gives NaN even if the plug-in wrote something to value before returning false.
    if (paramsExtension == nullptr || ! paramsExtension->get_value (plugin, paramId, &value))
        return std::numeric_limits<double>::quiet_NaN();

    return value;
}

void ClapInstance::flush (const EventList& events) noexcept
{
    if (paramsExtension != nullptr)
        paramsExtension->flush (plugin, events.get(), &outEvents);
}

std::vector<OutputEvent> ClapInstance::outputEvents() const
{
    // Copies only the entries counted so far; the rest of the array is unused room or left from
    // before a clear.
    return { keptOutputEvents.begin(), keptOutputEvents.begin() + (std::ptrdiff_t) numOutputEvents.load() };
}

} // namespace kr7test
