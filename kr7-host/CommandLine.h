#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace kr7host
{
//==============================================================================
/** One option of a command, as the command's table declares it: the parser,
    the help and the manual all read it from there. Its help is written once,
    for all three: `marks` set a word as typed (bold in the manual), *marks*
    a placeholder (italic).
*/
struct Option
{
    enum class Takes
    {
        nothing, // a switch: "--bypass"
        value, // "--rate 0.5" or "--rate=0.5"
        values // one or more, up to the next option: "--connect-in system:capture_1 system:capture_2"
    };

    const char* word;
    Takes takes;
    const char* valueName; // as the help shows it ("R", "16|24|32"); none for a switch
    const char* help;
    bool orPrevious = false; // one choice with the option before it: "[--block N | --blocks LIST]"

    static constexpr Option flag (const char* word, const char* help) { return { word, Takes::nothing, nullptr, help }; }
    static constexpr Option value (const char* word, const char* valueName, const char* help) { return { word, Takes::value, valueName, help }; }
    static constexpr Option values (const char* word, const char* valueName, const char* help) { return { word, Takes::values, valueName, help }; }

    /** This option, shown as one choice with the option before it. */
    constexpr Option orTheOneBefore() const
    {
        auto choice = *this;
        choice.orPrevious = true;
        return choice;
    }

    /** "--rate R", "--connect-in PORT...", "--bypass". */
    juce::String withValueName() const;
};

/** A command's options in the order its help shows them. */
using OptionTable = std::vector<Option>;

/** Tables one after another, as a command takes the options it shares with others besides its own. */
OptionTable joinTables (std::initializer_list<OptionTable> tables);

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
    values and switches. An option is asked for by its table entry, so that
    its word is written only there.
*/
class ParsedArguments
{
public:
    /** Fails on an option the command does not take or one missing its value.
        A value follows its option as the next word or after "=" in the same
        word ("--rate=0.5"); a list's values after "=" are that one value.
    */
    static juce::Result parse (const juce::StringArray& words, const OptionTable& options, ParsedArguments& result);

    const juce::StringArray& getPositional() const noexcept { return positional; }
    bool has (const Option& option) const;
    juce::String valueOf (const Option& option, const juce::String& fallback = {}) const;

    /** Where an option was last given among the command's words, for options
        whose order counts (a later one wins); -1 when it was not given.
    */
    int positionOf (const Option& option) const;

    /** The values of an option that takes several, in order; given twice, it adds to the list. */
    juce::StringArray valuesOf (const Option& option) const;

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

/** "a", "a and b", "a, b and c" */
juce::String joinWithAnd (const juce::StringArray& items);

} // namespace kr7host
