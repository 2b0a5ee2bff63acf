/*
 * Opens and closes the plug-in's face and keeps it, the pedal and the host in step. create loads
 * the library, makes the face and registers a timer, and destroy undoes this in reverse. While the
 * face is open, each timer tick moves queued changes along, brings the pedal's values to the face
 * and runs its messages. In the other direction, the face's callbacks set the pedal and queue the
 * change for the host. Both paths record in shown what the face displays, so it is not sent its
 * own changes.
 */
#include "Gui.h"

#include <cstring>

namespace kr7clap
{
namespace
{
/** How often the host's timer runs the face: about a screen's refresh. */
constexpr uint32_t idlePeriodMilliseconds = 16;

template <typename Extension>
const Extension* hostExtension (const clap_host& host, const char* id)
{
    // The cast is unchecked, so the ID passed must belong to the struct named as Extension.
    return host.get_extension != nullptr ? static_cast<const Extension*> (host.get_extension (&host, id)) : nullptr;
}
} // namespace

//==============================================================================
Gui::Gui (const clap_host& hostToServe, Pedal& pedalToShow, ChangesToHost& changesToSend)
    : host (hostToServe)
    , pedal (pedalToShow)
    , changes (changesToSend)
{
}

Gui::~Gui()
{
    destroy();
}

bool Gui::isApiSupported (const char* api, bool isFloating)
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

bool Gui::create (const char* api, bool isFloating)
{
    if (face != nullptr || ! isApiSupported (api, isFloating))
        return false;

    // JUCE's messages need the host's timer: without one the face would never paint.
    timers = hostExtension<clap_host_timer_support> (host, CLAP_EXT_TIMER_SUPPORT);
    hostParams = hostExtension<clap_host_params> (host, CLAP_EXT_PARAMS);

    if (timers == nullptr || timers->register_timer == nullptr || timers->unregister_timer == nullptr)
        return false;

    libraryFile = std::make_unique<FaceLibraryFile>();
    library = libraryFile->functions();

    // The order matters: the version is compared before create is called, as another version may
    // lay the struct out differently, and the timer is registered only once a face exists.
    if (library == nullptr || library->interfaceVersion != faceInterfaceVersion || (face = library->create (&client, scale)) == nullptr
        || ! timers->register_timer (&host, idlePeriodMilliseconds, &timer))
    {
        destroy();
        return false;
    }

    // The face's own parameters start at the defaults: it shows the pedal's as they stand.
    for (uint32_t index = 0; index < numParameters; ++index)
    {
        shown[index] = pedal.valueAt (index);
        library->setValue (face, index, shown[index]);
    }

    return true;
}

void Gui::destroy()
{
    // The timer goes first, then the face, then the library whose code destroys the face. Each
    // step checks or resets its own state, so this also cleans up a create that failed halfway and
    // does nothing when called twice.
    if (timer != CLAP_INVALID_ID)
        timers->unregister_timer (&host, timer);

    timer = CLAP_INVALID_ID;

    if (face != nullptr)
        library->destroy (face);

    face = nullptr;
    library = nullptr;
    libraryFile.reset();
}

bool Gui::setScale (double newScale)
{
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (! (newScale > 0.0))
        return false;

    // Kept even without a face: the next create passes it on.
    scale = newScale;

    if (face != nullptr)
        library->setScale (face, scale);

    return true;
}

bool Gui::getSize (uint32_t& width, uint32_t& height) const
{
    if (face == nullptr)
        return false;

    library->getSize (face, &width, &height);
    return true;
}

bool Gui::setParent (const clap_window& window)
{
    return face != nullptr && window.api != nullptr && std::strcmp (window.api, CLAP_WINDOW_API_X11) == 0 && library->embedIn (face, window.x11);
}

bool Gui::setVisible (bool shouldBeVisible)
{
    if (face == nullptr)
        return false;

    library->setVisible (face, shouldBeVisible);
    return true;
}

void Gui::onTimer (clap_id timerId)
{
    if (face == nullptr || timerId != timer)
        return;

    // moveWaiting stands first so that it runs even when the host has no params extension. While
    // anything is still queued, every tick asks for a flush again.
    if (changes.moveWaiting() && hostParams != nullptr)
        hostParams->request_flush (&host);

    followHost();
    library->idle (face);
}

//==============================================================================
void Gui::followHost()
{
    for (uint32_t index = 0; index < numParameters; ++index)
    {
        if (const auto value = pedal.valueAt (index); value != shown[index])
        {
            shown[index] = value;
            library->setValue (face, index, value);
        }
    }
}

void Gui::send (const FaceChange& change)
{
    changes.add (change);

    // The host then calls process, or flush when it is not processing.
    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
    else if (host.request_process != nullptr)
        host.request_process (&host);
}

void Gui::gestureBegan (void* context, uint32_t parameterIndex)
{
    static_cast<Gui*> (context)->send ({ CLAP_EVENT_PARAM_GESTURE_BEGIN, parameters[parameterIndex].id, 0.0 });
}

void Gui::valueChanged (void* context, uint32_t parameterIndex, double value)
{
    auto& gui = *static_cast<Gui*> (context);

    // The pedal plays it from its next block, and the host reads it back at
    // once; the face already shows it.
    gui.pedal.setValue (parameterIndex, value);
    // Reads back what the pedal really holds, which can differ from the value given: 0.35 is held
    // as 0.35000002f. Storing the raw value would make followHost see a change and send it to the
    // face.
    gui.shown[parameterIndex] = gui.pedal.valueAt (parameterIndex);
    gui.send ({ CLAP_EVENT_PARAM_VALUE, parameters[parameterIndex].id, gui.shown[parameterIndex] });
}

void Gui::gestureEnded (void* context, uint32_t parameterIndex)
{
    static_cast<Gui*> (context)->send ({ CLAP_EVENT_PARAM_GESTURE_END, parameters[parameterIndex].id, 0.0 });
}

} // namespace kr7clap
