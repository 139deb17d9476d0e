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
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMShade/src/VLMShadeDSP.h"

namespace {

using Description = VLMShadeDescription;
using Engine = VLMPublicDSP<VLMProduct<VLMShadeDSP>, VLMProductHostFormat<Description>>;
using P = VLMShadeDSP::Pid;
constexpr unsigned kBlock = 512;

enum Scene : int { kDefaults = 0, kHiFi = 1, kMoving = 2 };

struct Bench {
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    int blockCount = 0;

    Bench(double rate, int scene, bool hq) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(kBlock, rate, 2, 2, 0); });
        if (scene == kHiFi)
            VLMForEachPresetValue<Description>(VLMPresetIndex<Description>("Hi-Fi"),
                                               [&](int pid, float v) { set(pid, v); });
        set(P::kHQMode, hq ? 1.0f : 0.0f);
        in.alloc(kBlock);
        out.alloc(kBlock);
        vlm::bench::fillNoise(in, 2, kBlock);
    }
    void set(int pid, float v) { engine.setParameter(pid, VLMEngineValue<Description>(pid, v), false); }
    // Every 20th block while moving: a new treble gain (and so a new design).
    bool block(int scene) {
        const bool design = scene == kMoving && blockCount % 20 == 0;
        if (design)
            set(P::kTrebleGain, float(blockCount / 20 % 24) * 0.5f - 6.0f);
        ++blockCount;
        engine.process(&in, &out, kBlock, nullptr, false);
        return design;
    }
};

// Arguments: rate, scene, HQ (0/1).
void BM_ShadeEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(1));
    Bench b(rate, scene, state.range(2) != 0);
    for (int i = 0; i < 40; ++i)
        b.block(scene);
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        b.block(scene);
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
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
        state, rate, kBlock, 0.15, [&] { b.set(P::kTrebleGain, float(++k % 24) * 0.5f - 6.0f); },
        [&b] { b.block(kDefaults); });
    state.counters["late_designs"] = double(b.engine.lateDesignAdoptions());
}
BENCHMARK(BM_ShadeCurveChange)
    ->ArgNames({"rate", "hq"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
