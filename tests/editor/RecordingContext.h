#pragma once

#include "shared/JuceCompat.h"

#include <gtest/gtest.h>

#include <vector>

namespace kr7test
{
/** One thing put on the context: an area, a path or a glyph, with the fill it was given. */
struct RecordedFill
{
    enum class Kind
    {
        area,
        path,
        glyph
    };

    Kind kind;
    juce::FillType fill;
    juce::Path path; // the filled outline, in the context's coordinates (empty for glyphs)
    int glyph = 0; // glyph number and where its origin lands
    juce::Point<float> glyphOrigin;
    juce::Font font = kr7shared::makeDefaultFont();

    juce::Rectangle<float> bounds() const { return path.getBounds(); }
};

/** A graphics context that draws nothing and logs every fill, so that tests can
    read what a paint routine put on the screen, in order, with its colours and
    geometry. Graphics turns ellipses, lines and strokes into filled paths, so
    each of those arrives here as one path.
*/
class RecordingContext : public juce::LowLevelGraphicsContext
{
public:
    explicit RecordingContext (juce::Rectangle<int> clip);

    std::vector<RecordedFill> fills;

    //==============================================================================
    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int>) override;
    void addTransform (const juce::AffineTransform&) override;

    bool clipToRectangle (const juce::Rectangle<int>&) override;
    bool clipToRectangleList (const juce::RectangleList<int>&) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override;
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override { return state.clip.isEmpty(); }

    void saveState() override { saved.push_back (state); }
    void restoreState() override;
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }

    void setFill (const juce::FillType& fill) override { state.fill = fill; }
    void setOpacity (float opacity) override { state.fill.setOpacity (opacity); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}

    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillRectList (const juce::RectangleList<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override;

    void setFont (const juce::Font& font) override { state.font = font; }
    const juce::Font& getFont() override { return state.font; }

    //==============================================================================
    // The members whose signatures JUCE 8 changed: it puts a text's glyphs down
    // in one call and numbers the frames it draws.
    // clang-format off
#if JUCE_MAJOR_VERSION >= 8
    float getPhysicalPixelScaleFactor() const override { return 1.0f; }
    uint64_t getFrameId() const override { return 0; }

    void drawGlyphs (juce::Span<const uint16_t> glyphNumbers, juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& transform) override
    {
        for (size_t i = 0; i < glyphNumbers.size(); ++i)
            recordGlyph (glyphNumbers[i], juce::AffineTransform::translation (positions[i]).followedBy (transform));
    }
#else
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override { recordGlyph (glyphNumber, transform); }
#endif
    // clang-format on

private:
    struct State
    {
        juce::AffineTransform transform; // user space to device space
        juce::Rectangle<int> clip; // in device space
        juce::FillType fill;
        juce::Font font = kr7shared::makeDefaultFont();
    };

    void record (RecordedFill::Kind kind, juce::Path path);
    void recordGlyph (int glyphNumber, const juce::AffineTransform& transform);

    State state;
    std::vector<State> saved;
};

//==============================================================================
/** The glyphs that a text puts down, as the context sees them: each glyph number
    with its origin.
*/
struct TextRun
{
    std::vector<int> glyphs;
    std::vector<juce::Point<float>> origins;
    juce::Font font = kr7shared::makeDefaultFont();
    juce::FillType fill;
};

/** What drawText with this font, text, box and justification (no ellipsis) puts down. */
TextRun expectedTextRun (const juce::Font& font, const juce::String& text, juce::Rectangle<int> box,
                         juce::Justification justification);

/** Joins up to numGlyphs glyphs from `index` onwards that share one font and fill
    into a run, and moves `index` past them.
*/
TextRun readTextRun (const std::vector<RecordedFill>& fills, size_t& index, size_t numGlyphs);
//==============================================================================
/** The same colour, or the same linear or radial gradient with its points within 1e-4. */
::testing::AssertionResult sameFill (const juce::FillType& actual, const juce::FillType& expected);

/** Bounds alike within 2e-3 px, the rounding of single-precision geometry. */
::testing::AssertionResult boundsNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected);
} // namespace kr7test
