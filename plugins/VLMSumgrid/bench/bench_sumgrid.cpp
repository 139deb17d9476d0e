// Sumdiff Grid through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, at the defaults, at
// "L/R to M/S" and with every setting moving, with and without a sketch
// attached (its meter and goniometer feeds; nothing is drawn). The heap an
// instance holds after init is reported beside them.

#include <benchmark/benchmark.h>

#include "framework/testing/VLMProductBenchmark.h"
#include "plugins/VLMSumgrid/src/VLMSumgridDSP.h"

namespace {

using P = VLMSumgridDSP::Pid;

enum Scene : int { kDefaults = 0, kToMidSide = 1, kMoving = 2 };

struct Bench {
    vlm::bench::FeedOnlySketch<VLMSumgridSketchFeed> sketch{
        VLMSumgridDSP::kParameterCount};  // outlives the engine
    vlm::bench::ProductEngine<VLMSumgridDSP> product;
    int blockCount = 0;

    Bench(double rate, int scene, bool attached)
        : product(rate, attached ? static_cast<QKGLSketchAbstract*>(&sketch) : nullptr) {
        sketch.goniometerFeed.init(float(rate), 512);
        if (scene == kToMidSide)
            product.set(P::kOutputMode, 1);
    }
    // Every 20th block while moving: a mode, a switch and both gains change,
    // so crossfades, fades and gain ramps run most of the time.
    void block(int scene) {
        if (scene == kMoving && blockCount % 20 == 0) {
            const int k = blockCount / 20;
            product.set(P::kInputMode + k % 3, float((k / 3) % 2));
            product.set(P::kMidGain, float(-(k % 24)));
            product.set(P::kSideGain, float(k % 12));
            product.set(P::kSideOnOff, float((k / 5) % 2));
        }
        ++blockCount;
        product.block();
    }
};

// Arguments: rate, scene, sketch attached (0/1).
void BM_SumgridEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(1));
    Bench b(rate, scene, state.range(2) != 0);
    vlm::bench::timeProductSteps(state, rate, b.product, 20, [&] { b.block(scene); });
}
BENCHMARK(BM_SumgridEngine)
    ->ArgNames({"rate", "scene", "sketch"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {kDefaults, kToMidSide, kMoving}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
