// An engine for the binding's tests: records what the binding asks of it and
// passes audio through a gain, so tests see the binding without a product DSP.
// Linking it supplies VLMAAXCreateEngine.
#pragma once

#include "framework/bindings/aax/VLMAAX_Engine.h"

#include <atomic>
#include <cstdint>
#include <vector>

class VLMAAXRecordingEngine final : public VLMAAXEngine {
public:
    // The engines alive in the process, in creation order.
    static std::vector<VLMAAXRecordingEngine*>& all();
    static VLMAAXRecordingEngine& last() { return *all().back(); }
    // Latency a new engine starts with, and the pid whose value (dB) is the gain
    // (-1: unity).
    static inline int initialLatency = 0;
    static inline int gainPid = -1;

    VLMAAXRecordingEngine();
    ~VLMAAXRecordingEngine() override;
    void init(unsigned maxFrames, double sampleRate, unsigned inputs, unsigned outputs,
              unsigned sideChains) override;
    void setPropertyHook(VLMAAXPropertyHook hook, void* userData) override;
    void reset() override { ++resets; }
    void cleanup() override { ++cleanups; }
    void setParameter(int pid, float value, bool) noexcept override;
    float getParameter(int pid) const noexcept override;
    void setBeatAndTempo(double beat, double bpm) noexcept override;
    void setIsPlaying(bool isPlaying) noexcept override { playing = isPlaying; }
    // Output channel c = input channel min(c, inputs - 1) times the gain, plus
    // the side-chain channel when one is passed.
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, unsigned frames, const void*,
                 bool sideChain) noexcept override;
    int getLatencyInSamps() noexcept override { return latency.load(); }
    void resetNumericMeter() noexcept override { ++meterResets; }
    void* vizRef() const noexcept override { return sketch; }
    void setVizRef(void* newSketch) noexcept override;
    void setOfflineRender(bool isOffline) noexcept override { offline = isOffline; }
    std::uint64_t lateDesignAdoptions() const noexcept override { return late.load(); }
    // Reports a latency change the way the engine does (property 12).
    void announceLatency(int samples);

    unsigned maxFrames = 0, inputs = 0, outputs = 0, sideChains = 0;
    double sampleRate = 0;
    std::vector<float> values;
    std::atomic<int> latency{0};
    VLMAAXPropertyHook hook = nullptr;
    void* hookUserData = nullptr;
    double beatPosition = -1, tempo = -1;
    int tempoCalls = 0;
    bool playing = false;
    std::atomic<bool> offline{false};
    std::atomic<std::uint64_t> late{0};
    int resets = 0, cleanups = 0, meterResets = 0, vizRefCalls = 0;
    std::vector<unsigned> blockSizes;  // the first 64 blocks
    std::vector<bool> sideChainFlags;
    void* sketch = nullptr;
};
