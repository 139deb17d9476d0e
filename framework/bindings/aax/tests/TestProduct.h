// A small product for the binding's tests: four parameters (on/off, a gain with
// a special value, tempo sync and a tempo on a 0.1 grid) on the tempo-synced
// layout, and an engine that records what the binding asks of it.
#pragma once

#include "framework/bindings/aax/VLMAAX_Engine.h"

#include <atomic>
#include <vector>

namespace testproduct {

enum Pid : int { kOnOff = 0, kGain = 1, kTempoSync = 2, kTempo = 3, kCount = 4 };

struct Engine final : VLMAAXEngine {
    // The engines alive in the process, in creation order.
    static std::vector<Engine*>& all();
    static Engine& last() { return *all().back(); }

    Engine();
    ~Engine() override;
    void init(unsigned maxFrames, double sampleRate, unsigned inputs, unsigned outputs, unsigned sideChains) override;
    void setPropertyHook(VLMAAXPropertyHook hook, void* userData) override;
    void reset() override { ++resets; }
    void cleanup() override { ++cleanups; }
    void setParameter(int pid, float value, bool) noexcept override { values[pid] = value; }
    float getParameter(int pid) const noexcept override { return values[pid]; }
    void setBeatAndTempo(double beat, double bpm) noexcept override {
        beatPosition = beat;
        tempo = bpm;
        ++tempoCalls;
    }
    void setIsPlaying(bool isPlaying) noexcept override { playing = isPlaying; }
    // Output channel c = input channel min(c, inputs - 1) times the gain (dB),
    // plus the side-chain channel when one is passed.
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, unsigned frames, const void*,
                 bool sideChain) noexcept override;
    int getLatencyInSamps() const noexcept override { return latency.load(); }
    void resetNumericMeter() noexcept override { ++meterResets; }
    void* vizRef() const noexcept override { return sketch; }
    void setVizRef(void* newSketch) noexcept override {
        sketch = newSketch;
        ++vizRefCalls;
    }
    // Reports a latency change the way the engine does (property 12).
    void announceLatency(int samples) {
        latency = samples;
        hook(hookUserData, 12);
    }

    unsigned maxFrames = 0, inputs = 0, outputs = 0, sideChains = 0;
    double sampleRate = 0;
    float values[kCount] = {};
    std::atomic<int> latency{0};
    VLMAAXPropertyHook hook = nullptr;
    void* hookUserData = nullptr;
    double beatPosition = -1, tempo = -1;
    int tempoCalls = 0;
    bool playing = false;
    int resets = 0, cleanups = 0, meterResets = 0, vizRefCalls = 0;
    std::vector<unsigned> blockSizes;
    std::vector<bool> sideChainFlags;
    void* sketch = nullptr;
};

// Latency a new engine starts with.
inline int gInitialLatency = 0;

} // namespace testproduct
