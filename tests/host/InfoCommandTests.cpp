// kr7-host --version, --help as its guide shows it, and info's table and JSON.

#include "CommandLineFixture.h"

using namespace kr7test;

//==============================================================================
TEST_F (CommandLineFixture, VersionNamesTheToolAndThePlugInItLoads)
{
    const auto run = runHost ({ "--version" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The whole output is compared, so any extra line fails the test. The plug-in's version is
    // also spelled out in the HostView tests and in InfoTextShowsTheTable below, and a new version
    // has to change them all.
    EXPECT_EQ (run.output, "kr7-host 1.2.0\nKR-7 Rerazu 1.2.0 by Morvane Rededa, " + juce::File (KR7_VST3_BUNDLE).getFullPathName() + "\n");
}

TEST (HostGuide, ShowsHelpAsKr7HostPrintsIt)
{
    // The guide's copy is the fenced block on the line after this marker, the
    // command as typed first; its examples run in a clone at ~/kr7-rerazu,
    // built by ./build.sh.
    const juce::String marker ("<!-- kr7-host --help as it prints it: the host tests check this copy -->\n");
    const juce::String typed ("$ build/kr7-host --help\n");
    // The help prints the full path of the bundle it was built with, which differs between
    // checkouts. The guide shows this one path, and the printed path is swapped for it before the
    // two are compared.
    const juce::String guideBundle ("~/kr7-rerazu/build/Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3");

    const auto guide = juce::File (KR7_HOST_GUIDE).loadFileAsString();
    ASSERT_TRUE (guide.contains (marker)) << KR7_HOST_GUIDE << " has no marker " << marker;
    const auto fenced = guide.fromFirstOccurrenceOf (marker, false, false);
    ASSERT_TRUE (fenced.startsWith ("```\n" + typed)) << fenced.substring (0, 200);
    // The opening fence went with the typed command, so the first fence left is the closing one.
    // Were it not found, the copy would run on to the end of the guide and the comparison would
    // fail.
    const auto copy = fenced.fromFirstOccurrenceOf (typed, false, false).upToFirstOccurrenceOf ("```\n", false, false);

    const auto run = runHost ({ "--help" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto printed = run.output.replace (juce::File (KR7_VST3_BUNDLE).getFullPathName(), guideBundle);
    // Compared as std::string so that GoogleTest can show a mismatch over many lines as a diff.
    EXPECT_EQ (copy.toStdString(), printed.toStdString()) << KR7_HOST_GUIDE << "'s copy of --help differs from what kr7-host prints";
}

//==============================================================================
TEST_F (CommandLineFixture, InfoJsonListsTheParametersAsTheHostSeesThem)
{
    const auto run = runHost ({ "info", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Text that doesn't parse gives a void var, whose properties are void too: the names below
    // then compare as empty, and getArray() returns the null that the ASSERT stops at.
    const auto info = juce::JSON::parse (run.output);
    EXPECT_EQ (info["name"].toString(), "KR-7 Rerazu");
    EXPECT_EQ (info["vendor"].toString(), "Morvane Rededa");
    EXPECT_EQ (info["category"].toString(), "Fx");
    // Compared as one line of text, so the order of the keys and of the layouts counts too.
    EXPECT_EQ (juce::JSON::toString (info["layouts"], true), R"({"accepted": ["mono/mono", "stereo/stereo"], "refused": ["mono/stereo", "stereo/mono", "5.1/5.1"]})");
    EXPECT_EQ ((int) info["latencySamples"], 0);
    EXPECT_EQ ((double) info["tailSeconds"], 0.0);

    const auto* parameters = info["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    ASSERT_EQ (parameters->size(), 4);

    const char* names[] { "Rate", "Depth", "Bypass", "Bypass" };
    // Matched exactly, as doubles. The float 0.35f widens to about 0.34999999, which is not 0.35,
    // so the JSON has to carry the short decimal.
    const double defaults[] { 0.35, 0.5, 0.0, 0.0 };

    for (int i = 0; i < 4; ++i)
    {
        const auto& parameter = parameters->getReference (i);
        EXPECT_EQ ((int) parameter["index"], i);
        EXPECT_EQ (parameter["name"].toString(), names[i]);
        EXPECT_EQ ((double) parameter["default"], defaults[i]);
        EXPECT_EQ ((double) parameter["value"], defaults[i]);
        // Two parameters share the name "Bypass", and this flag tells them apart: index 2 is the
        // pedal's footswitch, index 3 the VST3 layer's.
        EXPECT_EQ ((bool) parameter["hostBypass"], i == 3);
    }
}

TEST_F (CommandLineFixture, InfoTextShowsTheTable)
{
    const auto run = runHost ({ "info" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Each string must appear with exactly these spaces, so a change of column widths fails here.
    // The rows for Depth and the footswitch aren't looked for.
    for (const auto* line : { "KR-7 Rerazu 1.2.0 by Morvane Rededa",
                              "layouts   accepts mono/mono and stereo/stereo; refuses mono/stereo, stereo/mono and 5.1/5.1",
                              "0      Rate     0.350    0.350  0.350",
                              "3      Bypass   0.000    0.000  Off    host bypass, added by the VST3 layer" })
        EXPECT_TRUE (run.output.contains (line)) << line << "\n"
                                                 << run.output;
}
