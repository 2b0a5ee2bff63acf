/*
 * Turns a command's words into positional arguments and options, then option texts into checked
 * numbers. parse() comes first and sorts the words by an option table: positional ones in order,
 * the rest keyed by the option's word. has(), the lookups and checkFiles() then read what it
 * stored. Values stay text until one of the number parsers converts them. Bad input comes back as
 * a failed result with a message, or as false from parseWholeNumber().
 */
#include "CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace kr7host
{
juce::String joinWithAnd (const juce::StringArray& items)
{
    // Without this, a single "OUT" would come out as " and OUT".
    if (items.size() <= 1)
        return items.joinIntoString ({});

    juce::StringArray allButLast (items);
    allButLast.removeRange (items.size() - 1, 1);
    return allButLast.joinIntoString (", ") + " and " + items[items.size() - 1];
}

//==============================================================================
juce::String Option::withValueName() const
{
    if (takes == Takes::nothing)
        return word;

    return juce::String (word) + " " + valueName + (takes == Takes::values ? "..." : "");
}

// Keeps the tables' order and any duplicates; parse() takes the first match, so an earlier table
// wins.
OptionTable joinTables (std::initializer_list<OptionTable> tables)
{
    OptionTable joined;

    for (const auto& table : tables)
        joined.insert (joined.end(), table.begin(), table.end());

    return joined;
}

//==============================================================================
juce::Result ParsedArguments::parse (const juce::StringArray& words, const OptionTable& options, ParsedArguments& result)
{
    for (int i = 0; i < words.size(); ++i)
    {
        // Only two dashes make an option, so "-" or "-1" is positional.
        if (! words[i].startsWith ("--"))
        {
            result.positional.add (words[i]);
            continue;
        }

        // "--rate=0.5" is "--rate 0.5"
        const auto equals = words[i].indexOfChar ('=');
        // Splits at the first "=", so "--plugin=a=b" has the value "a=b". "--plugin=" attaches an
        // empty value, which still counts as given.
        const auto word = equals < 0 ? words[i] : words[i].substring (0, equals);
        const auto attached = equals < 0 ? std::optional<juce::String>() : words[i].substring (equals + 1);

        // Recorded before i moves on to the values, so it is the option's own index; a repeated
        // option keeps its last one.
        result.positions[word] = i;

        const auto option = std::find_if (options.begin(), options.end(), [&] (const Option& o) { return word == o.word; });

        if (option == options.end())
            return juce::Result::fail ("unknown option " + word);

        if (option->takes == Option::Takes::nothing)
        {
            if (attached.has_value())
                return juce::Result::fail (word + " takes no value");

            result.switches.addIfNotAlreadyThere (word);
        }
        else if (option->takes == Option::Takes::values)
        {
            // A repeated option adds to its list, so the size before tells whether this occurrence
            // brought a value of its own.
            auto& list = result.lists[word];
            const auto before = list.size();

            // An attached value is the only one taken: a plain word after it is positional.
            // Otherwise words are taken up to the next "--", whereas a single-value option below
            // takes the next word whatever it starts with, and its last occurrence wins.
            if (attached.has_value())
                list.add (*attached);
            else
                while (i + 1 < words.size() && ! words[i + 1].startsWith ("--"))
                    list.add (words[++i]);

            if (list.size() == before)
                return juce::Result::fail (word + " needs at least one value");
        }
        else if (attached.has_value())
            result.values[word] = *attached;
        else if (i + 1 >= words.size())
            return juce::Result::fail (word + " needs a value");
        else
            result.values[word] = words[++i];
    }

    return juce::Result::ok();
}

bool ParsedArguments::has (const Option& option) const
{
    const juce::String word (option.word);
    return switches.contains (word) || values.count (word) != 0 || lists.count (word) != 0;
}

juce::String ParsedArguments::valueOf (const Option& option, const juce::String& fallback) const
{
    const auto found = values.find (option.word);
    return found != values.end() ? found->second : fallback;
}

// The index among the words given to parse(), or -1 if the option was not given.
int ParsedArguments::positionOf (const Option& option) const
{
    const auto found = positions.find (option.word);
    return found != positions.end() ? found->second : -1;
}

juce::StringArray ParsedArguments::valuesOf (const Option& option) const
{
    const auto found = lists.find (option.word);
    return found != lists.end() ? found->second : juce::StringArray();
}

juce::Result ParsedArguments::checkFiles (const FilesTaken& taken) const
{
    const auto given = positional.size();

    if (given < taken.numberRequired)
    {
        juce::StringArray missing (taken.names);
        // The optional names go first, while numberRequired still indexes the full list; then
        // those already given go from the front. With IN and OUT required and one file given, OUT
        // is left.
        missing.removeRange (taken.numberRequired, missing.size());
        missing.removeRange (0, given);

        return juce::Result::fail (taken.command + " needs " + joinWithAnd (missing)
                                   + (given > 0 ? " after " + positional[given - 1].quoted() : juce::String()) + ": " + taken.usage);
    }

    if (given > taken.names.size())
    {
        juce::StringArray extra;

        for (auto i = taken.names.size(); i < given; ++i)
            extra.add (positional[i].quoted());

        return juce::Result::fail (taken.command + " takes " + (taken.numberRequired < taken.names.size() ? "at most " : "") + joinWithAnd (taken.names)
                                   + "; " + joinWithAnd (extra) + (extra.size() == 1 ? " is one too many: " : " are too many: ") + taken.usage);
    }

    return juce::Result::ok();
}

juce::File ParsedArguments::toFile (const juce::String& path)
{
    // A relative path is taken from the working directory; an absolute one stays as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

//==============================================================================
juce::Result parseNumber (const juce::String& option, const juce::String& text, float minimum, float maximum, float& value)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    const auto parsed = std::strtod (utf8.c_str(), &end);

    // The whole text must be used up, so "0.5x" fails, and "1e999" fails by errno. The finite
    // check is needed for "nan", which would pass both range comparisons below.
    const auto isNumber = ! utf8.empty() && end == utf8.c_str() + utf8.size() && errno == 0 && std::isfinite (parsed);

    if (! isNumber || parsed < minimum || parsed > maximum)
        return juce::Result::fail (option + " takes a number from " + juce::String (minimum) + " to " + juce::String (maximum)
                                   + ", not \"" + text + "\"");

    value = (float) parsed;
    return juce::Result::ok();
}

bool parseWholeNumber (const juce::String& text, int minimum, int maximum, int& value)
{
    const auto trimmed = text.trim();

    // Digits only, and few enough that the value cannot overflow.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
        return false;

    const auto parsed = trimmed.getIntValue();

    // A refusal leaves value untouched. A minus sign has already failed the digits test, so
    // negative numbers never get here.
    if (parsed < minimum || parsed > maximum)
        return false;

    value = parsed;
    return true;
}

juce::Result parseUnitValue (const juce::String& option, const juce::String& text, float& value)
{
    return parseNumber (option, text, 0.0f, 1.0f, value);
}

juce::Result parseBlockSizes (const juce::String& option, const juce::String& text, std::vector<int>& sizes)
{
    // Sizes are added as they are checked: after "64,0" fails, the vector still holds 64.
    sizes.clear();

    for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
    {
        const auto trimmed = item.trim();
        // Converted before it is checked, which does no harm: the result is used only if the text
        // is one to six digits. An empty item, as in "64,,128", is refused.
        const auto size = trimmed.getLargeIntValue();

        if (! trimmed.containsOnly ("0123456789") || trimmed.isEmpty() || trimmed.length() > 6
            || size < 1 || size > maximumBlockSize)
        {
            return juce::Result::fail (option + " takes block sizes from 1 to " + juce::String (maximumBlockSize)
                                       + ", not \"" + item + "\"");
        }

        sizes.push_back ((int) size);
    }

    // An empty text gives no items, so the loop above has nothing to refuse.
    if (sizes.empty())
        return juce::Result::fail (option + " needs at least one block size");

    return juce::Result::ok();
}

} // namespace kr7host
