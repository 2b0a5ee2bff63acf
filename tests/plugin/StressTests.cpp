// A host's audio thread processes continuously while the message thread changes
// parameters, saves and restores state, opens and paints the editor and presses
// its footswitch; all the while the audio thread allocates, frees and locks
// nothing. Built into its own executable so that the thread-sanitizer build
// runs it alone.

#include "CountedAudioThread.h"
#include "EditorLayout.h"
#include "ProcessorParameters.h"
#include "hosting/MessageLoop.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kr7test;

namespace
{
/** Calls processBlock back to back, as a host's audio thread does, until stopped. */
class AudioThread
{
public:
    explicit AudioThread (Kr7Processor& p)
        : processor (p)
    {
        processor.prepareToPlay (48000.0, 256);
        thread.emplace ([this] (int) { return processBlock(); });
    }

    void stop() { thread->stop(); }

    int blocksProcessed() const { return thread->blocksRun(); }
    bool allOutputFinite() const { return thread->allOutputFinite(); }

    /** What processBlock did on the audio thread that a real-time thread must not. */
    int allocationsMade() const { return thread->allocationsMade(); }
    int freesMade() const { return thread->freesMade(); }
    int mutexLocksTaken() const { return thread->mutexLocksTaken(); }

private:
    bool processBlock() noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), 256);

        processor.processBlock (buffer, midi);
        return isFinite (buffer, 256);
    }

    Kr7Processor& processor;
    const std::vector<float> input = noise (256, 77, 0.9f);
    juce::AudioBuffer<float> buffer { 2, 256 };
    juce::MidiBuffer midi;
    std::optional<CountedAudioThread> thread; // started once the processor is prepared
};
} // namespace

TEST (Stress, MessageThreadWorkWhileAudioRuns)
{
    Kr7Processor processor;
    AudioThread audio (processor);
    juce::Random random (99);

    std::array<float, 3> lastSet { 0.35f, 0.5f, 0.0f };
    constexpr int numRounds = 1000;

    for (int round = 0; round < numRounds; ++round)
    {
        const auto blocksBefore = audio.blocksProcessed();

        // Values on the 0.001 grid, so the saved state must give them back exactly.
        lastSet = { (float) random.nextInt (1001) / 1000.0f, (float) random.nextInt (1001) / 1000.0f, (float) random.nextInt (2) };
        setParameter (processor, "rate", lastSet[0]);
        setParameter (processor, "depth", lastSet[1]);
        setParameter (processor, "bypass", lastSet[2]);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());

        if (round % 10 == 0)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);

            // A press on the footswitch, as the mouse delivers it, flips "bypass".
            const auto footswitch = Kr7FaceLayout::footswitchSquare.getCentre().toFloat();
            const auto now = juce::Time::getCurrentTime();
            editor->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), footswitch,
                                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                                 juce::MouseInputSource::defaultTiltY, editor.get(), editor.get(), now,
                                                 footswitch, now, 1, false));
            lastSet[2] = 1.0f - lastSet[2];
            EXPECT_EQ (rawValue (processor, "bypass"), lastSet[2]);

            kr7hosting::runMessageLoop (5);
        }

        kr7hosting::runMessageLoop (1);

        // Every round overlaps audio: the next starts only once a block has been processed during this one.
        ASSERT_TRUE (kr7hosting::runMessageLoopUntil ([&] { return audio.blocksProcessed() > blocksBefore; }, patienceMilliseconds))
            << "round " << round;
    }

    audio.stop();

    EXPECT_TRUE (audio.allOutputFinite());
    EXPECT_EQ (audio.allocationsMade(), 0);
    EXPECT_EQ (audio.freesMade(), 0);
    EXPECT_EQ (audio.mutexLocksTaken(), 0);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    const char* ids[] { "rate", "depth", "bypass" };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ ((float) xml->getChildByAttribute ("id", ids[i])->getDoubleAttribute ("value"), lastSet[i]) << ids[i];
}
