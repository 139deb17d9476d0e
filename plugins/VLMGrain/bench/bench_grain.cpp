// Grain Floor through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time /
// CPU time) and the slowest block at the factory presets from 44.1 to
// 192 kHz, with and without a sketch attached (the indicator and the bit
// scope's capture), and the heap of one instance. A second family times the block in
// which Noise Shaping changes (it puts another of the filters designed in
// init in place); its report gives the share of the block's own duration.
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMProductBenchmark.h"
#include "plugins/VLMGrain/tests/dsp/GrainTestSupport.h"

#include <benchmark/benchmark.h>

namespace {

using grain_test::GrainEngine;
using P = VLMGrainDSP::Pid;

constexpr unsigned kBlock = 512;

struct Bench {
    grain_test::FeedOnlySketch sketch;  // outlives the engine
    GrainEngine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;

    Bench(double rate, int preset, bool attached) : sketch(2, rate, kBlock) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(kBlock, rate, 2, 2, 0); });
        if (attached)
            engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        const VLMPlist values = PresetIndexToPresetValues(preset);
        for (unsigned i = 0; i < values.count(); ++i)
            engine.setParameter(int(i), values[i].floatValue(), false);
        in.alloc(kBlock);
        out.alloc(kBlock);
        vlm::bench::fillNoise(in, 2, kBlock);
        for (int i = 0; i < 8; ++i)
            block();  // past the first design
    }
    void block() { engine.process(&in, &out, kBlock, nullptr, false); }
};

// Arguments: rate, preset (0 "Default (Pass Thru)", 1 "CD Master", ...),
// sketch attached (0/1). The slowest block is given against its own
// duration (1 would be a dropout), beside the heap an instance holds.
void BM_GrainEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate, int(state.range(1)), state.range(2) != 0);
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        b.block();
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_GrainEngine)
    ->ArgNames({"rate", "preset", "sketch"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The block in which Noise Shaping changes (filter design included).
void BM_GrainDesignBlock(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate, 1, false);
    float shaping = 0;
    for (auto _ : state) {
        shaping = shaping == 0 ? 4 : 0;
        b.engine.setParameter(P::kNoiseShaping, shaping, false);
        b.block();
    }
    const double blockSeconds = kBlock / rate;
    state.counters["share_of_block"] = benchmark::Counter(
        double(state.iterations()) * blockSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GrainDesignBlock)
    ->ArgName("rate")
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Arg(192000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
