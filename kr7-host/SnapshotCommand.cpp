// kr7-host snapshot: opens the plug-in's editor in a window as a DAW does and
// writes what the window shows as a PNG, at the scale a scaled desktop asks for.

#include "Command.h"
#include "Display.h"
#include "PedalStart.h"
#include "SharedOptions.h"
#include "StopSignals.h"
#include "audiofiles/OutputFile.h"
#include "audiofiles/WholeFiles.h"
#include "hosting/EditorWindow.h"

namespace kr7host
{
namespace
{
/** The one kind of picture snapshot writes, by its name's extension in any case. */
constexpr auto pictureExtension = ".png";

constexpr Option scaleOption = Option::value ("--scale", "S", "Opens the window at scale *S*, from 1 to 3 (default 1), as a desktop scaled for a high-resolution screen does.");

juce::Result writePng (const juce::Image& picture, const juce::File& file, kr7audiofiles::UnfinishedFiles* unfinishedFiles)
{
    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (picture, png))
        return juce::Result::fail ("cannot encode the picture as a PNG");

    return kr7audiofiles::writeBinaryFile (file, png.getMemoryBlock(), unfinishedFiles);
}

/** Fails naming both sizes when the window is larger than the display: it would
    never show whole, and so never settle.
*/
juce::Result checkWindowFits (const kr7hosting::EditorWindow& window, float scale)
{
    const auto editor = window.getEditorArea();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    if (display == nullptr || display->totalArea.contains (editor.withPosition (display->totalArea.getPosition())))
        return juce::Result::ok();

    const auto screen = display->totalArea;
    return juce::Result::fail ("the editor's window at scale " + juce::String (scale) + " is " + juce::String (editor.getWidth()) + " by "
                               + juce::String (editor.getHeight()) + " pixels, larger than the display's " + juce::String (screen.getWidth())
                               + " by " + juce::String (screen.getHeight()) + "; give a smaller " + scaleOption.word);
}

juce::Result runSnapshot (const ParsedArguments& arguments)
{
    if (const auto checked = arguments.checkFiles ({ "snapshot", { "an output file" }, 1, "snapshot OUT.png [options]" }); checked.failed())
        return checked;

    const auto output = ParsedArguments::toFile (arguments.getPositional()[0]);

    if (! output.hasFileExtension (pictureExtension))
        return juce::Result::fail ("cannot write " + output.getFullPathName() + ": snapshot writes " + pictureExtension + " files");

    SharedRequest shared;

    if (const auto parsed = parseSharedOptions (arguments, shared); parsed.failed())
        return parsed;

    auto scale = 1.0f;

    if (arguments.has (scaleOption))
        if (const auto parsed = parseNumber (scaleOption.word, arguments.valueOf (scaleOption), 1.0f, 3.0f, scale); parsed.failed())
            return parsed;

    if (const auto writable = checkOutputs ({ output }); writable.failed())
        return writable;

    PedalStart pedalStart (shared);

    if (const auto read = pedalStart.readState(); read.failed())
        return read;

    if (const auto display = kr7hosting::EditorWindow::checkDisplay(); display.failed())
        return juce::Result::fail ("snapshot opens a window and needs an X display (" + display.getErrorMessage() + "); without one, run it under xvfb-run");

    // Before the plug-in starts any thread, so that they hold the signals back too.
    StopSignals stopSignals ("snapshot", filesReplacedOf ({ output }));

    // Set as a host sets them before it opens the editor: the saved settings,
    // then those the command line gives.
    std::unique_ptr<kr7hosting::HostedPlugin> plugin;

    if (const auto loaded = pedalStart.load (arguments, plugin, PedalStart::Settings::now); loaded.failed())
        return loaded;

    // Both JUCEs in the process, kr7-host's and the plug-in's, have connected to the display by now.
    const DisplayLoss displayLoss ("snapshot", stopSignals.getUnfinishedFiles());

    std::unique_ptr<kr7hosting::EditorWindow> window;

    if (const auto opened = kr7hosting::EditorWindow::open (*plugin, window, scale); opened.failed())
        return opened;

    if (const auto fits = checkWindowFits (*window, scale); fits.failed())
        return fits;

    if (! window->waitUntilPainted())
        return juce::Result::fail ("the editor's window showed no settled picture within 10 seconds");

    const auto picture = window->grabEditor();
    window.reset(); // the editor closes before the plug-in goes

    if (const auto written = writePng (picture, output, stopSignals.getUnfinishedFiles()); written.failed())
        return written;

    printLine ("Wrote " + output.getFullPathName() + ": the editor as its window shows it, " + juce::String (picture.getWidth())
               + " by " + juce::String (picture.getHeight()) + " pixels");
    return juce::Result::ok();
}
} // namespace

Command makeSnapshotCommand()
{
    return { "snapshot",
             "OUT.png",
             "opens the editor in a window on the X display, as a DAW does, at scale S from 1 to 3 (default 1), "
             "with the settings of a saved state (--state) if given, and writes what the window shows as a PNG",
             joinTables ({ settingOptions(), stateOptions (StateOptions::load), { scaleOption } }),
             runSnapshot,
             [] (const ParsedArguments&) { return true; } };
}

} // namespace kr7host
