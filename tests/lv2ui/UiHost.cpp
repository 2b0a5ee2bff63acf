/*
 * Opens the plug-in's UI module in an X window as an LV2 host would, and records what the UI sends
 * back. The constructor loads the module, opens the parent window and then instantiates the UI,
 * handing it static callbacks that get this object back through their handle or controller
 * argument. Those callbacks fill the event list and the requested size, while tests push values in
 * with setPort() and let the UI work through the idle calls. A separate search finds an embedded
 * face by size in another program's window tree.
 */
#include "UiHost.h"
#include "EditorLayout.h"
#include "PatienceAndTemporaries.h"
#include "hosting/EditorWindow.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>

namespace kr7test
{
//==============================================================================
UiHost::UiHost (float scaleFactor)
    : scale (scaleFactor)
{
    module = dlopen (KR7_LV2_UI_BINARY, RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
        return;

    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (module, "lv2ui_descriptor"));
    // Index 0 takes the first UI the module lists.
    descriptor = entry != nullptr ? entry (0) : nullptr;

    const auto faceSize = juce::Point<float> ((float) Kr7FaceLayout::faceWidth, (float) Kr7FaceLayout::faceHeight) * scale;

    // The parent window has to exist before instantiate, since its id goes into the parent
    // feature. Returning here leaves handle null, which isOpen() reports as not open.
    if (descriptor == nullptr || ! hostWindow.open (faceSize.roundToInt()))
        return;

    idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));

    uridMap = { this, map };
    touchFeature = { this, touch };
    resizeFeature = { this, resize };
    // The keys come from the same map() the UI is given, so both sides agree on the numbers. The
    // zeroed entry ends the list.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, map (this, LV2_UI__scaleFactor), sizeof (float), map (this, LV2_ATOM__Float), &scale },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The data pointer carries the window id itself, not the address of one.
    const LV2_Feature parentFeature { LV2_UI__parent, (void*) (uintptr_t) hostWindow.getWindow() };
    const LV2_Feature features[] { { LV2_URID__map, &uridMap }, { LV2_UI__touch, &touchFeature }, { LV2_UI__resize, &resizeFeature }, { LV2_OPTIONS__options, (void*) options } };
    const LV2_Feature* const featureList[] { &parentFeature, &features[0], &features[1], &features[2], &features[3], nullptr };

    LV2UI_Widget widget = nullptr;
    handle = descriptor->instantiate (descriptor, "urn:morvane-rededa:kr7-rerazu:stereo", KR7_LV2_BUNDLE, write, this, &widget, featureList);
    // The widget an X11 UI returns is its window id in a pointer's clothing, hence the cast back.
    faceWindow = (unsigned long) (uintptr_t) widget;
}

UiHost::~UiHost()
{
    // The UI is cleaned up first, while the window that holds its face is still there.
    if (handle != nullptr)
        descriptor->cleanup (handle);

    hostWindow.close();

    // The module stays loaded, as hosts keep a UI's library while they run:
    // what opening and closing leave behind is what the tests look at.
}

juce::String UiHost::whyNotOpen() const
{
    // The checks follow the constructor's order, so the first step that failed is the one named.
    if (module == nullptr)
        return "dlopen: " + juce::String (dlerror());

    if (descriptor == nullptr)
        return "no descriptor";

    if (! hostWindow.isOpen())
        return "no X display: " + hostWindow.whyNoDisplay();

    return isOpen() ? "" : "instantiate failed";
}

//==============================================================================
void UiHost::write (LV2UI_Controller controller, uint32_t port, uint32_t bufferSize, uint32_t protocol, const void* buffer)
{
    // Protocol 0 means a plain float for a control port; writes in any other format are not
    // recorded.
    if (protocol == 0 && bufferSize == sizeof (float))
        static_cast<UiHost*> (controller)->events.push_back ({ "write", port, *static_cast<const float*> (buffer) });
}

void UiHost::touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
{
    // A touch has no value, so 0 fills the field and keeps events comparable with ==.
    static_cast<UiHost*> (handle)->events.push_back ({ grabbed ? "grab" : "release", port, 0.0f });
}

int UiHost::resize (LV2UI_Feature_Handle handle, int width, int height)
{
    static_cast<UiHost*> (handle)->requestedSize = { width, height };
    return 0;
}

LV2_URID UiHost::map (LV2_URID_Map_Handle handle, const char* uri)
{
    auto& uris = static_cast<UiHost*> (handle)->uris;
    const auto found = std::find (uris.begin(), uris.end(), uri);

    // LV2 reserves URID 0 for failure, so an id is the index plus one: the constructor's
    // scaleFactor gets 1 and atom Float 2. Entries must never be removed or reordered, or ids
    // already handed out would change meaning.
    if (found != uris.end())
        return (LV2_URID) (found - uris.begin()) + 1;

    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

//==============================================================================
void UiHost::setPort (uint32_t port, float value)
{
    // Needs an open UI. The value goes straight to the UI and adds nothing to events unless the UI
    // writes in response.
    descriptor->port_event (handle, port, sizeof (float), 0, &value);
}

bool UiHost::idleUntil (const std::function<bool()>& condition)
{
    const auto idle = [this] {
        if (idleInterface != nullptr)
            idleInterface->idle (handle);
    };

    return loopUntil (idle, condition, patienceMilliseconds);
}

bool UiHost::waitUntilPainted()
{
    // Kept outside the lambda so that one object sees the successive grabs and can tell when they
    // stop changing.
    kr7hosting::SettlingPicture picture;
    return idleUntil ([&] { return picture.isSettled (grabFace()); });
}

//==============================================================================
unsigned long findWindowOfSize (unsigned long top, juce::Point<int> size)
{
    // A top of 0, as from a window search that found nothing, gives 0 at once, so callers can
    // simply poll.
    auto* x = top != 0 ? XOpenDisplay (nullptr) : nullptr;

    if (x == nullptr)
        return 0;

    // A std::function rather than auto, because the lambda calls itself by name.
    const std::function<unsigned long (::Window)> search = [&] (::Window window) -> unsigned long {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;
        unsigned long found = 0;

        if (XQueryTree (x, window, &root, &parent, &children, &numChildren) != 0)
        {
            // Children are searched before the window itself, so if a 280 by 400 window holds a
            // child of the same size, the child wins. The first match ends the search.
            for (unsigned int i = 0; i < numChildren && found == 0; ++i)
                found = search (children[i]);

            if (children != nullptr)
                XFree (children);
        }

        XWindowAttributes attributes {};

        if (found == 0 && XGetWindowAttributes (x, window, &attributes) != 0 && attributes.width == size.x && attributes.height == size.y)
            found = window;

        return found;
    };

    const auto found = search ((::Window) top);
    XCloseDisplay (x);
    return found;
}

} // namespace kr7test
