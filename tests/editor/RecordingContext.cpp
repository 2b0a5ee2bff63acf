/*
 * Turns drawing calls into an ordered log and gives tests the means to compare it. Fills, lines
 * and glyphs are placed with the current transform and appended to one list with the current fill
 * and font. The clip only answers the caller's queries, so a fill outside it is still logged. The
 * text helpers then cut consecutive glyph records into runs, and the comparison helpers return
 * assertion results that describe both sides on failure.
 */
#include "RecordingContext.h"

#include <cmath>

namespace kr7test
{
RecordingContext::RecordingContext (juce::Rectangle<int> clip)
{
    state.clip = clip;
}

void RecordingContext::setOrigin (juce::Point<int> origin)
{
    addTransform (juce::AffineTransform::translation (origin.toFloat()));
}

void RecordingContext::addTransform (const juce::AffineTransform& transform)
{
    // The new transform applies first and the existing one after it, so nested calls work in local
    // coordinates. With an origin of (10, 20) set and then a scale of 2, the point (1, 1) lands at
    // (12, 22).
    state.transform = transform.followedBy (state.transform);
}

bool RecordingContext::clipToRectangle (const juce::Rectangle<int>& area)
{
    // The area arrives in user space but the clip is kept in device space. Rounding goes outwards,
    // and a rotated area becomes its bounding box, so partly covered pixels stay inside.
    state.clip = state.clip.getIntersection (area.toFloat().transformedBy (state.transform).getSmallestIntegerContainer());
    return ! state.clip.isEmpty();
}

bool RecordingContext::clipToRectangleList (const juce::RectangleList<int>& areas)
{
    // Gaps between the rectangles count as inside the clip.
    return clipToRectangle (areas.getBounds());
}

void RecordingContext::clipToPath (const juce::Path& path, const juce::AffineTransform& transform)
{
    // Only the path's own transform is applied here, because clipToRectangle adds the current one.
    clipToRectangle (path.getBoundsTransformed (transform).getSmallestIntegerContainer());
}

bool RecordingContext::clipRegionIntersects (const juce::Rectangle<int>& area)
{
    return state.clip.intersects (area.toFloat().transformedBy (state.transform).getSmallestIntegerContainer());
}

juce::Rectangle<int> RecordingContext::getClipBounds() const
{
    // Callers expect user space, so the device clip goes back through the inverse. Under a scale
    // of 2, a clip 5 wide from 0 becomes 2.5 and is reported as 3.
    return state.clip.toFloat().transformedBy (state.transform.inverted()).getSmallestIntegerContainer();
}

void RecordingContext::restoreState()
{
    // A restore without a matching save leaves the state as it is.
    if (! saved.empty())
    {
        state = saved.back();
        saved.pop_back();
    }
}

//==============================================================================
void RecordingContext::record (RecordedFill::Kind kind, juce::Path path)
{
    path.applyTransform (state.transform);
    // The outline is in device space by now, but the fill is stored as it was set, so gradient
    // points stay in the coordinates the caller gave.
    fills.push_back ({ kind, state.fill, std::move (path), 0, {}, state.font });
}

void RecordingContext::fillRect (const juce::Rectangle<int>& area, bool)
{
    fillRect (area.toFloat());
}

void RecordingContext::fillRect (const juce::Rectangle<float>& area)
{
    juce::Path path;
    path.addRectangle (area);
    record (RecordedFill::Kind::area, std::move (path));
}

void RecordingContext::fillRectList (const juce::RectangleList<float>& areas)
{
    // Each rectangle becomes a record of its own, in list order.
    for (const auto& area : areas)
        fillRect (area);
}

void RecordingContext::fillPath (const juce::Path& path, const juce::AffineTransform& transform)
{
    auto copy = path;
    copy.applyTransform (transform);
    record (RecordedFill::Kind::path, std::move (copy));
}

void RecordingContext::drawLine (const juce::Line<float>& line)
{
    juce::Path path;
    path.addLineSegment (line, 1.0f);
    record (RecordedFill::Kind::path, std::move (path));
}

void RecordingContext::recordGlyph (int glyphNumber, const juce::AffineTransform& transform)
{
    // Only the glyph's origin is mapped, so a scale or rotation shows in where it lands, not in a
    // recorded outline.
    const auto origin = juce::Point<float>().transformedBy (transform.followedBy (state.transform));
    fills.push_back ({ RecordedFill::Kind::glyph, state.fill, {}, glyphNumber, origin, state.font });
}

//==============================================================================
TextRun expectedTextRun (const juce::Font& font, const juce::String& text, juce::Rectangle<int> box,
                         juce::Justification justification)
{
    // The wide margin keeps the clip from cutting into the box.
    RecordingContext context (box.expanded (1000));
    juce::Graphics g (context);
    g.setFont (font);
    g.drawText (text, box, justification, false);

    size_t index = 0;
    auto run = readTextRun (context.fills, index, context.fills.size());
    // A text that puts down no glyphs would otherwise leave the default font in the run.
    run.font = font;
    return run;
}

TextRun readTextRun (const std::vector<RecordedFill>& fills, size_t& index, size_t numGlyphs)
{
    TextRun run;

    // Without a glyph at index the run is empty and index stays put, so a caller looping until the
    // end must advance it itself.
    if (index >= fills.size() || fills[index].kind != RecordedFill::Kind::glyph)
        return run;

    run.font = fills[index].font;
    run.fill = fills[index].fill;

    // The first glyph sets the font and fill that the rest must match. With five alike and
    // numGlyphs at 3, this call takes three and the next takes two.
    while (run.glyphs.size() < numGlyphs && index < fills.size() && fills[index].kind == RecordedFill::Kind::glyph
           && fills[index].font == run.font && fills[index].fill == run.fill)
    {
        run.glyphs.push_back (fills[index].glyph);
        run.origins.push_back (fills[index].glyphOrigin);
        ++index;
    }

    return run;
}
//==============================================================================
::testing::AssertionResult sameFill (const juce::FillType& actual, const juce::FillType& expected)
{
    const auto describe = [] (const juce::FillType& f) {
        if (! f.isGradient())
            return f.colour.toDisplayString (true);

        const auto& g = *f.gradient;
        return g.getColour (0).toDisplayString (true) + " at " + g.point1.toString() + " to "
               + g.getColour (g.getNumColours() - 1).toDisplayString (true) + " at " + g.point2.toString()
               + (g.isRadial ? " radial, " : " linear, ") + juce::String (g.getNumColours()) + " stops";
    };

    const auto sameGradient = [] (const juce::ColourGradient& a, const juce::ColourGradient& b) {
        if (a.isRadial != b.isRadial || a.getNumColours() != b.getNumColours()
            || a.point1.getDistanceFrom (b.point1) > 1.0e-4f || a.point2.getDistanceFrom (b.point2) > 1.0e-4f)
            return false;

        // The stop counts are known to be equal here, so i is valid in both gradients. Colours
        // must match exactly.
        for (int i = 0; i < a.getNumColours(); ++i)
            if (a.getColour (i) != b.getColour (i) || std::abs (a.getColourPosition (i) - b.getColourPosition (i)) > 1.0e-6)
                return false;

        return true;
    };

    // The kinds are compared first, so both gradient pointers are dereferenced only when both
    // fills are gradients.
    const auto same = actual.isGradient() == expected.isGradient()
                      && (actual.isGradient() ? sameGradient (*actual.gradient, *expected.gradient)
                                              : actual.colour == expected.colour);

    if (same)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "fill " << describe (actual) << ", expected " << describe (expected);
}

::testing::AssertionResult boundsNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
{
    // A NaN on either side makes the comparison false, so it fails the assertion.
    const auto near = [] (float a, float b) { return std::abs (a - b) < 2.0e-3f; };

    if (near (actual.getX(), expected.getX()) && near (actual.getY(), expected.getY())
        && near (actual.getWidth(), expected.getWidth()) && near (actual.getHeight(), expected.getHeight()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "bounds " << actual.toString() << ", expected " << expected.toString();
}
} // namespace kr7test
