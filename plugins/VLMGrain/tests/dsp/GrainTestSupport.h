#pragma once

// Grain Floor through the engine as every binary runs it, a GL-free sketch to
// attach, and the test signals.
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "framework/testing/VLMBlockRunner.h"
#include "plugins/VLMGrain/src/VLMGrainDSP.h"

#include <random>

namespace grain_test {

using GrainEngine = VLMPublicDSP<VLMProduct<VLMGrainDSP>, VLMHostFormat::AAX>;
using vlm::testing::Signal;
using P = VLMGrainDSP::Pid;

// Grain's sketch without its drawing: what the DSP writes, readable by tests.
struct FeedOnlySketch final : VLMGrainSketchFeed {
    explicit FeedOnlySketch(unsigned channels = 2, double rate = 44100, unsigned maxFrames = 512) {
        addParamCount(VLMGrainDSP::kParameterCount);
        initBitScope(channels, rate, maxFrames);
    }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

// Independent uniform noise of the given peak in every channel, reproducible.
inline Signal<float> noise(unsigned channels, size_t frames, float peak = 0.5f, unsigned seed = 7) {
    return vlm::testing::uniformNoise(channels, frames, peak, seed);
}

inline vlm::testing::BlockProcessor<float> through(GrainEngine& engine) {
    return [&engine](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
        engine.process(const_cast<VLMAudioBuffer<float>*>(&in), &out, n, nullptr, false);
    };
}

// Runs `input` through in blocks of `block` frames.
inline Signal<float> run(GrainEngine& engine, const Signal<float>& input, unsigned block = 512) {
    const unsigned sizes[] = {block};
    return vlm::testing::runInBlocks<float>(input, static_cast<unsigned>(input.size()), sizes,
                                            through(engine));
}

// Sets Bit Depth, Dither Amount, Auto Blanking and Noise Shaping.
inline void setAll(GrainEngine& engine, float bitDepth, float dither, float blanking, float shaping) {
    engine.setParameter(P::kBitDepth, bitDepth, false);
    engine.setParameter(P::kDitherAmount, dither, false);
    engine.setParameter(P::kAutoBlanking, blanking, false);
    engine.setParameter(P::kNoiseShaping, shaping, false);
}

}  // namespace grain_test
