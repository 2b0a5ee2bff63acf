// The plug-in and kr7-host as users get them: installed by cmake --install into a
// prefix, and packed by cpack as the Debian package.

#include "CommandLineFixture.h"
#include "shared/Presets.h"

using namespace kr7test;

namespace
{
const auto bundleName = juce::File (KR7_VST3_BUNDLE).getFileName();
const auto lv2BundleName = juce::File (KR7_LV2_BUNDLE).getFileName();
const juce::StringArray lv2BundleFiles { "kr7-rerazu-ui.so", "kr7-rerazu.so", "kr7-rerazu.ttl", "manifest.ttl", "presets.ttl" };
const auto clapName = juce::File (KR7_CLAP_BINARY).getFileName();
const auto clapFaceName = juce::File (KR7_CLAP_FACE_LIBRARY).getFileName();

/** Where Linux hosts look for the plug-in's presets, under the prefix's share/vst3/presets. */
const juce::String vst3PresetFolder ("Morvane Rededa/KR-7 Rerazu");

/** The VST3 preset files, one per preset, named as hosts list them, in the order of their names. */
juce::StringArray vst3PresetFiles()
{
    juce::StringArray names;

    for (const auto& preset : kr7shared::presets::all)
        names.add (juce::String (preset.name) + ".vstpreset");

    names.sort (false);
    return names;
}

/** Whether this machine runs this release of Debian ("12"), as /etc/os-release says. */
bool runsDebianRelease (const juce::String& release)
{
    const auto osRelease = "\n" + juce::File ("/etc/os-release").loadFileAsString();
    return osRelease.contains ("\nID=debian\n") && osRelease.contains ("\nVERSION_ID=\"" + release + "\"\n");
}

/** The fenced block on the line after a marker in a page of the docs, as the page shows it. */
juce::String fencedAfter (const juce::File& page, const juce::String& marker)
{
    const auto text = page.loadFileAsString();
    EXPECT_TRUE (text.contains (marker + "\n```\n")) << page.getFullPathName() << " has no block after " << marker;
    return text.fromFirstOccurrenceOf (marker + "\n```\n", false, false).upToFirstOccurrenceOf ("```\n", false, false);
}

/** The installed kr7-host run by its name, as users run it. HOME is a folder of
    the test's own, so that nothing in the user's ~/.vst3 plays a part; PATH
    holds a link to the prefix's bin after the bin itself, as it holds /bin, a
    link to /usr/bin, after /usr/bin on Debian.
*/
ProgramRun runInstalledHost (const juce::File& prefix, const juce::File& home, const juce::StringArray& arguments)
{
    const auto bin = prefix.getChildFile ("bin");
    const auto linkedBin = home.getChildFile ("linked-bin");

    if (! linkedBin.exists())
    {
        EXPECT_TRUE (bin.createSymbolicLink (linkedBin, false));
    }

    juce::StringArray command { "env", "HOME=" + home.getFullPathName(),
                                "PATH=" + bin.getFullPathName() + ":" + linkedBin.getFullPathName() };
    command.addArray (builtProgramOnPath ("kr7-host"));
    command.addArray (arguments);
    return runProgram (command);
}

juce::String runDpkgDeb (const juce::String& option, const juce::File& package)
{
    const auto run = runProgram ({ "dpkg-deb", option, package.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    return run.output;
}
} // namespace

//==============================================================================
TEST (Install, IntoAPrefixGivesAKr7HostThatLoadsTheBundleInstalledBesideIt)
{
    const TemporaryFolder prefix, home;

    const auto install = runProgram ({ KR7_CMAKE_COMMAND, "--install", KR7_BUILD_FOLDER, "--prefix", prefix.folder.getFullPathName() });
    ASSERT_EQ (install.exitCode, 0) << install.output;

    const auto bundle = prefix / ("lib/vst3/" + bundleName);
    ASSERT_TRUE ((prefix / "bin/kr7-host").existsAsFile());
    EXPECT_TRUE (bundle.getChildFile ("Contents/" KR7_VST3_BINARY_FOLDER).getChildFile (juce::File (KR7_VST3_BUNDLE).getFileNameWithoutExtension() + ".so").existsAsFile());

    // The LV2 bundle where LV2 hosts look in the prefix, whole, and found there
    const auto lv2Bundle = prefix / ("lib/lv2/" + lv2BundleName);

    for (const auto& name : lv2BundleFiles)
        EXPECT_TRUE (lv2Bundle.getChildFile (name).existsAsFile()) << name;

    const auto listed = runProgram ({ "env", "LV2_PATH=" + (prefix / "lib/lv2").getFullPathName(), "lv2ls" });
    EXPECT_EQ (listed.output, "urn:morvane-rededa:kr7-rerazu:mono\nurn:morvane-rededa:kr7-rerazu:stereo\n");

    // The CLAP module where CLAP hosts look in the prefix, the same bytes as
    // built, and the face's library beside it, where the module looks
    for (const auto& [name, built] : { std::pair { clapName, KR7_CLAP_BINARY }, std::pair { clapFaceName, KR7_CLAP_FACE_LIBRARY } })
    {
        const auto installed = prefix / ("lib/clap/kr7-rerazu/" + name);
        ASSERT_TRUE (installed.existsAsFile()) << name;
        EXPECT_TRUE (installed.hasIdenticalContentTo (juce::File (built))) << name;
    }

    // The VST3 preset files where Linux hosts look in the prefix, the same bytes as built
    for (const auto& name : vst3PresetFiles())
    {
        const auto installed = prefix / ("share/vst3/presets/" + vst3PresetFolder + "/" + name);
        ASSERT_TRUE (installed.existsAsFile()) << name;
        EXPECT_TRUE (installed.hasIdenticalContentTo (juce::File (KR7_VST3_PRESETS).getChildFile (name))) << name;
    }

    // Without --plugin: the bundle in its own prefix, then where Linux hosts look
    const auto help = runInstalledHost (prefix.folder, home.folder, { "--help" });
    EXPECT_TRUE (help.output.contains ("  " + bundle.getFullPathName() + "\n"
                                       + "  " + (home / ".vst3").getChildFile (bundleName).getFullPathName() + "\n"
                                       + "  /usr/lib/vst3/" + bundleName + "\n"
                                       + "  /usr/local/lib/vst3/" + bundleName + "\n"))
        << help.output;

    const auto info = runInstalledHost (prefix.folder, home.folder, { "info", "--json" });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    EXPECT_EQ (juce::JSON::parse (info.output)["bundle"].toString(), bundle.getFullPathName());
    EXPECT_EQ (juce::JSON::parse (info.output)["name"].toString(), "KR-7 Rerazu");

    // --plugin still decides
    const auto named = runInstalledHost (prefix.folder, home.folder, { "info", "--json", "--plugin", KR7_VST3_BUNDLE });
    ASSERT_EQ (named.exitCode, 0) << named.output;
    EXPECT_EQ (juce::JSON::parse (named.output)["bundle"].toString(), juce::File (KR7_VST3_BUNDLE).getFullPathName());

    // The manual page, compressed, where man looks for it in the prefix
    const auto manual = runProgram ({ "gzip", "-dc", (prefix / "share/man/man1/kr7-host.1.gz").getFullPathName() });
    ASSERT_EQ (manual.exitCode, 0) << manual.output;
    EXPECT_EQ (manual.output, juce::File (KR7_MANUAL_PAGE).loadFileAsString());

    const auto demo = runInstalledHost (prefix.folder, home.folder, { "demo", (home / "demo").getFullPathName() });
    ASSERT_EQ (demo.exitCode, 0) << demo.output;
    EXPECT_TRUE (demo.output.contains ("through " + bundle.getFullPathName())) << demo.output;
    EXPECT_TRUE ((home / "demo/kr7-demo-chorus.wav").existsAsFile());
}

TEST (Install, GivesASystemdUserUnitThatPlaysTheInstalledKr7HostAndThatSystemdAccepts)
{
    const TemporaryFolder prefix, runtime;

    const auto install = runProgram ({ KR7_CMAKE_COMMAND, "--install", KR7_BUILD_FOLDER, "--prefix", prefix.folder.getFullPathName() });
    ASSERT_EQ (install.exitCode, 0) << install.output;

    const auto unit = prefix / "lib/systemd/user/kr7-rerazu-live.service";
    ASSERT_TRUE (unit.existsAsFile());

    // The installed kr7-host, headless, waiting for the server, its settings in the user's configuration folder
    EXPECT_TRUE (unit.loadFileAsString().contains ("\nExecStart=" + (prefix / "bin/kr7-host").getFullPathName()
                                                   + " live --no-editor --wait-for-server --keep-state %E/kr7-rerazu/live.kr7\n"))
        << unit.loadFileAsString();

    // As systemd would load it for a user: it checks that the program and the
    // manual page it names are there, and says what it would ignore.
    const auto verify = runProgram ({ "env", "XDG_RUNTIME_DIR=" + runtime.folder.getFullPathName(), "MANPATH=" + (prefix / "share/man").getFullPathName(),
                                      "systemd-analyze", "--user", "verify", unit.getFullPathName() });
    EXPECT_EQ (verify.exitCode, 0) << verify.output;
    EXPECT_EQ (verify.output, juce::String()) << verify.output;
}

TEST (DebianPackage, PutsTheBundleInUsrLibVst3WithDependenciesFromTheBinaries)
{
    const TemporaryFolder out;

    const auto pack = runProgram ({ KR7_CPACK_COMMAND, "--config", juce::File (KR7_BUILD_FOLDER).getChildFile ("CPackConfig.cmake").getFullPathName(),
                                    "-B", out.folder.getFullPathName() },
                                  300000);
    ASSERT_EQ (pack.exitCode, 0) << pack.output;

    const auto package = out / ("kr7-rerazu_1.2.0_" KR7_DEBIAN_ARCHITECTURE ".deb");
    ASSERT_TRUE (package.existsAsFile()) << pack.output;

    // Every file and folder it holds, and nothing else
    juce::StringArray paths;

    for (const auto& line : juce::StringArray::fromLines (runDpkgDeb ("--contents", package).trimEnd()))
    {
        EXPECT_TRUE (line.startsWith ("drwxr-xr-x root/root") || line.startsWith ("-rwxr-xr-x root/root")
                     || line.startsWith ("-rw-r--r-- root/root"))
            << line;
        paths.add (line.fromFirstOccurrenceOf (" ./", true, false).trim());
    }

    const auto bundle = "./usr/lib/vst3/" + bundleName;
    const auto lv2Bundle = "./usr/lib/lv2/" + lv2BundleName + "/";
    juce::StringArray expectedPaths ("./usr/", "./usr/bin/", "./usr/bin/kr7-host", "./usr/lib/", "./usr/lib/clap/", "./usr/lib/clap/kr7-rerazu/",
                                     "./usr/lib/clap/kr7-rerazu/" + clapName, "./usr/lib/clap/kr7-rerazu/" + clapFaceName,
                                     "./usr/lib/lv2/", lv2Bundle);

    for (const auto& name : lv2BundleFiles)
        expectedPaths.add (lv2Bundle + name);

    expectedPaths.addArray ({ "./usr/lib/systemd/", "./usr/lib/systemd/user/", "./usr/lib/systemd/user/kr7-rerazu-live.service", "./usr/lib/vst3/",
                              bundle + "/", bundle + "/Contents/" });

    // JUCE 8 bundles carry the description that hosts read when they scan
    if (JUCE_MAJOR_VERSION >= 8)
        expectedPaths.addArray ({ bundle + "/Contents/Resources/", bundle + "/Contents/Resources/moduleinfo.json" });

    expectedPaths.addArray ({ bundle + "/Contents/" KR7_VST3_BINARY_FOLDER "/",
                              bundle + "/Contents/" KR7_VST3_BINARY_FOLDER "/" + juce::File (KR7_VST3_BUNDLE).getFileNameWithoutExtension() + ".so",
                              "./usr/share/", "./usr/share/doc/", "./usr/share/doc/kr7-rerazu/", "./usr/share/doc/kr7-rerazu/changelog.gz",
                              "./usr/share/doc/kr7-rerazu/copyright", "./usr/share/man/", "./usr/share/man/man1/",
                              "./usr/share/man/man1/kr7-host.1.gz", "./usr/share/vst3/", "./usr/share/vst3/presets/",
                              "./usr/share/vst3/presets/Morvane Rededa/", "./usr/share/vst3/presets/" + vst3PresetFolder + "/" });

    for (const auto& name : vst3PresetFiles())
        expectedPaths.add ("./usr/share/vst3/presets/" + vst3PresetFolder + "/" + name);

    EXPECT_EQ (paths, expectedPaths);

    const auto control = "\n" + runDpkgDeb ("--field", package);
    const auto field = [&control] (const char* name) {
        return control.fromFirstOccurrenceOf (juce::String ("\n") + name + ": ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    };

    EXPECT_EQ (field ("Package"), "kr7-rerazu");
    EXPECT_EQ (field ("Version"), "1.2.0");
    EXPECT_EQ (field ("Architecture"), KR7_DEBIAN_ARCHITECTURE);
    EXPECT_EQ (field ("Maintainer"), "KR-7 Rerazu developers <kr7-rerazu@morvane-rededa.example>");
    EXPECT_EQ (field ("Section"), "sound");
    EXPECT_TRUE (field ("Description").startsWith ("KR-7 Rerazu stereo chorus pedal")) << control;

    // Computed by dpkg-shlibdeps from the libraries that the binaries link
    juce::StringArray depends;

    for (const auto& entry : juce::StringArray::fromTokens (field ("Depends"), ",", {}))
        depends.add (entry.upToFirstOccurrenceOf (" (", false, false).trim());

    for (const auto* library : { "libc6", "libstdc++6", "libgcc-s1", "libx11-6", "libjack-jackd2-0" })
        EXPECT_TRUE (depends.contains (library)) << library << " in " << control;

    // kr7-host's audio-file library, by the start of its name, as Debian 13
    // renamed others (libpng16-16 to libpng16-16t64). Its codecs come with it:
    // kr7-host links none of them itself.
    for (const auto* library : { "libsndfile1" })
        EXPECT_TRUE (std::any_of (depends.begin(), depends.end(), [library] (const auto& name) { return name.startsWith (library); }))
            << library << " in " << control;

    EXPECT_TRUE (field ("Depends").contains ("libc6 (>= ")) << control;

    // The contributors' guide shows the field as the package built here has it on the release and machine it names.
    if (KR7_BUILT_AS_PACKAGED && runsDebianRelease ("12") && juce::String (KR7_DEBIAN_ARCHITECTURE) == "amd64")
    {
        EXPECT_EQ (fencedAfter (juce::File (KR7_CONTRIBUTING_GUIDE), "<!-- the package's Depends on Debian 12 for amd64: the package test checks this copy -->"),
                   field ("Depends") + "\n")
            << KR7_CONTRIBUTING_GUIDE << "'s copy of the package's Depends differs from the package's";
    }
    EXPECT_FALSE (control.contains ("\nRecommends:")) << control; // the face's typeface is compiled in

    const auto copyright = runProgram ({ "sh", "-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -xOf - ./usr/share/doc/kr7-rerazu/copyright",
                                         package.getFullPathName() });
    EXPECT_TRUE (copyright.output.contains ("License: GPL-3.0-or-later")) << copyright.output;
    EXPECT_TRUE (copyright.output.contains ("License: bitstream-vera")) << copyright.output; // the typeface compiled in

    // Debian's own checks of a package: no error and no warning
    const auto lintian = runProgram ({ "lintian", package.getFullPathName() }, 300000);
    EXPECT_EQ (lintian.exitCode, 0) << lintian.output;

    for (const auto& line : juce::StringArray::fromLines (lintian.output))
        EXPECT_FALSE (line.startsWith ("E: ") || line.startsWith ("W: ")) << line;
}

//==============================================================================
namespace
{
/** The commands that kr7-host --help lists ("render", "--version"), in order. */
juce::StringArray commandsIn (const juce::String& help)
{
    juce::StringArray commands;

    for (const auto& line : juce::StringArray::fromLines (help))
        if (line.startsWith ("  kr7-host "))
            commands.add (line.fromFirstOccurrenceOf ("  kr7-host ", false, false).upToFirstOccurrenceOf (" ", false, false));

    return commands;
}
} // namespace

TEST (ManualPage, DocumentsEveryCommandAndOptionThatHelpListsAndNoOther)
{
    const auto help = runProgram ({ KR7_HOST_EXECUTABLE, "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.output;
    const auto page = juce::File (KR7_MANUAL_PAGE).loadFileAsString();
    const auto pagePlain = page.replace ("\\-", "-");

    const auto commands = commandsIn (help.output);
    EXPECT_EQ (commands, juce::StringArray ({ "info", "render", "demo", "snapshot", "live", "presets", "--version", "--help" }));

    // Each has a paragraph of its own, headed by its name in bold
    for (const auto& command : commands)
        EXPECT_TRUE (pagePlain.contains ("\n.TP\n.B " + command + "\n")) << command;

    const auto helpOptions = optionsIn (help.output);
    const auto pageOptions = optionsIn (page);
    EXPECT_TRUE (helpOptions.contains ("--plugin") && helpOptions.contains ("--connect-out")) << helpOptions.joinIntoString (" ");

    for (const auto& option : helpOptions)
        EXPECT_TRUE (pageOptions.contains (option)) << option << " is in --help but not in the manual page";

    for (const auto& option : pageOptions)
        EXPECT_TRUE (helpOptions.contains (option)) << option << " is in the manual page but not in --help";

    // The formats render reads, as both name them (the help wraps its lines and indents them)
    const auto formatsIn = [] (const juce::String& text, const juce::String& before) {
        const auto formats = text.fromFirstOccurrenceOf (before, false, false).upToFirstOccurrenceOf (" file", false, false);
        auto words = juce::StringArray::fromTokens (formats, " \n", {});
        words.removeEmptyStrings();
        return words.joinIntoString (" ");
    };
    const auto helpFormats = formatsIn (help.output, "processes a mono or stereo ");
    EXPECT_TRUE (helpFormats.contains ("MP3")) << helpFormats;
    EXPECT_EQ (formatsIn (pagePlain, "is a mono or stereo "), helpFormats);

    // And man reads it without a warning
    const auto rendered = runProgram ({ "sh", "-c", "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l \"$0\" 2>&1 >/dev/null", KR7_MANUAL_PAGE });
    EXPECT_EQ (rendered.exitCode, 0);
    EXPECT_EQ (rendered.output, "");
}
