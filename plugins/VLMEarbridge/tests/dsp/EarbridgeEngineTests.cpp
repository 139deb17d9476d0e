// Earbridge run the way a host runs it: through the engine (the product's own
// engine description), with every factory preset applied, a sketch feed
// attached, and the audio-thread allocation/lock monitor watching.
#include "framework/audio/VLMPublicDSP.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/testing/VLMBlockRunner.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMEarbridge/src/VLMEarbridgeDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMEarbridgeDSP>, VLMHostFormat::AAX>;
using vlm::testing::Signal;

// The product's sketch without its drawing: counts what the DSP feeds it.
struct FeedOnlySketch final : VLMEarbridgeSketchFeed {
    FeedOnlySketch() { addParamCount(VLMEarbridgeDSP::kParameterCount); }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
    void feedOutput(const VLMAudioBuffer<float>* output, unsigned frames) noexcept override {
        fed += frames;
        if (frames > 0)
            lastLeft = output->channels[0][frames - 1];
    }
    std::uint64_t fed = 0;
    float lastLeft = 0;
};

Signal<float> noise(std::size_t frames, std::uint32_t seed) {
    Signal<float> s(2, std::vector<float>(frames));
    for (auto& channel : s)
        for (float& x : channel) {
            seed = seed * 1664525u + 1013904223u;
            x = float(int32_t(seed)) / 2147483648.0f * 0.5f;
        }
    return s;
}

void applyPreset(Engine& engine, int index) {
    const VLMPlist values = PresetIndexToPresetValues(index);
    ASSERT_EQ(values.count(), 16u);
    for (unsigned pid = 0; pid < 16; ++pid)
        engine.setParameter(int(pid), float(values[pid].doubleValue()), false);
}

// Runs `in` through in blocks of `block` frames into `out` (sized like `in`)
// through two views made beforehand, allocating nothing.
void runInto(Engine& engine, const Signal<float>& in, Signal<float>& out, unsigned block,
             VLMAudioBuffer<float>& inView, VLMAudioBuffer<float>& outView) {
    for (std::size_t at = 0; at < in[0].size(); at += block) {
        const unsigned n = unsigned(std::min<std::size_t>(block, in[0].size() - at));
        for (unsigned c = 0; c < 2; ++c) {
            inView.channels[c] = const_cast<float*>(in[c].data()) + at;
            outView.channels[c] = out[c].data() + at;
        }
        engine.process(&inView, &outView, n, nullptr, false);
    }
}

Signal<float> run(Engine& engine, const Signal<float>& in, unsigned block) {
    const unsigned sizes[] = {block};
    return vlm::testing::runInBlocks<float>(
        in, 2, sizes, [&engine](const VLMAudioBuffer<float>& i, VLMAudioBuffer<float>& o, unsigned n) {
            engine.process(const_cast<VLMAudioBuffer<float>*>(&i), &o, n, nullptr, false);
        });
}

// Every preset at every rate and several block sizes, on noise then silence:
// finite output, no allocation or lock on the audio thread, the sketch fed
// with every frame.
TEST(EarbridgeEngine, EveryPresetAtEveryRate) {
    const Signal<float> in = noise(3000, 3);
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (unsigned block : {7u, 512u}) {
            Engine engine;
            engine.init(512, rate, 2, 2, 0);
            FeedOnlySketch sketch;
            engine.setVizRef(&sketch);
            engine.setIsPlaying(true);
            vlm::testing::AudioThreadMonitor monitor;
            std::uint64_t frames = 0;
            Signal<float> out = in;
            VLMAudioBuffer<float> inView(2), outView(2);
            for (int preset = 0; preset <= 20; ++preset) {
                applyPreset(engine, preset);
                monitor.run([&] { runInto(engine, in, out, block, inView, outView); });
                frames += in[0].size();
                for (const auto& channel : out)
                    for (float x : channel)
                        ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 4) << preset;
            }
            EXPECT_TRUE(monitor.clean()) << rate << " block " << block;
            EXPECT_EQ(sketch.fed, frames) << rate << " block " << block;
            const Signal<float> tail = run(engine, Signal<float>(2, std::vector<float>(48000, 0.0f)), 512);
            EXPECT_LT(std::fabs(tail[0].back()), 1e-6f);
            frames += tail[0].size();
            engine.setVizRef(nullptr);
            run(engine, in, 512);
            EXPECT_EQ(sketch.fed, frames);
            engine.cleanup();
        }
    }
}

// "Sides Only" gives (L - R) / 2 on both outputs once settled, "Mono Sum"
// (L + R) / 2, "Solo Left" silences the right.
TEST(EarbridgeEngine, MonitoringPresets) {
    struct Case {
        const char* name;
        float l, r, rl, rr;
    };
    const VLMParameter& presets = *GetPresets();
    for (const Case& c : {Case{"Sides Only", 0.5f, -0.5f, 0.5f, -0.5f},
                          Case{"Mono Sum", 0.5f, 0.5f, 0.5f, 0.5f}, Case{"Solo Left", 1, 0, 0, 0},
                          Case{"Solo Right", 0, 0, 0, 1}, Case{"Mono Sum to Left", 0.5f, 0.5f, 0, 0}}) {
        Engine engine;
        engine.init(512, 48000, 2, 2, 0);
        run(engine, noise(4800, 1), 512);  // change after the first block: a crossfade
        const auto index = VLMPresetIndexForName(presets, VLMPlist(c.name));
        ASSERT_TRUE(index && *index >= 0) << c.name;
        applyPreset(engine, int(*index));
        const Signal<float> in = noise(48000, 9);
        const Signal<float> out = run(engine, in, 512);
        for (std::size_t i = 24000; i < in[0].size(); ++i) {
            ASSERT_NEAR(out[0][i], c.l * in[0][i] + c.r * in[1][i], 1e-5f) << c.name << " " << i;
            ASSERT_NEAR(out[1][i], c.rl * in[0][i] + c.rr * in[1][i], 1e-5f) << c.name << " " << i;
        }
        engine.cleanup();
    }
}

}  // namespace
