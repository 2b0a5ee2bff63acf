// The plug-ins' entry point: clap_entry, the one symbol the module exports,
// its factory of the two plug-ins, and the functions a CLAP host calls, each
// passing on to a Pedal, or to its Gui.

#include "Gui.h"
#include "Pedal.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>

#include <cstring>
#include <iterator>

namespace kr7clap
{
namespace
{
/** The plug-ins a saved project names by ID: these never change. */
struct PluginVariant
{
    const char* id;
    const char* name;
    int numChannels;
    const char* portType;
    // Room for three features at most: the list has to end in nullptr, which is how the host finds
    // its end.
    const char* features[4];
};

// The position in this table is the variant's index everywhere: descriptors and Instance use the
// same number, so stereo is 0 and mono is 1 in both.
const PluginVariant pluginVariants[] {
    { "com.morvanerededa.kr7rerazu.stereo",
      "KR-7 Rerazu",
      2,
      CLAP_PORT_STEREO,
      { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_CHORUS, CLAP_PLUGIN_FEATURE_STEREO, nullptr } },
    { "com.morvanerededa.kr7rerazu.mono",
      "KR-7 Rerazu (mono)",
      1,
      CLAP_PORT_MONO,
      { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_CHORUS, CLAP_PLUGIN_FEATURE_MONO, nullptr } },
};

constexpr uint32_t numPluginVariants = (uint32_t) std::size (pluginVariants);
constexpr auto vendor = "Morvane Rededa";
constexpr auto description = "A stereo chorus pedal: Rate, Depth and a footswitch";

// The descriptor borrows the variant's strings and feature list instead of copying them, so the
// variant must live as long as the descriptor does. The entries of pluginVariants are static and
// do.
clap_plugin_descriptor descriptorOf (const PluginVariant& variant)
{
    return { CLAP_VERSION_INIT, variant.id, variant.name, vendor, "", "", "", KR7_VERSION, description, const_cast<const char**> (variant.features) };
}

// Defined after pluginVariants on purpose: statics in one file are initialised in order. A further
// variant needs its own call here, which the assertion below enforces.
const clap_plugin_descriptor descriptors[] { descriptorOf (pluginVariants[0]), descriptorOf (pluginVariants[1]) };
static_assert (std::size (descriptors) == numPluginVariants, "a descriptor for each variant");

/** What the host holds: the plug-in's functions, the pedal behind them and
    its face, which loads nothing until the host creates a GUI.
*/
struct Instance
{
    // Sets only the descriptor and the way back to this object; factoryCreate fills in the
    // function pointers. Since plugin_data and the references in gui point into this object, an
    // Instance has to stay at the address where it was made.
    Instance (uint32_t variantIndex, const clap_host& hostToServe)
        : pedal (pluginVariants[variantIndex].numChannels)
        , variant (pluginVariants[variantIndex])
        , gui (hostToServe, pedal, changesToHost)
    {
        plugin.desc = &descriptors[variantIndex];
        plugin.plugin_data = this;
    }

    clap_plugin plugin {};
    Pedal pedal;
    const PluginVariant& variant;
    ChangesToHost changesToHost;
    // Declared last, so it is built after the pedal and changesToHost it refers to and destroyed
    // before them.
    Gui gui;
};

// Holds only for a clap_plugin that lies inside an Instance, because the cast relies on the
// plugin_data its constructor stored.
Instance& instanceOf (const clap_plugin* plugin)
{
    return *static_cast<Instance*> (plugin->plugin_data);
}

Pedal& pedalOf (const clap_plugin* plugin)
{
    return instanceOf (plugin).pedal;
}

// Cuts text that does not fit and always ends it when there is any room: strncpy writes no
// terminator if the text fills its count. With a size of 4, "Depth" becomes "Dep". Size 0 has to
// return first, as size - 1 would wrap round to a huge count.
void copyText (const char* text, char* destination, size_t size)
{
    if (size == 0)
        return;

    std::strncpy (destination, text, size - 1);
    destination[size - 1] = '\0';
}

//==============================================================================
uint32_t audioPortCount (const clap_plugin*, bool)
{
    return 1;
}

// There is one port in each direction, index 0, and the two differ only in name. The channel count
// told here is the one Pedal::process insists on: it returns an error for a block whose ports have
// fewer channels.
bool audioPortGet (const clap_plugin* plugin, uint32_t index, bool isInput, clap_audio_port_info* info)
{
    if (index != 0 || info == nullptr)
        return false;

    const auto& variant = instanceOf (plugin).variant;
    info->id = 0;
    copyText (isInput ? "Input" : "Output", info->name, sizeof (info->name));
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = (uint32_t) variant.numChannels;
    info->port_type = variant.portType;
    info->in_place_pair = 0; // the other side's port: the pedal runs in place
    return true;
}

const clap_plugin_audio_ports audioPorts { audioPortCount, audioPortGet };

//==============================================================================
uint32_t paramsCount (const clap_plugin*)
{
    return numParameters;
}

bool paramsGetInfo (const clap_plugin*, uint32_t index, clap_param_info* info)
{
    if (index >= numParameters || info == nullptr)
        return false;

    const auto& parameter = parameters[index];
    *info = {};
    info->id = parameter.id;
    // A parameter without a knob is the footswitch: stepped, the host's bypass, and not
    // modulatable. Pedal::apply follows the same test and ignores modulation for it, so the two
    // must change together.
    info->flags = parameter.knob != nullptr ? CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE
                                            : CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS;
    copyText (parameter.name, info->name, sizeof (info->name));
    info->min_value = parameter.minimum;
    info->max_value = parameter.maximum;
    info->default_value = parameter.defaultValue;
    return true;
}

// The host names a parameter by ID and the pedal by index, so indexOf translates first. An unknown
// ID gives false and leaves the value untouched.
bool paramsGetValue (const clap_plugin* plugin, clap_id id, double* value)
{
    const auto index = indexOf (id);

    if (! index.has_value() || value == nullptr)
        return false;

    *value = pedalOf (plugin).valueAt (*index);
    return true;
}

bool paramsValueToText (const clap_plugin*, clap_id id, double value, char* display, uint32_t size)
{
    const auto index = indexOf (id);

    if (! index.has_value() || display == nullptr)
        return false;

    // The copy is made within this one expression because the text may be a temporary that ends
    // with it.
    copyText (parameters[*index].text (value).c_str(), display, size);
    return true;
}

bool paramsTextToValue (const clap_plugin*, clap_id id, const char* display, double* value)
{
    const auto index = indexOf (id);

    if (! index.has_value() || display == nullptr || value == nullptr)
        return false;

    // Text that cannot be read as a value gives an empty result, and the host's value is then left
    // as it was.
    const auto parsed = parameters[*index].valueOf (display);

    if (! parsed.has_value())
        return false;

    *value = *parsed;
    return true;
}

// Either list may be null, and each is handled without the other. handOver is the ring's single
// reader, so this must not overlap with process on the same instance.
void paramsFlush (const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out)
{
    if (in != nullptr)
        pedalOf (plugin).flush (*in);

    if (out != nullptr)
        instanceOf (plugin).changesToHost.handOver (*out);
}

const clap_plugin_params params { paramsCount, paramsGetInfo, paramsGetValue, paramsValueToText, paramsTextToValue, paramsFlush };

//==============================================================================
bool stateSave (const clap_plugin* plugin, const clap_ostream* stream)
{
    return stream != nullptr && pedalOf (plugin).save (*stream);
}

// Pedal::load sets its values only after the whole state has been read and decoded, so a failed
// load leaves the current settings in place.
bool stateLoad (const clap_plugin* plugin, const clap_istream* stream)
{
    return stream != nullptr && pedalOf (plugin).load (*stream);
}

const clap_plugin_state state { stateSave, stateLoad };

//==============================================================================
Gui& guiOf (const clap_plugin* plugin)
{
    return instanceOf (plugin).gui;
}

bool guiIsApiSupported (const clap_plugin*, const char* api, bool isFloating)
{
    return Gui::isApiSupported (api, isFloating);
}

// Names the one combination that Gui::isApiSupported accepts: X11, embedded.
bool guiGetPreferredApi (const clap_plugin*, const char** api, bool* isFloating)
{
    if (api == nullptr || isFloating == nullptr)
        return false;

    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
}

// Gui::create allocates and so can throw. The host calls through a C interface, which no exception
// may cross, so a failure becomes false.
bool guiCreate (const clap_plugin* plugin, const char* api, bool isFloating)
{
    try
    {
        return guiOf (plugin).create (api, isFloating);
    }
    catch (...)
    {
        return false;
    }
}

void guiDestroy (const clap_plugin* plugin)
{
    guiOf (plugin).destroy();
}

bool guiSetScale (const clap_plugin* plugin, double scale)
{
    return guiOf (plugin).setScale (scale);
}

bool guiGetSize (const clap_plugin* plugin, uint32_t* width, uint32_t* height)
{
    return width != nullptr && height != nullptr && guiOf (plugin).getSize (*width, *height);
}

// The face is drawn at the host's scale, at one size: no resizing.
bool guiCanResize (const clap_plugin*)
{
    return false;
}

bool guiGetResizeHints (const clap_plugin*, clap_gui_resize_hints*)
{
    return false;
}

// Whatever size the host proposes is overwritten with the face's own; without a face the result is
// false and the proposal stands.
bool guiAdjustSize (const clap_plugin* plugin, uint32_t* width, uint32_t* height)
{
    return guiGetSize (plugin, width, height);
}

// Agrees only to the size the face already has and changes nothing. If the face is 400 by 200,
// then 401 by 200 is refused, and without a face every size is.
bool guiSetSize (const clap_plugin* plugin, uint32_t width, uint32_t height)
{
    uint32_t ownWidth = 0, ownHeight = 0;
    return guiOf (plugin).getSize (ownWidth, ownHeight) && width == ownWidth && height == ownHeight;
}

bool guiSetParent (const clap_plugin* plugin, const clap_window* window)
{
    return window != nullptr && guiOf (plugin).setParent (*window);
}

bool guiSetTransient (const clap_plugin*, const clap_window*)
{
    return false; // embedded only
}

void guiSuggestTitle (const clap_plugin*, const char*) {}

bool guiShow (const clap_plugin* plugin)
{
    return guiOf (plugin).setVisible (true);
}

bool guiHide (const clap_plugin* plugin)
{
    return guiOf (plugin).setVisible (false);
}

// Filled by position, so the order must be that of the CLAP struct. guiShow and guiHide have the
// same type, as do guiGetSize and guiAdjustSize, so swapping either pair would still compile.
const clap_plugin_gui guiExtension { guiIsApiSupported, guiGetPreferredApi, guiCreate, guiDestroy, guiSetScale, guiGetSize, guiCanResize, guiGetResizeHints,
                                     guiAdjustSize, guiSetSize, guiSetParent, guiSetTransient, guiSuggestTitle, guiShow, guiHide };

void onTimer (const clap_plugin* plugin, clap_id timerId)
{
    guiOf (plugin).onTimer (timerId);
}

const clap_plugin_timer_support timerSupport { onTimer };

//==============================================================================
bool init (const clap_plugin*)
{
    // Nothing is left to do: the Instance constructor has built the pedal, and the face waits for
    // guiCreate.
    return true;
}

// Frees the Instance that factoryCreate allocated, and with it the clap_plugin itself, so the
// host's pointer is dead afterwards. A face that is still open is closed by Gui's destructor.
void destroy (const clap_plugin* plugin)
{
    delete &instanceOf (plugin);
}

// The host's smallest and largest frame counts go unused, since Pedal::process takes each block at
// the length it has. An exception while preparing is turned into false.
bool activate (const clap_plugin* plugin, double sampleRate, uint32_t, uint32_t)
{
    try
    {
        pedalOf (plugin).activate (sampleRate);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void deactivate (const clap_plugin*)
{
    // The delay lines stay allocated and keep their contents until the next activate.
}

bool startProcessing (const clap_plugin*)
{
    return true;
}

void stopProcessing (const clap_plugin*) {}

void reset (const clap_plugin*) {}

// Handing over comes before the pedal runs, so the face's changes go out even if Pedal::process
// then rejects the block's buffers. Their events carry time 0, the first frame of the block.
clap_process_status process (const clap_plugin* plugin, const clap_process* block)
{
    if (block == nullptr)
        return CLAP_PROCESS_ERROR;

    // What the face changed: the pedal already plays it; the host hears of it here.
    if (block->out_events != nullptr)
        instanceOf (plugin).changesToHost.handOver (*block->out_events);

    return pedalOf (plugin).process (*block);
}

// The tables returned are static and shared by both plug-ins; each function finds its instance
// through the clap_plugin it is given. Null tells the host that an extension is not supported.
const void* getExtension (const clap_plugin*, const char* id)
{
    if (id == nullptr)
        return nullptr;

    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPorts;

    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;

    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;

    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &guiExtension;

    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupport;

    return nullptr;
}

void onMainThread (const clap_plugin*) {}

//==============================================================================
uint32_t factoryCount (const clap_plugin_factory*)
{
    return numPluginVariants;
}

const clap_plugin_descriptor* factoryDescriptor (const clap_plugin_factory*, uint32_t index)
{
    // An index past the end gives null: with two variants, 2 is the first such index.
    return index < numPluginVariants ? &descriptors[index] : nullptr;
}

const clap_plugin* factoryCreate (const clap_plugin_factory*, const clap_host* host, const char* id)
{
    if (host == nullptr || id == nullptr || ! clap_version_is_compatible (host->clap_version))
        return nullptr;

    for (uint32_t index = 0; index < numPluginVariants; ++index)
    {
        if (std::strcmp (id, pluginVariants[index].id) != 0)
            continue;

        Instance* instance = nullptr;

        try
        {
            // The host owns the result and gives it back through destroy. Gui keeps a reference to
            // the clap_host, which must therefore outlive the instance.
            instance = new Instance (index, *host);
        }
        catch (...)
        {
            return nullptr; // out of memory for the delay lines: no plug-in, and nothing thrown into the host
        }

        // The constructor has already set desc and plugin_data. The functions are assigned here
        // because they are defined after Instance.
        auto& plugin = instance->plugin;
        plugin.init = init;
        plugin.destroy = destroy;
        plugin.activate = activate;
        plugin.deactivate = deactivate;
        plugin.start_processing = startProcessing;
        plugin.stop_processing = stopProcessing;
        plugin.reset = reset;
        plugin.process = process;
        plugin.get_extension = getExtension;
        plugin.on_main_thread = onMainThread;
        // The host gets the address of a member inside the Instance, so it must release it through
        // destroy and not free the pointer itself.
        return &plugin;
    }

    return nullptr;
}

const clap_plugin_factory factory { factoryCount, factoryDescriptor, factoryCreate };

//==============================================================================
bool entryInit (const char*)
{
    return true;
}

void entryDeinit() {}

const void* entryFactory (const char* id)
{
    return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}
} // namespace
} // namespace kr7clap

// C linkage keeps the name unmangled, so the host can look up clap_entry in the module. The
// functions behind it stay private to this file and are reached only through these pointers.
extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry { CLAP_VERSION_INIT, kr7clap::entryInit, kr7clap::entryDeinit, kr7clap::entryFactory };
