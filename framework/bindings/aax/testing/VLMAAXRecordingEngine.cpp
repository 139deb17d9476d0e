/*
 * Implements an engine that writes down what it is told, so that a test can read the binding's
 * calls back from public fields. Each engine enters itself in a process-wide list when built and
 * leaves it when destroyed, which is how a test reaches an engine the binding created. Parameter
 * values are kept by pid and feed the gain in process, which also relies on the channel counts set
 * by init.
 */
#include "framework/bindings/aax/testing/VLMAAXRecordingEngine.h"

#include "framework/bindings/aax/VLMAAX_Product.h"

#include <algorithm>
#include <cmath>

VLMAAXEngine* VLMAAXCreateEngine() { return new VLMAAXRecordingEngine; }

std::vector<VLMAAXRecordingEngine*>& VLMAAXRecordingEngine::all() {
    static std::vector<VLMAAXRecordingEngine*> engines;
    return engines;
}

// The values start at zero and have their full size before init, so parameters may be set earlier.
// The latency is copied here, so a test has to set initialLatency before the engine is created.
VLMAAXRecordingEngine::VLMAAXRecordingEngine()
    : values(VLMAAXProduct().parameterCount), latency(initialLatency) {
    all().push_back(this);
}

VLMAAXRecordingEngine::~VLMAAXRecordingEngine() { std::erase(all(), this); }

void VLMAAXRecordingEngine::init(unsigned frames, double rate, unsigned in, unsigned out, unsigned sc) {
    maxFrames = frames;
    sampleRate = rate;
    inputs = in;
    outputs = out;
    sideChains = sc;
    // Reserved here so that process can append without allocating; it stops recording once the
    // capacity is used up. Before init the capacity is zero and no block is recorded.
    blockSizes.reserve(64);
    sideChainFlags.reserve(64);
}

void VLMAAXRecordingEngine::setPropertyHook(VLMAAXPropertyHook newHook, void* userData) {
    hook = newHook;
    hookUserData = userData;
}

void VLMAAXRecordingEngine::setParameter(int pid, float value, bool) noexcept {
    if (pid >= 0 && std::size_t(pid) < values.size())
        values[std::size_t(pid)] = value;
}

float VLMAAXRecordingEngine::getParameter(int pid) const noexcept {
    return pid >= 0 && std::size_t(pid) < values.size() ? values[std::size_t(pid)] : 0.0f;
}

void VLMAAXRecordingEngine::setBeatAndTempo(double beat, double bpm) noexcept {
    beatPosition = beat;
    tempo = bpm;
    ++tempoCalls;
}

void VLMAAXRecordingEngine::setVizRef(void* newSketch) noexcept {
    sketch = newSketch;
    ++vizRefCalls;
}

// The new latency is stored before the hook runs, so a receiver that asks for it from inside the
// hook gets the new value. A hook must have been set.
void VLMAAXRecordingEngine::announceLatency(int samples) {
    latency = samples;
    hook(hookUserData, 12);
}

void VLMAAXRecordingEngine::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                                    unsigned frames, const void*, bool sideChain) noexcept {
    if (blockSizes.size() < blockSizes.capacity()) {
        blockSizes.push_back(frames);
        sideChainFlags.push_back(sideChain);
    }
    // Decibels to a linear factor: 0 dB gives 1, -6 dB about 0.501, 20 dB gives 10.
    const float gain = gainPid >= 0 ? std::pow(10.0f, getParameter(gainPid) / 20.0f) : 1.0f;
    for (unsigned c = 0; c < outputs; ++c) {
        // With one input and two outputs, both outputs read channel 0. At least one input is
        // required, as inputs - 1 would wrap at zero. The side chain sits right after the main
        // inputs, at index inputs, and is added without the gain.
        const float* in = input->channels[std::min(c, inputs - 1)];
        for (unsigned i = 0; i < frames; ++i)
            output->channels[c][i] = in[i] * gain + (sideChain ? input->channels[inputs][i] : 0.0f);
    }
}
