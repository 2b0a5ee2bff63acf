#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace kr7host
{
//==============================================================================
/** The options a command takes besides --plugin: those followed by a value
    ("--rate 0.5"), plain switches ("--bypass"), and those followed by one or
    more values up to the next option ("--connect-in system:capture_1 system:capture_2").
*/
struct CommandOptions
{
    juce::StringArray withValue;
    juce::StringArray switches;
    juce::StringArray withValues {};

    /** These options and another set's, as a command takes the options it shares with others besides its own. */
    CommandOptions with (const CommandOptions& more) const;
};

/** The positional arguments a command takes, in order, as its messages name
    them ("an input file"); the first numberRequired must be given.
*/
struct FilesTaken
{
    juce::String command;
    juce::StringArray names;
    int numberRequired;
    juce::String usage; // "render IN OUT [options]"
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

    /** Where an option was last given among the command's words, for options
        whose order counts (a later one wins); -1 when it was not given.
    */
    int positionOf (const juce::String& option) const;

    /** The values of an option that takes several, in order; given twice, it adds to the list. */
    juce::StringArray valuesOf (const juce::String& option) const;

    /** A path argument, relative to the working directory unless absolute. */
    static juce::File toFile (const juce::String& path);

    /** Fails naming what is missing, or each word beyond what the command
        takes, when the positional arguments do not fit what it takes.
    */
    juce::Result checkFiles (const FilesTaken& taken) const;

private:
    juce::StringArray positional;
    std::map<juce::String, juce::String> values;
    std::map<juce::String, juce::StringArray> lists;
    juce::StringArray switches;
    std::map<juce::String, int> positions;
};

//==============================================================================
/** A value of an option from minimum to maximum, such as --scale 1.5. */
juce::Result parseNumber (const juce::String& option, const juce::String& text, float minimum, float maximum, float& value);

/** A whole number from minimum to maximum in decimal digits, such as the 16 of --midi-channel 16. */
bool parseWholeNumber (const juce::String& text, int minimum, int maximum, int& value);

/** A value of an option in 0 to 1, such as --rate 0.35. */
juce::Result parseUnitValue (const juce::String& option, const juce::String& text, float& value);

/** Block sizes from 1 to 65536, one ("512") or a comma-separated list ("512,7,1"). */
juce::Result parseBlockSizes (const juce::String& option, const juce::String& text, std::vector<int>& sizes);

constexpr int maximumBlockSize = 65536;

} // namespace kr7host
