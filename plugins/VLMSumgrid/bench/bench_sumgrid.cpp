// Sumdiff Grid through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, at the defaults, at
// "L/R to M/S" and with every setting moving, with and without a sketch
// attached (its meter and goniometer feeds; nothing is drawn). The heap an
// instance holds after init is reported beside them.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "framework/testing/VLMProductBenchmark.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMSumgrid/src/VLMSumgridDSP.h"

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMSumgridDSP>, VLMHostFormat::AAX>;

// The sketch without its drawing: the DSP writes its feeds.
struct FeedOnlySketch final : VLMSumgridSketchFeed {
    explicit FeedOnlySketch(double rate) {
        addParamCount(VLMSumgridDSP::kParameterCount);
        goniometerFeed.init(float(rate), 512);
    }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};
using P = VLMSumgridDSP::Pid;
constexpr unsigned kBlock = 512;

enum Scene : int { kDefaults = 0, kToMidSide = 1, kMoving = 2 };

struct Bench {
    FeedOnlySketch sketch;  // outlives the engine
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    int blockCount = 0;

    Bench(double rate, int scene, bool attached) : sketch(rate) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(kBlock, rate, 2, 2, 0); });
        if (attached)
            engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        if (scene == kToMidSide)
            engine.setParameter(P::kOutputMode, 1, false);
        in.alloc(kBlock);
        out.alloc(kBlock);
        vlm::bench::fillNoise(in, 2, kBlock);
    }
    // Every 20th block while moving: a mode, a switch and both gains change,
    // so crossfades, fades and gain ramps run most of the time.
    void block(int scene) {
        if (scene == kMoving && blockCount % 20 == 0) {
            const int k = blockCount / 20;
            engine.setParameter(P::kInputMode + k % 3, float((k / 3) % 2), false);
            engine.setParameter(P::kMidGain, float(-(k % 24)), false);
            engine.setParameter(P::kSideGain, float(k % 12), false);
            engine.setParameter(P::kSideOnOff, float((k / 5) % 2), false);
        }
        ++blockCount;
        engine.process(&in, &out, kBlock, nullptr, false);
    }
};

// Arguments: rate, scene, sketch attached (0/1).
void BM_SumgridEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(1));
    Bench b(rate, scene, state.range(2) != 0);
    for (int i = 0; i < 20; ++i)
        b.block(scene);
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        b.block(scene);
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_SumgridEngine)
    ->ArgNames({"rate", "scene", "sketch"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {kDefaults, kToMidSide, kMoving}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
