#pragma once

#include "EmbeddingHostWindow.h"
#include "PatienceAndTemporaries.h"

#include <juce_graphics/juce_graphics.h>

#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kr7test
{
//==============================================================================
/** What the UI told its host, in order: a port grabbed or released (ui:touch)
    and each value it wrote.
*/
struct UiEvent
{
    std::string what; // "grab", "write" or "release"
    uint32_t port;
    float value;

    bool operator== (const UiEvent& other) const { return what == other.what && port == other.port && sameBits (value, other.value); }
};

//==============================================================================
/** The built UI module as an LV2 host runs it, on the test's thread: loaded
    with dlopen, instantiated through its descriptor in an X window of the
    test's own, with the features a desktop host offers (the parent window,
    touch, resize, the URID map and a scale factor among its options), and
    driven only through its idle interface.
*/
class UiHost
{
public:
    explicit UiHost (float scaleFactor = 1.0f);
    ~UiHost();

    bool isOpen() const noexcept { return handle != nullptr; }

    /** What failed, when it did not open. */
    juce::String whyNotOpen() const;

    /** The X window the UI made in the host's window. */
    unsigned long getFaceWindow() const noexcept { return faceWindow; }
    unsigned long getParentWindow() const noexcept { return hostWindow.getWindow(); }

    /** The face window's parent and size, as the X server has them. */
    unsigned long queryParentOfFace() const { return hostWindow.queryParentOf (faceWindow); }
    juce::Rectangle<int> queryFaceBounds() const { return hostWindow.queryBounds (faceWindow); }

    /** What the UI asked the host's resize feature for, if anything. */
    juce::Point<int> getRequestedSize() const noexcept { return requestedSize; }

    /** A value the host sets on a control port, as it tells a UI. */
    void setPort (uint32_t port, float value);

    /** Calls the UI's idle until the condition holds; false if it does not in time. */
    bool idleUntil (const std::function<bool()>& condition);

    /** The face as the X server shows it. */
    juce::Image grabFace() const { return hostWindow.grab (faceWindow); }

    /** Idles until the face shows a settled picture (the same over a few idles). */
    bool waitUntilPainted();

    std::vector<UiEvent> events;

private:
    static void write (LV2UI_Controller controller, uint32_t port, uint32_t bufferSize, uint32_t protocol, const void* buffer);
    static void touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed);
    static int resize (LV2UI_Feature_Handle handle, int width, int height);
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri);

    // The features the UI may call back through while it is open.
    LV2_URID_Map uridMap {};
    LV2UI_Touch touchFeature {};
    LV2UI_Resize resizeFeature {};

    void* module = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Handle handle = nullptr;
    EmbeddingHostWindow hostWindow;
    unsigned long faceWindow = 0;
    juce::Point<int> requestedSize;
    std::vector<std::string> uris;
    float scale;

    JUCE_DECLARE_NON_COPYABLE (UiHost)
};

/** The deepest X window under top (top itself if it has none) of this size:
    the face that a host embedded.
*/
unsigned long findWindowOfSize (unsigned long top, juce::Point<int> size);

} // namespace kr7test
