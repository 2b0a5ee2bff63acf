// The face's library: kr7_clap_face, the one symbol it exports, and the
// functions the plug-ins' module calls through it, each passing on to a Face.

#include "FaceInterface.h"
#include "PedalParameters.h"

#include "EmbeddedFace.h"

namespace kr7clap
{
namespace
{
/** The face of one plug-in instance, its parameters by the CLAP table's index. */
class Face : private EmbeddedFace::Client
{
public:
    Face (const Kr7FaceClient& clientToTell, double scale)
        : client (clientToTell)
        , face (*this, (float) scale)
    {
    }

    EmbeddedFace& get() noexcept { return face; }

private:
    // Matches on the key text and, inside this class, hides the namespace's indexOf, which takes a
    // numeric ID. The callbacks below drop a parameter that has no match.
    static std::optional<uint32_t> indexOf (const juce::String& parameterId)
    {
        for (uint32_t index = 0; index < numParameters; ++index)
            if (parameterId == parameters[index].key)
                return index;

        return std::nullopt;
    }

    void gestureBegan (const juce::String& parameterId) override
    {
        if (const auto index = indexOf (parameterId))
            client.gestureBegan (client.context, *index);
    }

    void valueChanged (const juce::String& parameterId, float value) override
    {
        if (const auto index = indexOf (parameterId))
            client.valueChanged (client.context, *index, value);
    }

    void gestureEnded (const juce::String& parameterId) override
    {
        if (const auto index = indexOf (parameterId))
            client.gestureEnded (client.context, *index);
    }

    // A copy, so the caller's struct need not outlive create. Declared before face, it is built
    // first and destroyed last, and is there for any callback face makes in between.
    const Kr7FaceClient client;
    EmbeddedFace face;
};

// The pointer must be one that create returned and destroy has not yet taken.
EmbeddedFace& faceOf (void* face)
{
    return static_cast<Face*> (face)->get();
}

void* create (const Kr7FaceClient* client, double scale)
{
    if (client == nullptr)
        return nullptr;

    // No exception may cross the function table to the caller, so a failed construction is
    // reported as null.
    try
    {
        return new Face (*client, scale);
    }
    catch (...)
    {
        return nullptr;
    }
}

void destroy (void* face)
{
    delete static_cast<Face*> (face);
}

void setScale (void* face, double scale)
{
    faceOf (face).setScaleFactor ((float) scale);
}

void getSize (void* face, uint32_t* width, uint32_t* height)
{
    const auto size = faceOf (face).getSize();
    *width = (uint32_t) size.x;
    *height = (uint32_t) size.y;
}

// Success is judged by whether a window handle exists afterwards.
bool embedIn (void* face, unsigned long parentWindow)
{
    faceOf (face).embedIn (parentWindow);
    return faceOf (face).getWindowHandle() != nullptr;
}

void setVisible (void* face, bool visible)
{
    faceOf (face).setVisible (visible);
}

void setValue (void* face, uint32_t parameterIndex, double value)
{
    // An index past the table is ignored, since it would read beyond the parameters array.
    if (parameterIndex < numParameters)
        faceOf (face).setFromHost (parameters[parameterIndex].key, (float) value);
}

void idle (void* face)
{
    faceOf (face).idle();
}

// Filled by position, so the order must follow the struct's fields; destroy and idle share a
// signature, and swapping them would still compile.
const Kr7FaceLibrary library { faceInterfaceVersion, create, destroy, setScale, getSize, embedIn, setVisible, setValue, idle };
} // namespace
} // namespace kr7clap

// C linkage keeps the name unmangled, so it can be looked up as written. The table returned is
// static, and the caller must not free it.
extern "C" __attribute__ ((visibility ("default"))) const Kr7FaceLibrary* kr7_clap_face()
{
    return &kr7clap::library;
}
