/*
 * Plays a desktop host for a plug-in's face, all on the caller's thread. The constructor fills the
 * host's extension tables, makes the instance that offers them and fetches the plug-in's gui and
 * timer extensions. Then open embeds the face in an X11 window, and pump stands in for the event
 * loop: it fires the registered timers and answers a pending flush request. The plug-in's
 * callbacks only record what it wants, in timers and flushWanted, for pump to act on later.
 */
#include "FaceHost.h"

#include "ClapTestHelpers.h"
#include "PatienceAndTemporaries.h"
#include "hosting/EditorWindow.h"

#include <algorithm>
#include <cstring>

namespace kr7test
{
namespace
{
/** The frames of a process call that answers a flush request. */
constexpr int flushBlock = 64;

/** The FaceHost whose instance's host this is. */
FaceHost& faceHostOf (const clap_host* host)
{
    // Two hops: host_data is the ClapInstance, set in its constructor, and its owner is the
    // FaceHost given to setOwner. The owner is a void pointer, so it must have been set from a
    // FaceHost.
    return *static_cast<FaceHost*> (static_cast<const ClapInstance*> (host->host_data)->getOwner());
}
} // namespace

//==============================================================================
FaceHost::FaceHost (const ClapModule& module, int numChannels)
{
    timerSupport.register_timer = [] (const clap_host* h, uint32_t period, clap_id* id) {
        auto& self = faceHostOf (h);
        *id = self.nextTimer++;
        // IDs count up from 1 and are not reused after an unregister, so an old ID cannot match a
        // newer timer.
        self.timers.push_back ({ *id, period });
        return true;
    };
    timerSupport.unregister_timer = [] (const clap_host* h, clap_id id) {
        auto& self = faceHostOf (h);
        const auto found = std::find_if (self.timers.begin(), self.timers.end(), [id] (const Timer& t) { return t.id == id; });

        if (found == self.timers.end())
            return false;

        self.timers.erase (found);
        return true;
    };
    hostParams.rescan = [] (const clap_host*, clap_param_rescan_flags) {};
    hostParams.clear = [] (const clap_host*, clap_id, clap_param_clear_flags) {};
    hostParams.request_flush = [] (const clap_host* h) {
        auto& self = faceHostOf (h);
        // Only noted here and answered in pump. Three requests before one pump raise flushRequests
        // by 3 but lead to a single flush.
        self.flushWanted = true;
        ++self.flushRequests;
    };
    hostGui.resize_hints_changed = [] (const clap_host*) {};
    // Resizing is refused, so the window keeps the size read in open.
    hostGui.request_resize = [] (const clap_host*, uint32_t, uint32_t) { return false; };
    hostGui.request_show = [] (const clap_host*) { return false; };
    hostGui.request_hide = [] (const clap_host*) { return false; };
    hostGui.closed = [] (const clap_host*, bool) {};

    // The tables above must be filled by now, as the plug-in may ask for them while it is being
    // created. Blocks may be up to 4096 frames, which leaves ample room for flushBlock.
    instance = std::make_unique<ClapInstance> (module, idFor (numChannels), numChannels, 4096, false,
                                               [this] (const char* id) { return extension (id); });
    instance->setOwner (this);

    if (const auto* plugin = instance->getPlugin())
    {
        guiExtension = static_cast<const clap_plugin_gui*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
        pluginTimers = static_cast<const clap_plugin_timer_support*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
    }
}

FaceHost::~FaceHost()
{
    // Done in the body, while instance is still alive: members go in reverse order, so hostWindow
    // would otherwise disappear before the plug-in had destroyed its face.
    close();
}

const void* FaceHost::extension (const char* id) const
{
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupport;

    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &hostParams;

    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &hostGui;

    return nullptr;
}

//==============================================================================
bool FaceHost::open (double scale)
{
    // Nothing is undone on failure; close, called by the destructor at the latest, clears up
    // whatever was made.
    const auto fail = [this] (const char* why) {
        error = why;
        return false;
    };

    if (guiExtension == nullptr || pluginTimers == nullptr)
        return fail ("the plug-in offers no gui or no timer support");

    const auto* plugin = instance->getPlugin();

    if (! guiExtension->is_api_supported (plugin, CLAP_WINDOW_API_X11, false))
        return fail ("X11 embedding not supported");

    // From here on created tells close that there is a face to destroy, even if a later step
    // fails.
    if (! (created = guiExtension->create (plugin, CLAP_WINDOW_API_X11, false)))
        return fail ("gui.create failed");

    uint32_t width = 0, height = 0;

    // The scale comes first so that the size asked for can take it into account; the host's window
    // is then opened at that size.
    if (! guiExtension->set_scale (plugin, scale) || ! guiExtension->get_size (plugin, &width, &height))
        return fail ("gui.set_scale or gui.get_size failed");

    size = { (int) width, (int) height };

    if (! hostWindow.open (size))
        return fail ("no X display");

    clap_window window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = hostWindow.getWindow();

    if (! guiExtension->set_parent (plugin, &window) || ! guiExtension->show (plugin))
        return fail ("gui.set_parent or gui.show failed");

    return true;
}

void FaceHost::close()
{
    // The face goes before the window that holds it, since destroying an X11 window destroys its
    // children too. Resetting created makes a second close harmless to the plug-in.
    if (created)
        guiExtension->destroy (instance->getPlugin());

    created = false;
    hostWindow.close();
}

//==============================================================================
void FaceHost::pump()
{
    const auto* plugin = instance->getPlugin();

    // A copy: a timer's call may register or unregister timers.
    for (const auto timer : std::vector<Timer> (timers))
        pluginTimers->on_timer (plugin, timer.id);

    // With audioThread the request stays pending, so after a change to another FlushBy the next
    // pump answers it.
    if (! flushWanted || flushBy == FlushBy::audioThread)
        return;

    // Cleared before the call, so a request the plug-in makes during the flush is kept for the
    // next pump.
    flushWanted = false;
    const EventList none (0);

    // The process answer needs an instance already started through getInstance. It runs 64 frames
    // of whatever the input buffers hold and moves the steady time on by 64.
    if (flushBy == FlushBy::process)
        instance->process (flushBlock, none);
    else
        instance->flush (none);
}

bool FaceHost::pumpUntil (const std::function<bool()>& condition)
{
    return loopUntil ([this] { pump(); }, condition, patienceMilliseconds);
}

bool FaceHost::waitUntilPainted()
{
    // Lives outside the lambda so that one object sees every successive grab and can judge when
    // the face has settled.
    kr7hosting::SettlingPicture picture;
    return pumpUntil ([&] { return picture.isSettled (grabFace()); });
}

} // namespace kr7test
