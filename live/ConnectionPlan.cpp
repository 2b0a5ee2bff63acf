/*
 * Works out a live run's connections as plain data: make() picks the other side's ports, pairs
 * them with the pedal's and returns the list without connecting anything. The server is asked only
 * in PhysicalPorts::of() and checkPorts(), so the plan depends on nothing but its arguments.
 */
#include "ConnectionPlan.h"

namespace kr7live
{
namespace
{
void pairUp (const juce::StringArray& ours, const juce::StringArray& theirs, bool oursAreInputs, std::vector<Connection>& connections)
{
    // With an empty list the clamped index below would be -1.
    if (ours.isEmpty() || theirs.isEmpty())
        return;

    for (int i = 0; i < juce::jmax (ours.size(), theirs.size()); ++i)
    {
        // With two of ours and one of theirs, i = 1 gives our second port and their first again.
        const auto& our = ours[juce::jmin (i, ours.size() - 1)];
        const auto& their = theirs[juce::jmin (i, theirs.size() - 1)];
        connections.push_back (oursAreInputs ? Connection { their, our } : Connection { our, their });
    }
}

/** The ports named, or the first of the physical ones when none is. */
juce::StringArray chooseTheirs (const juce::StringArray& named, juce::StringArray physical, int howManyPhysical)
{
    // Named ports are all kept; the limit applies to physical ones alone.
    if (! named.isEmpty())
        return named;

    // Trims this function's own copy; a list shorter than the limit stays whole.
    physical.removeRange (howManyPhysical, physical.size());
    return physical;
}
} // namespace

PhysicalPorts PhysicalPorts::of (const JackClient& client)
{
    return { client.getPhysicalPorts (true), client.getPhysicalPorts (false), client.getPhysicalPorts (true, JackClient::PortType::midi) };
}

ConnectionPlan ConnectionPlan::make (const Routing& routing, const OurPorts& ours, const PhysicalPorts& physical)
{
    ConnectionPlan plan;

    const auto inputSources = chooseTheirs (routing.inputs, physical.capture, ours.inputs.size());
    const auto outputDestinations = chooseTheirs (routing.outputs, physical.playback, defaultPlaybackPorts);
    plan.inputsUnconnected = inputSources.isEmpty();
    plan.outputsUnconnected = outputDestinations.isEmpty();

    pairUp (ours.inputs, inputSources, true, plan.connections);
    pairUp (ours.outputs, outputDestinations, false, plan.connections);

    // MIDI skips pairUp, as every source feeds the one MIDI input; having no source sets no flag.
    for (const auto& port : routing.midi.isEmpty() ? physical.midiCapture : routing.midi)
        plan.connections.push_back ({ port, ours.midiInput, JackClient::PortType::midi });

    return plan;
}

juce::Result checkPorts (const JackClient& client, const juce::StringArray& fullNames, bool mustBeInput, JackClient::PortType type)
{
    // Stops at the first failure; an empty list passes.
    for (const auto& port : fullNames)
        if (const auto checked = client.checkPort (port, mustBeInput, type); checked.failed())
            return checked;

    return juce::Result::ok();
}

} // namespace kr7live
