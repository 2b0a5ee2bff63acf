#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace kr7host
{
//==============================================================================
/** The options a command takes besides --plugin: those followed by a value
    ("--rate 0.5") and plain switches ("--bypass").
*/
struct CommandOptions
{
    juce::StringArray withValue;
    juce::StringArray switches;
};

/** A command's words after its name, sorted into positional arguments, option
    values and switches.
*/
class ParsedArguments
{
public:
    /** Fails on an option the command does not take or one missing its value. */
    static juce::Result parse (const juce::StringArray& words, const CommandOptions& options, ParsedArguments& result);

    const juce::StringArray& getPositional() const noexcept { return positional; }
    bool has (const juce::String& option) const;
    juce::String valueOf (const juce::String& option, const juce::String& fallback = {}) const;

    /** A path argument, relative to the working directory unless absolute. */
    static juce::File toFile (const juce::String& path);

private:
    juce::StringArray positional;
    std::map<juce::String, juce::String> values;
    juce::StringArray switches;
};

//==============================================================================
/** A value of an option from minimum to maximum, such as --scale 1.5. */
juce::Result parseNumber (const juce::String& option, const juce::String& text, float minimum, float maximum, float& value);

/** A value of an option in 0 to 1, such as --rate 0.35. */
juce::Result parseUnitValue (const juce::String& option, const juce::String& text, float& value);

/** Block sizes from 1 to 65536, one ("512") or a comma-separated list ("512,7,1"). */
juce::Result parseBlockSizes (const juce::String& option, const juce::String& text, std::vector<int>& sizes);

constexpr int maximumBlockSize = 65536;

} // namespace kr7host
