// Smearline through the engine, stereo: nanoseconds per sample (per frame of
// both channels), the real-time factor (audio time / CPU time) and the
// slowest block against its own duration, at the defaults and at three
// factory presets that exercise the loss modes (the bit-rate ladder's
// "32 kbps", Phase Jitter's "Static", "Deep Space Network" with packet
// repeats and auto gain) and with the filter moving in every block (its
// curve computed again each time), with the sketch's feeds attached (nothing
// is drawn). Blocks of 512 frames, and of 32, where a whole hop of the transform
// falls into one short block. The heap an instance holds after init is
// reported beside them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "framework/testing/VLMProductBenchmark.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMSmear/src/VLMSmearDSP.h"

namespace {

using vlm::bench::threadSeconds;

using Engine = VLMPublicDSP<VLMProduct<VLMSmearDSP>, VLMHostFormat::AAX>;
using D = VLMSmearDescription;

// The sketch without its drawing: the DSP writes its feeds.
struct FeedOnlySketch final : VLMSmearSketchFeed {
    FeedOnlySketch() { addParamCount(VLMSmearDSP::kParameterCount); }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

constexpr const char* kScenes[] = {"Default", "32 kbps", "Static", "Deep Space Network", "Cellphone Muzak"};
constexpr int kMovingFilter = 4;  // "Cellphone Muzak" with Low Cut Freq and Master Mix moving

struct Bench {
    FeedOnlySketch sketch;  // outlives the engine
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    unsigned block;
    int blocks = 0;

    Bench(double rate, int scene, unsigned blockFrames) : block(blockFrames) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(block, rate, 2, 2, 0); });
        engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        VLMForEachPresetValue<D>(VLMPresetIndex<D>(kScenes[scene]),
                                 [&](int pid, float v) { engine.setParameter(pid, v, false); });
        in.alloc(block);
        out.alloc(block);
    }
    // Noise, new in every block, so no spectrum repeats.
    void run(std::mt19937& gen, int scene) {
        if (scene == kMovingFilter) {
            engine.setParameter(D::kLowCutFreq, 200.0f + float(blocks % 300), false);
            engine.setParameter(D::kMasterMix, 90.0f + float(blocks % 10), false);
        }
        ++blocks;
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < block; ++i)
                in.channels[c][i] = dist(gen);
        engine.process(&in, &out, block, nullptr, false);
    }
};

// Arguments: rate, scene (index into kScenes), block frames.
void BM_SmearEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(1));
    const auto block = unsigned(state.range(2));
    Bench b(rate, scene, block);
    std::mt19937 gen(1);
    for (int i = 0; i < 20; ++i)
        b.run(gen, scene);
    double worst = 0, busy = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        b.run(gen, scene);
        const double spent = threadSeconds() - start;
        worst = std::max(worst, spent);
        busy += spent;
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    }
    const double frames = double(state.iterations()) * block;
    state.counters["ns_per_sample"] = busy / frames * 1e9;
    state.counters["realtime_factor"] = (frames / rate) / busy;
    state.counters["worst_block_us"] = worst * 1e6;
    // The slowest block's share of the audio it holds (1 would be a dropout).
    state.counters["worst_block_share"] = worst / (block / rate);
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_SmearEngine)
    ->ArgNames({"rate", "scene", "block"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1, 2, 3, kMovingFilter}, {512, 32, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
