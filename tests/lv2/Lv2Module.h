#pragma once

#include <lv2/core/lv2.h>

#include <array>
#include <string>
#include <vector>

namespace kr7test
{
//==============================================================================
/** The built LV2 module (KR7_LV2_BINARY), loaded as an LV2 host loads it:
    dlopen, then lv2_descriptor for each plug-in it holds.
*/
class Lv2Module
{
public:
    Lv2Module();
    ~Lv2Module();

    /** The plug-in with this URI, or null; getError() says why. */
    const LV2_Descriptor* find (const std::string& uri) const;

    const std::string& getError() const noexcept { return error; }

private:
    void* handle = nullptr;
    const LV2_Descriptor* (*descriptorAt) (uint32_t) = nullptr;
    mutable std::string error;

    Lv2Module (const Lv2Module&) = delete;
    Lv2Module& operator= (const Lv2Module&) = delete;
};

//==============================================================================
/** One instance as a host holds it, with its ports connected to buffers of
    its own, all allocated before it runs: the four controls (Rate, Depth,
    Bypass, Enabled, at the defaults the bundle declares), and an input and an output buffer per
    channel of room for the longest call it is to run. With inPlace, each
    channel's input and output are one buffer, as a host may connect them.
*/
class Lv2Instance
{
public:
    enum Control
    {
        rate,
        depth,
        bypass,
        enabled,
        numControls
    };

    Lv2Instance (const LV2_Descriptor& descriptor, int numChannels, double sampleRate, int longestCall, bool inPlace = false);
    ~Lv2Instance();

    bool isValid() const noexcept { return handle != nullptr; }

    void set (Control control, float value) noexcept { controls[(size_t) control] = value; }

    void activate() { descriptor.activate (handle); }
    void deactivate() { descriptor.deactivate (handle); }

    /** Copies in the input, runs numFrames, and leaves the output in getOutput(). */
    void fillInput (int channel, const float* samples, int numFrames) noexcept;
    void run (int numFrames) noexcept { descriptor.run (handle, (uint32_t) numFrames); }
    const float* getOutput (int channel) const noexcept { return outputs[(size_t) channel]->data(); }

private:
    const LV2_Descriptor& descriptor;
    LV2_Handle handle = nullptr;
    std::array<float, numControls> controls;
    std::vector<std::vector<float>> buffers;
    std::vector<std::vector<float>*> inputs, outputs;
};

} // namespace kr7test
