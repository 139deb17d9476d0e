#pragma once

// Drives one VLMDriftDSP as the engine does (changed flags raised at the start
// of a block, cleared and copied into `previous` after it), so tests can look
// at the instance between blocks.
#include "plugins/VLMDrift/src/VLMDriftDSP.h"

#include "framework/testing/VLMBlockRunner.h"

namespace drift_test {

class DriftRunner {
public:
    DriftRunner(double sampleRate, unsigned maxFrames, unsigned inputs, unsigned outputs,
                unsigned oversampling = 0)
        : numOutputs_(outputs) {
        dsp.init(maxFrames, sampleRate, inputs, outputs, 0, oversampling);
    }
    ~DriftRunner() { dsp.cleanup(); }

    void set(int pid, float value) { dsp.setParameter(pid, value, false); }

    // Runs `input` through in blocks of `block` frames.
    vlm::testing::Signal<float> run(const vlm::testing::Signal<float>& input, unsigned block) {
        const unsigned sizes[] = {block};
        return vlm::testing::runInBlocks<float>(
            input, numOutputs_, sizes,
            [this](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
                processBlock(const_cast<VLMAudioBuffer<float>*>(&in), &out, n);
            });
    }

    void processBlock(VLMAudioBuffer<float>* in, VLMAudioBuffer<float>* out, unsigned n) {
        const unsigned count = dsp.storedParameterCount();
        for (unsigned p = 0; p < count; ++p) {
            VLMParameterValue& v = dsp.params[p];
            v.changed = v.pending || v.value != v.previous;
            v.pending = false;
        }
        dsp.process(in, out, nullptr, n, nullptr, false);
        for (unsigned p = 0; p < count; ++p) {
            dsp.params[p].previous = dsp.params[p].value;
            dsp.params[p].changed = false;
        }
    }

    VLMDriftDSP dsp;

private:
    unsigned numOutputs_;
};

}  // namespace drift_test
