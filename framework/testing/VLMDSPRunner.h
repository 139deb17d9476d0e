#pragma once
// Drives one product DSP instance as the engine does (changed flags raised at
// the start of a block, cleared and copied into `previous` after it), so a
// product's tests can look at the instance between blocks.

#include <span>

#include "framework/audio/VLMAbstractDSP.h"
#include "framework/testing/VLMBlockRunner.h"

namespace vlm::testing {

template <class DSP>
class DSPRunner {
public:
    DSPRunner(double sampleRate, unsigned maxFrames, unsigned inputs, unsigned outputs,
              unsigned oversampling = 0)
        : numOutputs_(outputs) {
        dsp.init(maxFrames, sampleRate, inputs, outputs, 0, oversampling);
    }
    ~DSPRunner() { dsp.cleanup(); }
    DSPRunner(const DSPRunner&) = delete;
    DSPRunner& operator=(const DSPRunner&) = delete;

    void set(int pid, float value) { dsp.setParameter(pid, value, false); }

    // Runs `input` through in blocks whose sizes cycle through `blocks`.
    Signal<float> run(const Signal<float>& input, std::span<const unsigned> blocks) {
        return runInBlocks<float>(
            input, numOutputs_, blocks,
            [this](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
                processBlock(const_cast<VLMAudioBuffer<float>*>(&in), &out, n);
            });
    }
    Signal<float> run(const Signal<float>& input, unsigned block) {
        const unsigned sizes[] = {block};
        return run(input, sizes);
    }

    void processBlock(VLMAudioBuffer<float>* in, VLMAudioBuffer<float>* out, unsigned n) {
        const unsigned count = dsp.storedParameterCount();
        for (unsigned p = 0; p < count; ++p) {
            VLMParameterValue& v = dsp.params[p];
            v.changed = v.pending || v.value != v.previous;
            v.pending = false;
        }
        dsp.process(in, out, nullptr, n, kOfflineBlock, false);
        for (unsigned p = 0; p < count; ++p) {
            dsp.params[p].previous = dsp.params[p].value;
            dsp.params[p].changed = false;
        }
    }

    DSP dsp;

private:
    unsigned numOutputs_;
};

}  // namespace vlm::testing
