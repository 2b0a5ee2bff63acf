#pragma once

#include <cstdint>

// Between the plug-ins' module and the face's library, which the module loads
// on a GUI's creation: plain C functions and types, so that the module has no
// JUCE at all and the library is found by one symbol, kr7_clap_face. Every
// function is called on the host's main thread.
extern "C"
{
    /** What the face tells the plug-in, each parameter by its index in the
        plug-ins' parameter table.
    */
    struct Kr7FaceClient
    {
        void* context;
        void (*gestureBegan) (void* context, uint32_t parameterIndex);
        void (*valueChanged) (void* context, uint32_t parameterIndex, double value);
        void (*gestureEnded) (void* context, uint32_t parameterIndex);
    };

    /** The face's functions, on the face a create call made. */
    struct Kr7FaceLibrary
    {
        uint32_t interfaceVersion;

        /** A face at the host's scale, not yet embedded; nullptr if JUCE cannot start. */
        void* (*create) (const Kr7FaceClient* client, double scale);
        void (*destroy) (void* face);

        void (*setScale) (void* face, double scale);
        void (*getSize) (void* face, uint32_t* width, uint32_t* height);
        bool (*embedIn) (void* face, unsigned long parentWindow);
        void (*setVisible) (void* face, bool visible);

        /** A value the host has, shown and not told back. */
        void (*setValue) (void* face, uint32_t parameterIndex, double value);

        /** Runs JUCE's pending messages. */
        void (*idle) (void* face);
    };

    /** The one symbol the face's library exports, which the module looks up by name. */
    const Kr7FaceLibrary* kr7_clap_face();
    using Kr7FaceLibraryGetter = decltype (&kr7_clap_face);
}

namespace kr7clap
{
/** Changes with every change of the structs above, which both sides check. */
constexpr uint32_t faceInterfaceVersion = 1;
constexpr auto faceLibrarySymbol = "kr7_clap_face";
} // namespace kr7clap
