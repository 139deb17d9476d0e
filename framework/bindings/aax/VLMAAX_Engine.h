// The engine as the AAX binding drives it: one per algorithm instance, created
// by the init callback and freed on removal. The deliverable supplies
// VLMAAXCreateEngine (the engine adapter over VLMPublicDSP); tests supply their
// own to watch the binding.
#pragma once

#include "framework/dsp/VLMAudioBuffer.h"

#include <cstdint>

// The largest block the engine is prepared for; longer host blocks are cut.
inline constexpr unsigned kVLMAAXMaxFrames = 1024;

using VLMAAXPropertyHook = int32_t (*)(void* userData, uint32_t propertyID);

class VLMAAXEngine {
public:
    virtual ~VLMAAXEngine() = default;

    // Set-up and tear-down: not on the real-time thread.
    virtual void init(unsigned maxFrames, double sampleRate, unsigned inputs, unsigned outputs,
                      unsigned sideChains) = 0;
    virtual void setPropertyHook(VLMAAXPropertyHook hook, void* userData) = 0;
    virtual void reset() = 0;
    virtual void cleanup() = 0;

    // Real-time thread: per block.
    virtual void setParameter(int pid, float value, bool force) noexcept = 0;
    virtual float getParameter(int pid) const noexcept = 0;
    virtual void setBeatAndTempo(double beatPosition, double tempo) noexcept = 0;
    virtual void setIsPlaying(bool playing) noexcept = 0;
    // A whole host block of any length: the engine splits what is longer
    // than its maximum.
    virtual void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, unsigned frames,
                         const void* hostTimeStamp, bool sideChain) noexcept = 0;

    // Any thread.
    // Not const: the engine also takes the answer as the delay of its bypass path.
    virtual int getLatencyInSamps() noexcept = 0;
    virtual void resetNumericMeter() noexcept = 0;
    virtual void* vizRef() const noexcept = 0;
    virtual void setVizRef(void* sketch) noexcept = 0;
    // Whether the host renders offline (VLMProcessContext::offline); taken at
    // the next block start.
    virtual void setOfflineRender(bool offline) noexcept = 0;
    // Background designs taken up after their due block since the engine was
    // set up (real time only).
    virtual std::uint64_t lateDesignAdoptions() const noexcept { return 0; }
};

VLMAAXEngine* VLMAAXCreateEngine();
