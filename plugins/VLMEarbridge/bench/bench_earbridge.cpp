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

// A Bass Gain change as a live host's audio thread sees it: the block that
// asks for the design (made on the background queue) and the blocks of the
// 0.15 s after it, one of which takes it up and starts the EQ's crossfade;
// the slowest of them against the block's own duration (block_ms).
void BM_EarbridgeEQChangeBlock(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate);
    b.settle(rate);
    float gain = 0;
    double worst = 0;
    for (auto _ : state) {
        gain = gain == 0 ? 6.0f : 0.0f;
        b.engine.setParameter(VLMEarbridgeDSP::kBassGain, gain, false);
        for (int i = 0; i < int(0.15 * rate / kBlock) + 1; ++i) {
            const double start = vlm::bench::threadSeconds();
            b.block();
            worst = std::max(worst, vlm::bench::threadSeconds() - start);
        }
    }
    state.counters["block_ms"] = 1000.0 * kBlock / rate;
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_block_share"] = worst / (kBlock / rate);
    state.counters["late_designs"] = double(b.engine.lateDesignAdoptions());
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
