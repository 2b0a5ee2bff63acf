#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kr7test
{
//==============================================================================
/** The built CLAP module (KR7_CLAP_BINARY), loaded as a CLAP host loads it:
    dlopen, clap_entry's init with the module's path, then its plug-in factory.
*/
class ClapModule
{
public:
    ClapModule();
    ~ClapModule();

    ClapModule (const ClapModule&) = delete;
    ClapModule& operator= (const ClapModule&) = delete;

    const clap_plugin_factory* getFactory() const noexcept { return factory; }
    const std::string& getError() const noexcept { return error; }

private:
    void* handle = nullptr;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;
    std::string error;
};

//==============================================================================
/** A parameter event, as a host queues it for a block: a value or a
    modulation amount for the parameter with this ID at this frame.
*/
struct ParamEvent
{
    enum Kind
    {
        value,
        modulation
    };

    uint32_t frame;
    Kind kind;
    uint32_t paramId;
    double amount;
};

/** The input event list a host hands over, its events built before the block. */
class EventList
{
public:
    explicit EventList (size_t capacity);

    void clear() noexcept { events.clear(); }

    /** Adds an event (within the capacity given: nothing is allocated). */
    void add (const ParamEvent& event) noexcept;

    const clap_input_events* get() const noexcept { return &list; }

private:
    union Event
    {
        clap_event_header header;
        clap_event_param_value value;
        clap_event_param_mod modulation;
    };

    std::vector<Event> events;
    clap_input_events list {};
};

//==============================================================================
/** An event the plug-in handed to the host: a gesture's begin or end, or a value. */
struct OutputEvent
{
    uint16_t type;
    clap_id paramId;
    double value; // a value event's; 0 for a gesture's

    bool operator== (const OutputEvent& other) const { return type == other.type && paramId == other.paramId && value == other.value; }
};

/** What a host offers beyond the core, by extension ID: nullptr for none. */
using HostExtensions = std::function<const void*(const char* id)>;

//==============================================================================
/** One plug-in as a host holds it, created from the module's factory with a
    host that offers the extensions given (none by default), initialised, with an input and an output
    buffer per channel of room for the longest block it is to process, all
    allocated before it runs. With inPlace, each channel's input and output
    are one buffer.
*/
class ClapInstance
{
public:
    ClapInstance (const ClapModule& module, const std::string& id, int numChannels, int longestBlock, bool inPlace = false,
                  HostExtensions extensionsToOffer = {});
    ~ClapInstance();

    ClapInstance (const ClapInstance&) = delete;
    ClapInstance& operator= (const ClapInstance&) = delete;

    bool isValid() const noexcept { return plugin != nullptr; }
    const clap_plugin* getPlugin() const noexcept { return plugin; }

    const clap_plugin_params* params() const noexcept { return paramsExtension; }
    const clap_plugin_state* state() const noexcept { return stateExtension; }
    const clap_plugin_audio_ports* audioPorts() const noexcept { return audioPortsExtension; }

    /** Activates at this rate and starts processing. */
    bool start (double sampleRate);

    /** Stops processing and deactivates. */
    void stop();

    /** Copies in the input, processes numFrames with the events, and leaves the output in getOutput(). */
    void fillInput (int channel, const float* samples, int numFrames) noexcept;
    clap_process_status process (int numFrames, const EventList& events) noexcept;
    const float* getOutput (int channel) const noexcept { return outputs[(size_t) channel]; }

    /** The value the host reads back for the parameter with this ID (NaN if refused). */
    double valueOf (uint32_t paramId) const;

    /** Calls params.flush, as a host that is not processing, with these events. */
    void flush (const EventList& events) noexcept;

    /** Whoever holds the instance, for the host's callbacks to find. */
    void setOwner (void* newOwner) noexcept { owner = newOwner; }
    void* getOwner() const noexcept { return owner; }

    /** The events the plug-in handed over in process or flush so far, in order
        (room for a few thousand, kept without allocating, for any thread to read).
    */
    std::vector<OutputEvent> outputEvents() const;
    void clearOutputEvents() noexcept { numOutputEvents = 0; }

private:
    clap_host host {};
    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* paramsExtension = nullptr;
    const clap_plugin_state* stateExtension = nullptr;
    const clap_plugin_audio_ports* audioPortsExtension = nullptr;

    std::vector<std::vector<float>> buffers;
    std::vector<float*> inputs, outputs;
    clap_audio_buffer inputBuffer {}, outputBuffer {};
    clap_output_events outEvents {};
    HostExtensions extensions;
    void* owner = nullptr;
    std::vector<OutputEvent> keptOutputEvents;
    std::atomic<size_t> numOutputEvents { 0 };
    int64_t steadyTime = 0;
    bool active = false;
};

} // namespace kr7test
