#pragma once

// What the plug-in's saved-state block holds before JUCE's XML parser may read
// it. The plug-in checks every block a host hands it; kr7-host checks a state
// file the same way before it tells the user whether the file is one.

#include <juce_core/juce_core.h>

namespace kr7shared
{
/** Our state is two levels deep. JUCE's XML parser recurses once per level, so a
    damaged block with thousands of nested elements would overflow the stack of
    whichever host thread restores it; such a block is no state of ours anyway.
*/
inline constexpr int maximumStateNesting = 32;

/** Looks through XML text for the shapes that JUCE's parser cannot survive:
    nesting deeper than any state of ours, and a processing instruction ("<?")
    inside an element, where the parser keeps stepping back over it for ever.
*/
inline bool hasShapeTheParserCannotSurvive (const char* text, int length)
{
    int depth = 0;
    bool insideAnElement = false;

    for (int i = 0; i + 1 < length; ++i)
    {
        if (text[i] != '<' && text[i] != '/')
            continue;

        const auto next = text[i + 1];

        if ((text[i] == '/' && next == '>') || (text[i] == '<' && next == '/'))
        {
            --depth;
        }
        else if (text[i] == '<' && next == '?')
        {
            if (insideAnElement)
                return true;
        }
        else if (text[i] == '<' && next != '!')
        {
            insideAnElement = true;

            if (++depth > maximumStateNesting)
                return true;
        }
    }

    return false;
}

/** Checks the XML text of a saved-state block, as getXmlFromBinary will read it,
    for what would make JUCE's parser misbehave: broken UTF-8 (a truncated
    multi-byte character makes it read past the end of the text), runaway
    nesting and misplaced processing instructions.
*/
inline bool isSafeToParse (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // too short to hold any XML: getXmlFromBinary gives none

    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4));

    return length <= 0
           || (juce::CharPointer_UTF8::isValidString (text, length) && ! hasShapeTheParserCannotSurvive (text, length));
}

} // namespace kr7shared
