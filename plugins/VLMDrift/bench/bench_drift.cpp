// Drift through the engine, stereo, 512-frame blocks: nanoseconds per sample
// (per frame of both channels) and the real-time factor (audio time / CPU
// time), normal and HQ, at the default settings and at a heavy factory preset,
// with and without a sketch attached (the meter, phase and position writes),
// with the worst block of each run.
// A second family times the blocks around a change of the tape colour, whose
// minimum-phase FIR (8192 to 32768 taps) is designed on the background queue.
#include "framework/testing/VLMProductBenchmark.h"
#include "plugins/VLMDrift/tests/dsp/DriftEngineProduct.h"

#include <benchmark/benchmark.h>

namespace {

using drift_test::DriftEngine;

constexpr unsigned kBlock = 512;
using P = VLMDriftDescription;
// "Random Forward / Rewind": 256x amount, random mode on Amount and Speed,
// so sync fades and random ramps run on top of the tape stage.
constexpr int kHeavyPreset = VLMPresetIndex<P>("Random Forward / Rewind");
static_assert(kHeavyPreset >= 0);

struct Bench {
    drift_test::FeedOnlySketch sketch;  // outlives the engine
    DriftEngine engine;
    VLMAudioBuffer<float> in{2}, out{2};

    Bench(double rate, bool hq, int preset, bool attached = false) {
        engine.init(kBlock, rate, 2, 2, 0);
        if (attached)
            engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        VLMForEachPresetValue<P>(preset,
                                 [this](int pid, float value) { engine.setParameter(pid, value, false); });
        engine.setParameter(P::kHQMode, hq ? 1.0f : 0.0f, false);
        in.alloc(kBlock);
        out.alloc(kBlock);
        vlm::bench::fillNoise(in, 2, kBlock);
    }
    void block() { engine.process(&in, &out, kBlock, nullptr, false); }
    // Past the first designs, crossfades and fades.
    void settle(double rate) {
        for (int i = 0; i < int(rate / kBlock) + 1; ++i)
            block();
    }
};

// Arguments: rate, HQ (0/1), preset (-1 for the defaults), sketch attached (0/1).
void BM_DriftEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate, state.range(1) != 0, int(state.range(2)), state.range(3) != 0);
    b.settle(rate);
    vlm::bench::timeBlocks(state, rate, kBlock, [&b] {
        b.block();
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
}
BENCHMARK(BM_DriftEngine)
    ->ArgNames({"rate", "hq", "preset", "sketch"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}, {-1, kHeavyPreset}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A colour change as a live host's audio thread sees it: the block that asks
// for the design (made on the background queue) and the blocks of the 0.1 s
// after it, one of which takes the design up (the EQ's partitions of it and
// the start of its crossfade). worst_block_us is the longest of those blocks
// in thread CPU time over every change, mean_worst_block_us its mean per
// change, late_designs the designs not ready at their block.
void BM_DriftColourChange(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate, false, -1);
    b.settle(rate);
    float colour = 100;
    vlm::bench::timeBlocksAfterChanges(
        state, rate, kBlock, 0.1,
        [&] {
            colour = colour == 100 ? 150 : 100;
            b.engine.setParameter(P::kAnalogColor, colour, false);
        },
        [&b] { b.block(); });
    state.counters["late_designs"] = double(b.engine.lateDesignAdoptions());
}
BENCHMARK(BM_DriftColourChange)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(96000)
    ->Arg(192000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
