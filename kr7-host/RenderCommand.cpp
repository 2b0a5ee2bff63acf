// kr7-host render: processes an audio file through the plug-in, block by block,
// with the parameters set the way a host sets them.

#include "Command.h"
#include "PedalStart.h"
#include "ProgressBar.h"
#include "SharedOptions.h"
#include "StopSignals.h"
#include "audiofiles/AudioFileInput.h"
#include "audiofiles/AudioFileOutput.h"
#include "audiofiles/DecoderNotes.h"
#include "audiofiles/OutputFile.h"
#include "audiofiles/ThreadedStreams.h"
#include "audiofiles/WholeFiles.h"

#include <memory>

namespace kr7host
{
namespace
{
/** Below this a render is over before a bar would be read. */
constexpr double secondsWorthABar = 5.0;

//==============================================================================
// render's own options, in the order its help shows them.
constexpr Option hostBypassOption = Option::flag ("--host-bypass", "Bypasses the plug-in through the host bypass parameter of the VST3 layer (the second \"Bypass\" a host sees), as a DAW's "
                                                                   "bypass button does.");
constexpr Option blockOption = Option::value ("--block", "N", "Processes in blocks of *N* frames, from 1 to 65536 (default 512).");
constexpr Option blocksOption = Option::value ("--blocks", "LIST",
                                               "Processes in blocks of the sizes in the comma-separated *LIST*, in turn and over again, as a host with changing block "
                                               "sizes does, for example `512,7,1,4096` (not with `--block`).")
                                    .orTheOneBefore();
constexpr Option bitsOption = Option::value ("--bits", "16|24|32", "The output's samples: 16- or 24-bit integers, or (WAV, W64 and CAF only) 32-bit floats.");
constexpr Option noDitherOption = Option::flag ("--no-dither",
                                                "Rounds to 16 or 24 bits without the TPDF dither that is otherwise added; with 32-bit float output, which is never "
                                                "dithered, it is refused.");
constexpr Option typeOption = Option::value ("--type", "wav|flac|aiff|w64|caf|opus", "Writes this format whatever *OUT*'s name says; for standard output the default is WAV.");

/** What the command line asks of one render, checked before any work starts. */
struct RenderRequest
{
    kr7audiofiles::AudioPath input, output; // none: "-", standard input or output
    kr7audiofiles::AudioEncoding encoding;
    SharedRequest shared;
    std::vector<int> blockSizes { 512 };
    bool hostBypass = false;
};

juce::Result parseRequest (const ParsedArguments& arguments, RenderRequest& request)
{
    if (const auto checked = arguments.checkFiles ({ "render", { "an input file", "an output file" }, 2, "render IN OUT [options]" }); checked.failed())
        return checked;

    const auto& files = arguments.getPositional();

    const auto toAudioPath = [] (const juce::String& word) { return word == "-" ? kr7audiofiles::AudioPath() : ParsedArguments::toFile (word); };
    request.input = toAudioPath (files[0]);
    request.output = toAudioPath (files[1]);

    if (const auto parsed = parseSharedOptions (arguments, request.shared); parsed.failed())
        return parsed;

    request.hostBypass = arguments.has (hostBypassOption);

    if (arguments.has (blockOption) && arguments.has (blocksOption))
        return juce::Result::fail (juce::String ("give ") + blockOption.word + " or " + blocksOption.word + ", not both");

    for (const auto& option : { blockOption, blocksOption })
        if (arguments.has (option))
            if (const auto parsed = parseBlockSizes (option.word, arguments.valueOf (option), request.blockSizes); parsed.failed())
                return parsed;

    if (arguments.has (blockOption) && request.blockSizes.size() > 1)
        return juce::Result::fail (juce::String (blockOption.word) + " takes one size; " + blocksOption.word + " takes a list");

    return juce::Result::ok();
}

/** The output's file type: --type's, else what its name says ("-", a device or a pipe: WAV); and
    its samples: --bits, else the type's own, dithered unless --no-dither.
*/
juce::Result chooseEncoding (const ParsedArguments& arguments, const RenderRequest& request, kr7audiofiles::AudioEncoding& encoding)
{
    std::optional<kr7audiofiles::AudioEncoding::FileType> fileType;

    if (arguments.has (typeOption))
    {
        fileType = kr7audiofiles::fileTypeForWord (arguments.valueOf (typeOption));

        if (! fileType.has_value())
            return juce::Result::fail (juce::String (typeOption.word) + " takes wav, flac, aiff, w64, caf or opus, not \"" + arguments.valueOf (typeOption) + "\"");
    }
    else if (request.output.has_value())
    {
        fileType = kr7audiofiles::fileTypeForName (request.output->getFileName());

        // A device or a pipe (/dev/null, a fifo) takes a WAV, as standard output does, unless named for another format.
        if (! fileType.has_value() && kr7audiofiles::isWrittenStraightThrough (*request.output))
            fileType = kr7audiofiles::AudioEncoding::FileType::wav;

        if (! fileType.has_value())
            return juce::Result::fail ("cannot write " + request.output->getFullPathName() + ": kr7-host writes .wav, .flac, .aif/.aiff, .w64, .caf and .opus files");
    }

    encoding.fileType = fileType.value_or (kr7audiofiles::AudioEncoding::FileType::wav);
    encoding.bitsPerSample = kr7audiofiles::defaultBitsPerSample (encoding.fileType);
    encoding.dither = ! arguments.has (noDitherOption);

    if (arguments.has (bitsOption))
    {
        const auto bits = arguments.valueOf (bitsOption);

        if (bits != "16" && bits != "24" && bits != "32")
            return juce::Result::fail (juce::String (bitsOption.word) + " takes 16, 24 or 32, not \"" + bits + "\"");

        encoding.bitsPerSample = bits.getIntValue();
    }

    if (encoding.isLossy() && arguments.has (bitsOption))
        return juce::Result::fail (juce::String (bitsOption.word) + " is for WAV, FLAC, AIFF, W64 and CAF; Ogg Opus is lossy, encoded from the floats");

    if (encoding.isFloat() && ! encoding.typeHoldsFloats())
        return juce::Result::fail (juce::String (bitsOption.word) + " 32 writes a 32-bit float WAV, W64 or CAF; " + encoding.getFileTypeName() + " takes "
                                   + bitsOption.word + " 16 or 24");

    // Floats are written as they are: there is no dither to leave out.
    if (encoding.isFloat() && arguments.has (noDitherOption))
        return juce::Result::fail (juce::String (noDitherOption.word) + " is for 16- and 24-bit output; a 32-bit float WAV is never dithered");

    return juce::Result::ok();
}

/** A file's full path, or what "-" stands for. */
juce::String nameOf (const kr7audiofiles::AudioPath& path, const char* standardStream)
{
    return path.has_value() ? path->getFullPathName() : juce::String (standardStream);
}

/** What the closing line adds when samples went beyond what the file holds. */
juce::String describeClipping (juce::int64 samplesClipped)
{
    if (samplesClipped == 0)
        return {};

    return ", " + describeCount (samplesClipped, "sample") + " clipped";
}

/** The host's bypass, when asked for, among the changes at the first block. */
juce::Result addHostBypass (kr7hosting::HostedPlugin& plugin, std::vector<kr7hosting::ParameterChange>& changes)
{
    auto* bypass = plugin.getHostBypass();

    if (bypass == nullptr)
        return juce::Result::fail ("the plug-in offers no host bypass");

    changes.push_back ({ 0, bypass, 1.0f });
    return juce::Result::ok();
}

/** Renders with the input read ahead and the output written behind, each on
    a thread of its own: decoding and writing, which cost about as much as the
    chorus, run on the other core while the plug-in processes.
*/
juce::Result renderInParallel (kr7hosting::HostedPlugin& plugin, kr7audiofiles::AudioInput& input, const juce::String& inputName, kr7audiofiles::AudioOutput& output,
                               const kr7hosting::RenderOptions& options)
{
    kr7audiofiles::ReadAheadInput readAhead (input);
    kr7audiofiles::WriteBehindOutput writeBehind (output, input.getNumChannels());

    const auto rendered = kr7hosting::render (plugin, readAhead, writeBehind, options);
    const auto written = writeBehind.finish();

    // A failed write stops the render; like a damaged input, it names its file and what went wrong.
    if (written.failed())
        return written;

    if (rendered.failed() && readAhead.getStatus().wasOk())
        return juce::Result::fail ("cannot render " + inputName + ": " + rendered.getErrorMessage());

    return rendered;
}

juce::Result runRender (const ParsedArguments& arguments)
{
    RenderRequest request;

    if (auto parsed = parseRequest (arguments, request); parsed.failed())
        return parsed;

    const std::initializer_list<std::optional<juce::File>> outputs { request.output, request.shared.stateToSave };

    // Before the read-ahead and write-behind threads start, so that they hold the signals back too.
    StopSignals stopSignals ("render", filesReplacedOf (outputs));

    // Refuse an unwritable destination before the work, not after it.
    if (const auto writable = checkOutputs (outputs); writable.failed())
        return writable;

    // Then the format its name asks for, still before any work.
    if (const auto chosen = chooseEncoding (arguments, request, request.encoding); chosen.failed())
        return chosen;

    PedalStart pedalStart (request.shared);

    if (const auto read = pedalStart.readState(); read.failed())
        return read;

    // Outlives the input and the threads that read it.
    const kr7audiofiles::DecoderNotesSilenced decoderNotesSilenced;
    auto input = std::make_unique<kr7audiofiles::AudioFileInput>();

    if (const auto opened = input->open (request.input); opened.failed())
        return opened;

    const auto numChannels = input->getNumChannels();
    const auto sampleRate = input->getSampleRate();

    std::unique_ptr<kr7hosting::HostedPlugin> plugin;

    if (const auto loaded = pedalStart.load (arguments, plugin, PedalStart::Settings::atFirstBlock); loaded.failed())
        return loaded;

    kr7hosting::RenderOptions options { kr7hosting::BlockPattern (request.blockSizes), pedalStart.getFirstChanges(), {} };

    if (request.hostBypass)
        if (const auto added = addHostBypass (*plugin, options.changes); added.failed())
            return added;

    kr7audiofiles::AudioFileOutput output;

    if (const auto opened = output.open (request.output, numChannels, sampleRate, input->getLengthInFrames(),
                                         request.encoding, stopSignals.getUnfinishedFiles());
        opened.failed())
        return opened;

    {
        ProgressBar progress ((double) input->getLengthInFrames() > secondsWorthABar * sampleRate);
        options.onProgress = [&progress] (double done) { progress.update (done); };

        if (const auto rendered = renderInParallel (*plugin, *input, nameOf (request.input, "standard input"), output, options);
            rendered.failed())
            return rendered;
    }

    // Closed before the render is put in its place, which may be the input's
    // own: Windows renames nothing over a file that is open.
    input.reset();

    if (const auto committed = output.commit(); committed.failed())
        return committed;

    if (request.shared.stateToSave.has_value())
        if (const auto written = kr7audiofiles::writeBinaryFile (*request.shared.stateToSave, plugin->saveState(), stopSignals.getUnfinishedFiles());
            written.failed())
            return written;

    // With the audio on standard output, what is said goes to standard error.
    const auto report = request.output.has_value() ? printLine : printMessage;
    report ("Wrote " + nameOf (request.output, "standard output") + ": "
            + juce::String ((double) output.getFramesWritten() / sampleRate, 2) + " s, "
            + (numChannels == 1 ? "mono" : "stereo") + ", " + juce::String (sampleRate, 0) + " Hz, "
            + request.encoding.describe() + describeClipping (output.getSamplesClipped()));
    return juce::Result::ok();
}
} // namespace

Command makeRenderCommand()
{
    const OptionTable ownOptions { hostBypassOption, blockOption, blocksOption, bitsOption, noDitherOption, typeOption };

    return { "render",
             "IN OUT",
             "processes a mono or stereo " + kr7audiofiles::describeFormatsRead()
                 + " file at the same rate into the format OUT's name says: .wav, .w64 or .caf 32-bit float, .flac or .aif/.aiff 24-bit, "
                   ".opus Ogg Opus; --bits 16 or 24 writes integers, with TPDF dither unless --no-dither; --type overrides the name; "
                   "\"-\" as IN reads a WAV from standard input, as OUT writes a WAV (or --type's format) to standard output",
             joinTables ({ settingOptions(), ownOptions, stateOptions (StateOptions::loadAndSave) }),
             runRender };
}

} // namespace kr7host
