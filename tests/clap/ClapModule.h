#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <cstdint>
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
/** One plug-in as a host holds it, created from the module's factory with a
    host that offers no extensions, initialised, with an input and an output
    buffer per channel of room for the longest block it is to process, all
    allocated before it runs. With inPlace, each channel's input and output
    are one buffer.
*/
class ClapInstance
{
public:
    ClapInstance (const ClapModule& module, const std::string& id, int numChannels, int longestBlock, bool inPlace = false);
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
    int64_t steadyTime = 0;
    bool active = false;
};

} // namespace kr7test
