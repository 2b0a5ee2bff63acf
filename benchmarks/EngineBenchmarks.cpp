// Measures the chorus engine against the peer a JUCE developer would use
// instead and against the floor that its one sine per frame sets.
//
//   kr7_benchmarks [benchmark options]      times every case, prints the ratio table
//   kr7_benchmarks --list                   the case names, one a line
//   kr7_benchmarks --count CASE BLOCKS      runs BLOCKS blocks of one case after a
//                                           few that warm up, for callgrind to count
//                                           (it collects inside countedBlocks only)
//   kr7_benchmarks --table TITLE            reads "CASE VALUE" lines (values per
//                                           sample per channel) and prints the ratio table
//
// benchmarks/run.sh drives all of it.

#include "PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 512;

//==============================================================================
/** One kind of audio work, done one block at a time on its own buffer. */
class Workload
{
public:
    Workload (int numChannelsToUse)
        : buffer (numChannelsToUse, blockSize)
    {
        juce::Random random (1234);
        input.setSize (numChannelsToUse, 48000);

        for (int ch = 0; ch < numChannelsToUse; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
    }

    virtual ~Workload() = default;

    /** Copies the next block of input in, as a host would hand it over, and processes it. */
    void runBlock()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, input, ch, inputPosition, blockSize);

        inputPosition = (inputPosition + blockSize) % (input.getNumSamples() - blockSize);
        process();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

protected:
    virtual void process() = 0;

    juce::AudioBuffer<float> buffer;

private:
    juce::AudioBuffer<float> input;
    int inputPosition = 0;
};

class Kr7Workload : public Workload
{
public:
    Kr7Workload (double sampleRate, int numChannelsToUse, float rate, float depth)
        : Workload (numChannelsToUse)
    {
        processor.apvts.getParameter ("rate")->setValueNotifyingHost (rate);
        processor.apvts.getParameter ("depth")->setValueNotifyingHost (depth);
        processor.prepareToPlay (sampleRate, blockSize);
    }

private:
    void process() override { processor.processBlock (buffer, midi); }

    Kr7Processor processor;
    juce::MidiBuffer midi;
};

/** The chorus of juce_dsp at settings close to the pedal's defaults. */
class JuceChorusWorkload : public Workload
{
public:
    JuceChorusWorkload()
        : Workload (2)
    {
        chorus.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
        chorus.setRate (0.4f);
        chorus.setDepth (0.5f);
        chorus.setCentreDelay (20.0f);
        chorus.setFeedback (0.0f);
        chorus.setMix (0.5f);
    }

private:
    void process() override
    {
        juce::ScopedNoDenormals noDenormals; // as any processBlock holds
        juce::dsp::AudioBlock<float> block (buffer);
        chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    juce::dsp::Chorus<float> chorus;
};

/** What no chorus with one exact sine per step can beat: an LFO phase advanced
    like the pedal's and one std::sin of it, either once per stereo frame or
    once per sample of each channel.
*/
class SineFloorWorkload : public Workload
{
public:
    explicit SineFloorWorkload (int sinesPerFrameToUse)
        : Workload (2)
        , sinesPerFrame (sinesPerFrameToUse)
    {
    }

private:
    void process() override
    {
        constexpr double increment = 0.40094978 / 48000.0;

        for (int ch = 0; ch < sinesPerFrame; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);
            auto p = phases[(size_t) ch];

            for (int i = 0; i < blockSize; ++i)
            {
                p += increment;
                if (p >= 1.0)
                    p -= 1.0;

                samples[i] = (float) std::sin (6.283185307179586 * p);
            }

            phases[(size_t) ch] = p;
        }
    }

    int sinesPerFrame;
    std::array<double, 2> phases {};
};

//==============================================================================
struct Case
{
    const char* name;
    const char* description;
    int numChannels;
    std::function<std::unique_ptr<Workload>()> make;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "kr7_stereo_48k", "KR-7 stereo 48 kHz, defaults", 2, [] { return std::make_unique<Kr7Workload> (48000.0, 2, 0.35f, 0.5f); } },
        { "kr7_stereo_48k_full", "KR-7 stereo 48 kHz, rate 1, depth 1", 2, [] { return std::make_unique<Kr7Workload> (48000.0, 2, 1.0f, 1.0f); } },
        { "kr7_mono_48k", "KR-7 mono 48 kHz, defaults", 1, [] { return std::make_unique<Kr7Workload> (48000.0, 1, 0.35f, 0.5f); } },
        { "kr7_stereo_44k", "KR-7 stereo 44.1 kHz, defaults", 2, [] { return std::make_unique<Kr7Workload> (44100.0, 2, 0.35f, 0.5f); } },
        { "kr7_stereo_96k", "KR-7 stereo 96 kHz, defaults", 2, [] { return std::make_unique<Kr7Workload> (96000.0, 2, 0.35f, 0.5f); } },
        { "juce_chorus", "juce::dsp::Chorus<float> stereo 48 kHz", 2, [] { return std::make_unique<JuceChorusWorkload>(); } },
        { "sin_per_frame", "std::sin once per stereo frame", 2, [] { return std::make_unique<SineFloorWorkload> (1); } },
        { "sin_per_sample", "std::sin once per sample", 2, [] { return std::make_unique<SineFloorWorkload> (2); } },
    };

    return all;
}

const Case* findCase (const std::string& name)
{
    for (const auto& c : cases())
        if (name == c.name)
            return &c;

    return nullptr;
}

//==============================================================================
/** Every case's value per sample per channel, against the peer and the floors. */
void printTable (const std::string& title, const std::map<std::string, double>& perSample)
{
    const auto ratio = [&] (const std::string& name, const char* against) -> std::string {
        const auto value = perSample.find (name);
        const auto base = perSample.find (against);

        if (value == perSample.end() || base == perSample.end() || base->second <= 0.0)
            return "-";

        char text[32];
        std::snprintf (text, sizeof (text), "%.3f", value->second / base->second);
        return text;
    };

    std::printf ("\n%s, per sample per channel\n\n", title.c_str());
    std::printf ("| %-40s | %10s | %8s | %12s | %13s |\n", "case", "value", "/ chorus", "/ sin frame", "/ sin sample");
    std::printf ("|%s|%s|%s|%s|%s|\n", std::string (42, '-').c_str(), std::string (12, '-').c_str(),
                 std::string (10, '-').c_str(), std::string (14, '-').c_str(), std::string (15, '-').c_str());

    for (const auto& c : cases())
    {
        const auto value = perSample.find (c.name);

        if (value == perSample.end())
            continue;

        std::printf ("| %-40s | %10.3f | %8s | %12s | %13s |\n", c.description, value->second,
                     ratio (c.name, "juce_chorus").c_str(), ratio (c.name, "sin_per_frame").c_str(),
                     ratio (c.name, "sin_per_sample").c_str());
    }

    std::printf ("\nKR-7 stereo 48 kHz defaults / juce::dsp::Chorus: %s (goal <= 0.3)\n",
                 ratio ("kr7_stereo_48k", "juce_chorus").c_str());
    std::printf ("KR-7 stereo 48 kHz defaults / std::sin once per stereo frame: %s (goal <= 0.8)\n",
                 ratio ("kr7_stereo_48k", "sin_per_frame").c_str());
}

/** Keeps the console output and remembers each case's median CPU time. */
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter()
        : ConsoleReporter (OO_Tabular)
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;

            if (const auto* c = findCase (run.run_name.function_name))
                nsPerSample[c->name] = run.GetAdjustedCPUTime() / (double) (c->numChannels * blockSize);
        }
    }

    std::map<std::string, double> nsPerSample;
};

void registerBenchmarks()
{
    for (const auto& c : cases())
    {
        benchmark::RegisterBenchmark (c.name, [&c] (benchmark::State& state) {
            auto workload = c.make();

            for (auto _ : state)
                workload->runBlock();

            state.counters["ns/sample/ch"] = benchmark::Counter ((double) (c.numChannels * blockSize),
                                                                 benchmark::Counter::kIsIterationInvariantRate
                                                                     | benchmark::Counter::kInvert);
        })->Unit (benchmark::kNanosecond)
            ->MinTime (0.2)
            ->Repetitions (9)
            ->ReportAggregatesOnly (true);
    }
}

//==============================================================================
/** The blocks that callgrind counts: run.sh has it collect inside this function
    only (--toggle-collect), so that every call made here is on the record and
    callgrind_annotate can tell each function's own share.
*/
__attribute__ ((noinline)) void countedBlocks (Workload& workload, int numBlocks)
{
    for (int block = 0; block < numBlocks; ++block)
        workload.runBlock();
}

/** Runs one case for a number of blocks, after a few blocks that warm the
    caches and resolve the library calls.
*/
int countInstructions (const std::string& name, int numBlocks)
{
    const auto* c = findCase (name);

    if (c == nullptr)
    {
        std::cerr << "no such case: " << name << "\n";
        return 1;
    }

    auto workload = c->make();

    for (int block = 0; block < 16; ++block)
        workload->runBlock();

    countedBlocks (*workload, numBlocks);
    return 0;
}

int printTableFromInput (const std::string& title)
{
    std::map<std::string, double> perSample;
    std::string name;
    double value = 0.0;

    while (std::cin >> name >> value)
        perSample[name] = value;

    printTable (title, perSample);
    return 0;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);

    if (! args.empty() && args[0] == "--list")
    {
        for (const auto& c : cases())
            std::cout << c.name << " " << c.numChannels * blockSize << "\n";

        return 0;
    }

    if (args.size() == 3 && args[0] == "--count")
        return countInstructions (args[1], std::stoi (args[2]));

    if (args.size() == 2 && args[0] == "--table")
        return printTableFromInput (args[1]);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    registerBenchmarks();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    printTable ("Time in ns (median CPU time of 9 repetitions)", reporter.nsPerSample);
    return 0;
}
