#include "JackClient.h"

#include <dlfcn.h>
#include <pthread.h>

namespace kr7live
{
namespace
{
/** libjack writes its complaints to standard error, several lines for one
    missing server; the client reports what went wrong in one line of its own.
*/
void ignoreJackMessage (const char*) {}

/** A list of port names from libjack, handed back to it when done. */
juce::StringArray takePortNames (const char** names)
{
    juce::StringArray result;

    // libjack gives null rather than an empty list when nothing matches, which becomes an empty
    // array here. Otherwise a null entry ends the list.
    if (names != nullptr)
    {
        for (auto** name = names; *name != nullptr; ++name)
            result.add (juce::String::fromUTF8 (*name));

        jack_free (names);
    }

    return result;
}

/** Whether the JACK library this process runs on is PipeWire's JACK layer (as
    under pw-jack), found by where its jack_client_open comes from.
*/
bool isPipeWireJackLayer()
{
    // When dladdr finds nothing it returns 0 and the answer is false, so the advice falls back to
    // the general one.
    Dl_info library {};
    return dladdr (reinterpret_cast<void*> (&jack_client_open), &library) != 0 && library.dli_fname != nullptr
           && juce::String (library.dli_fname).containsIgnoreCase ("pipewire");
}

/** What to start, for a player whose server is not there. */
juce::String adviceForNoServer()
{
    if (isPipeWireJackLayer())
        return "this is PipeWire's JACK layer, and PipeWire is not running: start it (systemctl --user start pipewire wireplumber)";

    return "start one, e.g. \"jackd -d alsa -r 48000 -p 128\" (or with qjackctl), or on PipeWire run \"pw-jack kr7-host live\"";
}

juce::String describeOpenFailure (jack_status_t status, const juce::String& serverName)
{
    // Several status bits may be set at once, so the most specific cause is tested first: 0x411
    // reports the version although the bit for a failed server (0x10) is set too, 0x11 reports a
    // missing server, and 0x201 falls through and is shown as a number.
    if ((status & JackVersionError) != 0)
        return "the JACK server speaks another protocol version than this program's JACK library";

    if ((status & JackNoSuchClient) != 0 || (status & JackServerFailed) != 0 || (status & JackServerError) != 0)
    {
        const auto which = serverName.isNotEmpty() ? "no JACK server named \"" + serverName + "\" running" : juce::String ("no JACK server running");
        return which + ": " + adviceForNoServer();
    }

    return "cannot join the JACK server (status 0x" + juce::String::toHexString ((int) status) + ")";
}

/** Raises a flag when the thread it belongs to ends, however it ends: a
    thread's own objects go with it, killed or not.
*/
struct ThreadEndFlag
{
    ~ThreadEndFlag()
    {
        if (flag != nullptr)
            flag->store (true);
    }

    std::atomic<bool>* flag = nullptr;
};

const char* jackTypeOf (JackClient::PortType type)
{
    return type == JackClient::PortType::midi ? JACK_DEFAULT_MIDI_TYPE : JACK_DEFAULT_AUDIO_TYPE;
}

const char* describe (JackClient::PortType type)
{
    return type == JackClient::PortType::midi ? "MIDI" : "audio";
}
} // namespace

//==============================================================================
juce::Result JackClient::open (const juce::String& clientName, std::unique_ptr<JackClient>& opened, const juce::String& serverName)
{
    opened.reset();
    // Set before jack_client_open, which would otherwise print its complaints about a missing
    // server.
    jack_set_error_function (ignoreJackMessage);
    jack_set_info_function (ignoreJackMessage);

    // Only the error message uses this: without JackServerName, libjack looks up
    // JACK_DEFAULT_SERVER itself.
    const auto server = serverName.isNotEmpty() ? serverName : juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});

    jack_status_t status {};
    // libjack reads the variadic server name only when JackServerName is set, so the option and
    // the argument come and go together.
    auto* handle = serverName.isNotEmpty()
                       ? jack_client_open (clientName.toRawUTF8(), (jack_options_t) (JackNoStartServer | JackServerName), &status, serverName.toRawUTF8())
                       : jack_client_open (clientName.toRawUTF8(), JackNoStartServer, &status);

    if (handle == nullptr)
        return juce::Result::fail (describeOpenFailure (status, server));

    opened.reset (new JackClient (handle));
    return juce::Result::ok();
}

JackClient::JackClient (jack_client_t* openedClient)
    : client (openedClient)
    , shared (std::make_unique<Shared>())
{
    shared->client = client;

    // PipeWire's JACK layer closes without killing a thread of its own.
    shared->notificationsEnded.store (isPipeWireJackLayer());

    // JACK 2 calls the first of these and forgets it, and the second the next
    // time: the notification thread says so once more when it ends.
    jack_on_info_shutdown (client, infoShutdownCallback, shared.get());
    jack_on_shutdown (client, shutdownCallback, shared.get());
    jack_set_port_registration_callback (client, portRegistrationCallback, shared.get());
}

JackClient::~JackClient()
{
    if (! canClose())
    {
        // Left open to the notification thread: libjack's table of clients
        // keeps the flags reachable, and no callback reaches the caller's
        // objects any more.
        shared->callbacks.store (nullptr);
        [[maybe_unused]] auto* left = shared.release();
        return;
    }

    deactivate();
    jack_client_close (client);
}

juce::String JackClient::getName() const
{
    return juce::String::fromUTF8 (jack_get_client_name (client));
}

double JackClient::getSampleRate() const
{
    return (double) jack_get_sample_rate (client);
}

int JackClient::getBufferSize() const
{
    return (int) jack_get_buffer_size (client);
}

jack_port_t* JackClient::registerPort (const juce::String& shortName, bool isInput, PortType type)
{
    return jack_port_register (client, shortName.toRawUTF8(), jackTypeOf (type), isInput ? JackPortIsInput : JackPortIsOutput, 0);
}

jack_port_t* JackClient::registerAudioPort (const juce::String& shortName, bool isInput)
{
    return registerPort (shortName, isInput, PortType::audio);
}

jack_port_t* JackClient::registerMidiPort (const juce::String& shortName, bool isInput)
{
    return registerPort (shortName, isInput, PortType::midi);
}

//==============================================================================
juce::Result JackClient::activate (Callbacks& newCallbacks)
{
    jassert (shared->callbacks.load() == nullptr);
    shared->callbacks.store (&newCallbacks);

    jack_set_process_callback (client, processCallback, shared.get());
    jack_set_xrun_callback (client, xrunCallback, shared.get());

    if (jack_activate (client) != 0)
    {
        shared->callbacks.store (nullptr);
        return juce::Result::fail ("the JACK server refused to start this client's processing");
    }

    return juce::Result::ok();
}

void JackClient::deactivate()
{
    // Deactivating takes the ports off the graph and their connections with
    // them; after it no callback runs. A server that has gone calls none.
    if (shared->callbacks.load() != nullptr && ! hasServerStopped())
        jack_deactivate (client);

    shared->callbacks.store (nullptr);
}

juce::Result JackClient::checkPort (const juce::String& fullName, bool mustBeInput, PortType type) const
{
    const auto* port = jack_port_by_name (client, fullName.toRawUTF8());

    if (port == nullptr)
        return juce::Result::fail ("no JACK port named \"" + fullName + "\" (jack_lsp lists them)");

    if (juce::String (jack_port_type (port)) != jackTypeOf (type))
        return juce::Result::fail ("JACK port \"" + fullName + "\" carries " + jack_port_type (port) + ", not " + describe (type));

    const auto isInput = (jack_port_flags (port) & JackPortIsInput) != 0;
    const juce::String what (describe (type));

    // Asking for system:capture_1 as a destination gives mustBeInput true but isInput false, so
    // the message says that the port sends audio out.
    if (isInput != mustBeInput)
        return juce::Result::fail ("JACK port \"" + fullName + (isInput ? "\" takes " + what + " in; it sends none" : "\" sends " + what + " out; it takes none"));

    return juce::Result::ok();
}

juce::Result JackClient::connect (const juce::String& source, const juce::String& destination, PortType type)
{
    // A source must be an output port and a destination an input port. The source is checked
    // first, so its error is the one reported when both are wrong.
    for (const auto& [name, isInput] : { std::pair<juce::String, bool> { source, false }, { destination, true } })
        if (const auto checked = checkPort (name, isInput, type); checked.failed())
            return checked;

    const auto result = jack_connect (client, source.toRawUTF8(), destination.toRawUTF8());

    // EEXIST means that the two ports are already connected, which counts as success, so
    // connecting twice does no harm.
    if (result != 0 && result != EEXIST)
        return juce::Result::fail ("the JACK server would not connect \"" + source + "\" to \"" + destination + "\"");

    return juce::Result::ok();
}

juce::StringArray JackClient::getPhysicalPorts (bool capture, PortType type) const
{
    // Capture ports are the server's outputs: they send what the sound card hears.
    const auto direction = capture ? JackPortIsOutput : JackPortIsInput;
    return takePortNames (jack_get_ports (client, nullptr, jackTypeOf (type), (unsigned long) (JackPortIsPhysical | direction)));
}

juce::StringArray JackClient::getConnections (const juce::String& fullName) const
{
    // An unknown port gives an empty list, the same as a port without connections.
    const auto* port = jack_port_by_name (client, fullName.toRawUTF8());
    return port != nullptr ? takePortNames (jack_port_get_all_connections (client, port)) : juce::StringArray();
}

//==============================================================================
int JackClient::processCallback (jack_nframes_t numFrames, void* state)
{
    if (auto* callbacks = static_cast<Shared*> (state)->callbacks.load())
        callbacks->process (numFrames);

    return 0;
}

int JackClient::xrunCallback (void* state)
{
    if (auto* callbacks = static_cast<Shared*> (state)->callbacks.load())
        callbacks->xrunHappened();

    return 0;
}

void JackClient::portRegistrationCallback (jack_port_id_t, int, void* state)
{
    static_cast<Shared*> (state)->portsChanged.store (true);
}

void JackClient::infoShutdownCallback (jack_status_t, const char*, void* state)
{
    shutdownCallback (state);
}

void JackClient::shutdownCallback (void* state)
{
    // Raising flags is all it does. On the notification thread (not the
    // process thread, which says so when the server stops answering it), the
    // thread's end raises one more.
    auto& stopped = *static_cast<Shared*> (state);
    stopped.serverStopped.store (true);

    if (! pthread_equal (pthread_self(), jack_client_thread_id (stopped.client)))
    {
        thread_local ThreadEndFlag notificationThreadEnd;
        notificationThreadEnd.flag = &stopped.notificationsEnded;
    }
}

} // namespace kr7live
