// Earbridge through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels) and the real-time factor (audio time /
// CPU time) at the defaults, at 44.1 to 192 kHz. A second family times the
// worst block: the one in which a bass or treble setting changes, which
// computes both dB curves and designs the EQ's minimum-phase FIR (1024 to
// 4096 taps) on the audio thread.
#include "framework/testing/VLMProductBenchmark.h"
#include "framework/audio/VLMPublicDSP.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMEarbridge/src/VLMEarbridgeDSP.h"

#include <benchmark/benchmark.h>

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMEarbridgeDSP>, VLMHostFormat::AAX>;
constexpr unsigned kBlock = 512;

struct Bench {
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};

    explicit Bench(double rate) {
        engine.init(kBlock, rate, 2, 2, 0);
        engine.setIsPlaying(true);
        in.alloc(kBlock);
        out.alloc(kBlock);
        vlm::bench::fillNoise(in, 2, kBlock);
    }
    void block() { engine.process(&in, &out, kBlock, nullptr, false); }
    // Past the first design, the soft start and every ramp.
    void settle(double rate) {
        for (int i = 0; i < int(rate / kBlock) + 1; ++i)
            block();
    }
};

void BM_EarbridgeEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate);
    b.settle(rate);
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        b.block();
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
}
BENCHMARK(BM_EarbridgeEngine)
    ->ArgName("rate")
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Arg(192000)
    ->Unit(benchmark::kMicrosecond);

// The block in which Bass Gain changes, next to the block's own duration
// (block_ms). The blocks that let the EQ crossfade run out are not timed.
void BM_EarbridgeEQChangeBlock(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate);
    b.settle(rate);
    float gain = 0;
    for (auto _ : state) {
        gain = gain == 0 ? 6.0f : 0.0f;
        b.engine.setParameter(VLMEarbridgeDSP::kBassGain, gain, false);
        b.block();
        state.PauseTiming();
        for (int i = 0; i < int(0.1 * rate / kBlock) + 1; ++i)
            b.block();
        state.ResumeTiming();
    }
    state.counters["block_ms"] = 1000.0 * kBlock / rate;
}
BENCHMARK(BM_EarbridgeEQChangeBlock)
    ->ArgName("rate")
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Arg(192000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
