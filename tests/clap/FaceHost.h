#pragma once

#include "ClapModule.h"
#include "EmbeddingHostWindow.h"

#include <juce_graphics/juce_graphics.h>

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>

#include <functional>
#include <memory>
#include <vector>

namespace kr7test
{
//==============================================================================
/** A plug-in and its face as a desktop CLAP host holds them, on the test's
    thread: the instance made with the host extensions a face needs (timers,
    params' request_flush, gui's requests), the face created, scaled, sized,
    embedded in an X window of the host's own and shown, in the order CLAP
    gives; the host's timers run from pump(), which also answers the plug-in's
    request for a flush (see FlushBy).
*/
class FaceHost
{
public:
    explicit FaceHost (const ClapModule& module, int numChannels = 2);
    ~FaceHost();

    ClapInstance& getInstance() noexcept { return *instance; }
    const clap_plugin_gui* gui() const noexcept { return guiExtension; }

    /** Creates the face and shows it in a window of the host's; false (with why) if any step fails. */
    bool open (double scale = 1.0);
    void close();
    const juce::String& whyNotOpen() const noexcept { return error; }

    /** The face's size as the plug-in gave it. */
    juce::Point<int> getSize() const noexcept { return size; }
    unsigned long getParentWindow() const noexcept { return hostWindow.getWindow(); }

    /** The window the face made in the host's (its only child), and that one's parent. */
    unsigned long queryFaceWindow() const { return hostWindow.queryOnlyChild(); }
    unsigned long queryParentOf (unsigned long window) const { return hostWindow.queryParentOf (window); }

    /** How many timers the plug-in has registered and not unregistered. */
    size_t countTimers() const noexcept { return timers.size(); }

    /** How the host answers the plug-in's request for a flush: by params.flush
        (not processing), by a process call of its own (processing), or not at
        all, leaving it to a thread that processes on its own.
    */
    enum class FlushBy
    {
        flush,
        process,
        audioThread
    };

    void answerFlushesBy (FlushBy answer) noexcept { flushBy = answer; }

    /** Runs the host's timers once, then a flush if one was asked for. */
    void pump();
    bool pumpUntil (const std::function<bool()>& condition);

    juce::Image grabFace() const { return hostWindow.grab (queryFaceWindow()); }
    bool waitUntilPainted();

    int countFlushRequests() const noexcept { return flushRequests; }

private:
    const void* extension (const char* id) const;

    struct Timer
    {
        clap_id id;
        uint32_t period;
    };

    clap_host_timer_support timerSupport {};
    clap_host_params hostParams {};
    clap_host_gui hostGui {};

    std::unique_ptr<ClapInstance> instance;
    const clap_plugin_gui* guiExtension = nullptr;
    const clap_plugin_timer_support* pluginTimers = nullptr;

    std::vector<Timer> timers;
    clap_id nextTimer = 1;
    bool flushWanted = false;
    int flushRequests = 0;
    FlushBy flushBy = FlushBy::flush;

    EmbeddingHostWindow hostWindow;
    juce::Point<int> size;
    bool created = false;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (FaceHost)
};

} // namespace kr7test
