#pragma once

// Everything that differs between the JUCE releases this code builds with,
// 7.0.5 (Debian 12) and 8.0.6 (Debian 13), is met here, so that the rest of the
// code reads the same on both.

#include <juce_graphics/juce_graphics.h>

namespace kr7shared
{
//==============================================================================
/** The default typeface at a height, with Font's style flags.

    JUCE 8 builds fonts from FontOptions. Its lettering is laid out with the
    legacy metrics, as 7.0.5's Font (height, styleFlags) lays it out, so that
    the face keeps the size and place of every letter across the two releases.
*/
inline juce::Font makeFont (float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::FontOptions (height, styleFlags).withMetricsKind (juce::TypefaceMetricsKind::legacy);
#else
    return juce::Font (height, styleFlags);
#endif
}

/** The font a new Graphics context starts with: the default typeface, plain, at
    Font's default height.
*/
inline juce::Font makeDefaultFont()
{
    return makeFont (14.0f, juce::Font::plain);
}
} // namespace kr7shared

namespace juce
{
//==============================================================================
// One step of JUCE's own message loop (juce_events, Linux): what
// MessageManager::runDispatchLoopUntil runs. That one is built only with modal
// loops, which a plug-in's JUCE build leaves off, and the step itself has no
// public declaration: it is declared here as each release defines it.
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace detail
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce

namespace kr7shared
{
/** Dispatches the next message on this thread's queue; false if there was none
    and returnIfNoPendingMessages is set.
*/
inline bool dispatchNextMessage (bool returnIfNoPendingMessages)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
#else
    return juce::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
#endif
}
} // namespace kr7shared

//==============================================================================
// JUCE's Linux event loop waits on its file descriptors (the X connection's
// among them) with poll, and X events that Xlib has already read into its
// queue wake no poll: a loop driven from outside, as an LV2 host's idle calls
// drive a plug-in's UI, must call the callbacks itself. The internal header
// that declares them is named after the platform first in 8.
#if __has_include(<juce_events/native/juce_EventLoopInternal_linux.h>)
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#else
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace kr7shared
{
/** Runs the callbacks of every descriptor JUCE's event loop watches, whether
    poll would wake for it or not: each takes only what is waiting.
*/
inline void serviceEventLoopDescriptors()
{
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}
} // namespace kr7shared
