// The module as a real host reads it: Qtractor's plug-in scanner, which Qtractor
// runs on every CLAP module it finds, with a request a line ("CLAP:path") on its
// standard input and a line for each plug-in on its standard output.

#include "ClapTestHelpers.h"

using namespace kr7test;

TEST (ClapScanner, QtractorsScannerListsBothPluginsWithTheirPortsAndThreeControls)
{
#if defined(KR7_MODULE_FOR_ANOTHER_PROCESSOR) || defined(KR7_MODULE_NEEDS_SANITIZER_RUNTIME)
    GTEST_SKIP() << "Debian's scanner loads only unsanitized modules built for this machine";
#else
    const juce::String scanner (KR7_QTRACTOR_SCAN);
    ASSERT_TRUE (juce::File (scanner).existsAsFile()) << "no qtractor_plugin_scan (Debian's qtractor): " << scanner;

    const auto run = runProgram ({ "sh", "-c", "printf 'CLAP:%s\\n' \"$1\" | \"$0\"", scanner, KR7_CLAP_BINARY });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::StringArray listed;

    for (const auto& line : juce::StringArray::fromLines (run.output))
        if (line.startsWith ("CLAP|"))
            listed.add (line);

    // type|name|audio in:out|MIDI in:out|controls in:out|flags|file|index|unique ID
    struct Expected
    {
        const char* name;
        const char* audio;
        const char* index;
    };

    const Expected expected[] { { "KR-7 Rerazu", "2:2", "0" }, { "KR-7 Rerazu (mono)", "1:1", "1" } };
    ASSERT_EQ (listed.size(), (int) std::size (expected)) << run.output;

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (listed[(int) i], "|", "");
        SCOPED_TRACE (listed[(int) i]);
        ASSERT_GE (fields.size(), 9);
        EXPECT_EQ (fields[1], expected[i].name);
        EXPECT_EQ (fields[2], expected[i].audio);
        EXPECT_EQ (fields[3], "0:0");
        EXPECT_EQ (fields[4], "3:0");
        EXPECT_EQ (fields[6], KR7_CLAP_BINARY);
        EXPECT_EQ (fields[7], expected[i].index);
    }
#endif
}
