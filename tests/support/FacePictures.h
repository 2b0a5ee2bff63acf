#pragma once

#include "PatienceAndTemporaries.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The face as a window shows it, read as pictures: for every test that checks
// the pixels of a window a host opens (kr7-host's VST3 window, an LV2 host's).
namespace kr7test
{
inline const juce::Colour litLens (0xffff5147), darkLens (0xff57120e), cream (0xfff3e2c7);

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    const auto off = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) > tolerance; };
    return ! (off (a.getRed(), b.getRed()) || off (a.getGreen(), b.getGreen()) || off (a.getBlue(), b.getBlue()));
}

/** Whether the knob's pointer, a cream line from the centre, points at this angle
    (radians clockwise from straight up).
*/
inline bool pointsAt (const juce::Image& picture, juce::Point<int> centre, float angle)
{
    const auto at = [&] (float distance, float theta) {
        return picture.getPixelAt ((int) std::floor ((float) centre.x + distance * std::sin (theta)),
                                   (int) std::floor ((float) centre.y - distance * std::cos (theta)));
    };

    return at (12.0f, angle).getPerceivedBrightness() > 0.7f && at (12.0f, angle + 0.6f).getPerceivedBrightness() < 0.35f
           && at (12.0f, angle - 0.6f).getPerceivedBrightness() < 0.35f;
}

inline constexpr float pi = juce::MathConstants<float>::pi;

//==============================================================================
/** The share of pixels, 0 to 1, of which some colour channel differs by more than tolerance. */
inline double shareDiffering (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += near (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) ? 0 : 1;

    return differing / (double) (a.getWidth() * a.getHeight());
}

/** The share of a face's pixels that differ from kr7-host's picture by more
    than the window tests allow; all of them when the sizes differ.
*/
inline double differenceFrom (const juce::Image& face, const juce::Image& reference)
{
    return face.getBounds() == reference.getBounds() ? shareDiffering (face, reference, 2) : 1.0;
}

/** How steep the picture's edges are: of the steps in brightness between
    neighbouring pixels that are not flat, the step that nine in ten stay below.
    Vector drawing antialiases an edge over one pixel at any scale; a picture
    blown up spreads each edge over as many pixels as it was enlarged by.
*/
inline float edgeSteepness (const juce::Image& picture)
{
    std::vector<float> steps;

    for (int y = 0; y + 1 < picture.getHeight(); ++y)
        for (int x = 0; x + 1 < picture.getWidth(); ++x)
            for (const auto neighbour : { picture.getPixelAt (x + 1, y), picture.getPixelAt (x, y + 1) })
                if (const auto step = std::abs (neighbour.getPerceivedBrightness() - picture.getPixelAt (x, y).getPerceivedBrightness()); step > 0.05f)
                    steps.push_back (step);

    if (steps.empty())
        return 0.0f;

    const auto ninetieth = steps.begin() + (std::ptrdiff_t) (steps.size() * 9 / 10);
    std::nth_element (steps.begin(), ninetieth, steps.end());
    return *ninetieth;
}

/** Checks that picture is the face drawn at this scale, as vector drawing makes
    it, against faceAtScale1, the same face in a 280 by 400 window.
*/
inline void expectFaceDrawnAtScale (const juce::Image& picture, const juce::Image& faceAtScale1, float scale)
{
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (juce::roundToInt (280 * scale), juce::roundToInt (400 * scale)));

    // The same face: brought down to 280 by 400 it is the face at scale 1, but
    // for the antialiasing of its edges.
    const auto broughtDown = picture.rescaled (280, 400, juce::Graphics::highResamplingQuality);
    EXPECT_LT (shareDiffering (broughtDown, faceAtScale1, 32), 0.03);

    // Drawn at this resolution, not the 280 by 400 picture blown up, whether
    // smoothly (soft edges) or pixel by pixel (the same steep edges, but none
    // of the finer detail).
    const auto smoothlyBlownUp = faceAtScale1.rescaled (picture.getWidth(), picture.getHeight(), juce::Graphics::highResamplingQuality);
    const auto blockilyBlownUp = faceAtScale1.rescaled (picture.getWidth(), picture.getHeight(), juce::Graphics::lowResamplingQuality);

    const auto steepAtScale1 = edgeSteepness (faceAtScale1);
    EXPECT_GT (edgeSteepness (picture), 0.8f * steepAtScale1);
    EXPECT_LT (edgeSteepness (smoothlyBlownUp), 0.8f * steepAtScale1); // the measure tells them apart
    EXPECT_GT (shareDiffering (picture, blockilyBlownUp, 8), 0.02); // about one pixel in twenty
}

/** Runs kr7-host snapshot on a VST3 bundle with these options and returns the picture it wrote. */
inline juce::Image snapshot (const char* hostExecutable, const char* vst3Bundle, const juce::StringArray& options)
{
    const juce::TemporaryFile file (".png");
    juce::StringArray command { hostExecutable, "snapshot", file.getFile().getFullPathName(), "--plugin", vst3Bundle };
    command.addArray (options);

    juce::ChildProcess host;
    EXPECT_TRUE (host.start (command));
    const auto output = host.readAllProcessOutput();
    EXPECT_TRUE (host.waitForProcessToFinish (patienceMilliseconds));
    EXPECT_EQ (host.getExitCode(), 0u) << output;
    return juce::ImageFileFormat::loadFrom (file.getFile());
}
} // namespace kr7test
