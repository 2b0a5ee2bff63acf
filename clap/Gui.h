#pragma once

#include "ChangesToHost.h"
#include "FaceLibraryFile.h"
#include "Pedal.h"

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <array>
#include <memory>

namespace kr7clap
{
//==============================================================================
/** An instance's face, through clap.gui: the face's library, loaded from
    beside the module when the host creates a GUI (nothing of JUCE is in the
    module itself, or runs before), embedded in the host's X window.

    The host's timer runs JUCE's messages and brings the host's values onto
    the face; what the player changes is set on the pedal at once and goes to
    the host, inside its gesture, as output events of the next process or
    flush, which the plug-in asks the host for. Everything here is the main
    thread's: the audio thread only hands over what ChangesToHost holds.
*/
class Gui
{
public:
    Gui (const clap_host& hostToServe, Pedal& pedalToShow, ChangesToHost& changesToSend);
    ~Gui();

    Gui (const Gui&) = delete;
    Gui& operator= (const Gui&) = delete;

    static bool isApiSupported (const char* api, bool isFloating);

    bool create (const char* api, bool isFloating);
    void destroy();
    bool setScale (double scale);
    bool getSize (uint32_t& width, uint32_t& height) const;
    bool setParent (const clap_window& window);
    bool setVisible (bool shouldBeVisible);
    void onTimer (clap_id timerId);

private:
    /** Shows each value the host has changed since the face last showed it. */
    void followHost();
    void send (const FaceChange& change);

    static void gestureBegan (void* context, uint32_t parameterIndex);
    static void valueChanged (void* context, uint32_t parameterIndex, double value);
    static void gestureEnded (void* context, uint32_t parameterIndex);

    const clap_host& host;
    Pedal& pedal;
    ChangesToHost& changes;

    std::unique_ptr<FaceLibraryFile> libraryFile;
    const Kr7FaceLibrary* library = nullptr; // libraryFile's functions
    void* face = nullptr;
    const Kr7FaceClient client { this, gestureBegan, valueChanged, gestureEnded };

    const clap_host_timer_support* timers = nullptr;
    const clap_host_params* hostParams = nullptr;
    clap_id timer = CLAP_INVALID_ID;
    double scale = 1.0;
    std::array<double, numParameters> shown {};
};

} // namespace kr7clap
