// Shade Engine through the engine (its Audio Unit build), stereo, 512-frame
// blocks: nanoseconds per sample (per frame of both channels), the real-time
// factor (audio time / CPU time) and the slowest block against its own
// duration, in normal and HQ mode, at the defaults, at "Hi-Fi" (shelves
// designed once) and with the curve moving (a new FIR design every 20th
// block). BM_ShadeCurveChange times the blocks after a curve change, one of
// which takes the design (made on the background queue) up. The heap an
// instance holds after init (both instances) is reported beside them.

#include <benchmark/benchmark.h>

#include "framework/testing/VLMProductBenchmark.h"
#include "plugins/VLMShade/src/VLMShadeDSP.h"

namespace {

using Description = VLMShadeDescription;
using P = VLMShadeDSP::Pid;

enum Scene : int { kDefaults = 0, kHiFi = 1, kMoving = 2 };

struct Bench {
    vlm::bench::ProductEngine<VLMShadeDSP> product;
    int blockCount = 0;

    Bench(double rate, int scene, bool hq) : product(rate) {
        if (scene == kHiFi)
            product.setPreset(VLMPresetIndex<Description>("Hi-Fi"));
        product.set(P::kHQMode, hq ? 1.0f : 0.0f);
    }
    // Every 20th block while moving: a new treble gain (and so a new design).
    void block(int scene) {
        if (scene == kMoving && blockCount % 20 == 0)
            product.set(P::kTrebleGain, float(blockCount / 20 % 24) * 0.5f - 6.0f);
        ++blockCount;
        product.block();
    }
};

// Arguments: rate, scene, HQ (0/1).
void BM_ShadeEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(1));
    Bench b(rate, scene, state.range(2) != 0);
    vlm::bench::timeProductSteps(state, rate, b.product, 40, [&] { b.block(scene); });
}
BENCHMARK(BM_ShadeEngine)
    ->ArgNames({"rate", "scene", "hq"})
    ->ArgsProduct({{44100, 48000}, {kDefaults, kHiFi, kMoving}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A curve change as a live host's audio thread sees it: the block that asks
// for the designs and the blocks of the 0.15 s after it, one of which takes
// them up (the EQs' partitions and the start of their crossfades).
// worst_block_us is the longest of those blocks in thread CPU time over every
// change, mean_worst_block_us its mean per change, late_designs the designs
// not ready at their block.
void BM_ShadeCurveChange(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate, kDefaults, state.range(1) != 0);
    for (int i = 0; i < 40; ++i)
        b.block(kDefaults);
    int k = 0;
    vlm::bench::timeBlocksAfterChanges(
        state, rate, b.product.kBlock, 0.15,
        [&] { b.product.set(P::kTrebleGain, float(++k % 24) * 0.5f - 6.0f); }, [&b] { b.block(kDefaults); });
    state.counters["late_designs"] = double(b.product.engine.lateDesignAdoptions());
}
BENCHMARK(BM_ShadeCurveChange)
    ->ArgNames({"rate", "hq"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
