#include "StateFile.h"

#include "audiofiles/WholeFiles.h"
#include "shared/StateText.h"

#include <cstring>
#include <limits>

namespace kr7host
{
namespace
{
/** What JUCE's copyXmlToBinary writes first: "VC2!", then the text's length. */
constexpr juce::uint32 xmlBlockMagic = 0x21324356;
constexpr size_t xmlBlockHeaderSize = 8;

/** JUCE's VST3 wrapper appends its own data to the plug-in's block: eight zero
    bytes, the data, the data's size as a 64-bit number and this name.
*/
constexpr auto wrapperDataName = "JUCEPrivateData";

/** The root element of the plug-in's settings, its parameter tree's type. */
constexpr auto settingsTag = "PARAMS";

/** Whether bytes after the plug-in's block are the wrapper's data, whole. */
bool isWholeWrapperData (const char* data, size_t size)
{
    const auto nameLength = std::strlen (wrapperDataName);
    const auto framing = sizeof (juce::int64) * 2 + nameLength;

    if (size < framing || std::memcmp (data + size - nameLength, wrapperDataName, nameLength) != 0)
        return false;

    const auto declaredSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (data + size - nameLength - sizeof (juce::int64));
    return juce::ByteOrder::littleEndianInt64 (data) == 0 && declaredSize == size - framing;
}

/** Why the bytes are not the pedal's settings; empty when they are. */
juce::String whatIsWrong (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (size == 0)
        return "it is empty";

    if (size < xmlBlockHeaderSize || juce::ByteOrder::littleEndianInt (data) != xmlBlockMagic)
        return "it does not begin as the plug-in's saved settings do";

    const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (data + 4);
    const auto blockSize = xmlBlockHeaderSize + textLength + 1; // and the zero byte after the text

    if (textLength == 0 || textLength > (size_t) std::numeric_limits<int>::max() || blockSize > size || data[blockSize - 1] != 0)
        return "it ends before the settings it announces";

    if (blockSize < size && ! isWholeWrapperData (data + blockSize, size - blockSize))
        return "what follows its settings is cut short or damaged";

    if (! kr7shared::isSafeToParse (data, (int) blockSize))
        return "its settings are not readable XML";

    const auto xml = juce::parseXML (juce::String::fromUTF8 (data + xmlBlockHeaderSize, (int) textLength));

    if (xml == nullptr)
        return "its settings are not readable XML";

    if (xml->getTagName() != settingsTag)
        return "its settings are <" + xml->getTagName() + ">, not the pedal's <" + settingsTag + ">";

    return {};
}
} // namespace

juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& state)
{
    if (const auto read = kr7audiofiles::readBinaryFile (file, state); read.failed())
        return juce::Result::fail ("state: " + read.getErrorMessage());

    if (const auto wrong = whatIsWrong (state); wrong.isNotEmpty())
        return juce::Result::fail (file.getFullPathName() + " is not a KR-7 Rerazu state: " + wrong);

    return juce::Result::ok();
}

} // namespace kr7host
