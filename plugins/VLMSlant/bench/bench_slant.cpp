// Slantwise through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, in normal and HQ
// mode, at the defaults, with tilt and both cuts on, and with every setting
// moving; the heap an instance holds after init. BM_SlantTiltChange times the
// blocks in which the tilt changes (a new FIR is designed) against their
// duration. The gliding scene keeps both cuts gliding (frequency, slope and
// resonance), so their filters are designed again every sample.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "framework/testing/VLMProductBenchmark.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMSlant/src/VLMSlantDSP.h"

namespace {

using vlm::bench::threadSeconds;

using Engine = VLMPublicDSP<VLMProduct<VLMSlantDSP>, VLMHostFormat::AAX>;
using P = VLMSlantDSP;
constexpr unsigned kBlock = 512;

enum Scene : int { kDefaults = 0, kShaped = 1, kMoving = 2, kGliding = 3 };

struct Bench {
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    int blockCount = 0;
    int glideEvery = 1;  // blocks

    Bench(double rate, bool hq, int scene) : glideEvery(std::max(1, int(0.01 * rate / kBlock))) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(kBlock, rate, 2, 2, 0); });
        engine.setParameter(P::kHQMode, hq ? 1.0f : 0.0f, false);
        if (scene != kDefaults) {
            engine.setParameter(P::kTiltGain, 6, false);
            engine.setParameter(P::kFilterRangeLow, 60, false);
            engine.setParameter(P::kFilterRangeHigh, 12000, false);
            engine.setParameter(P::kFilterResonanceHigh, 3, false);
        }
        in.alloc(kBlock);
        out.alloc(kBlock);
        vlm::bench::fillNoise(in, 2, kBlock);
    }
    // While moving, every 20th block changes the tilt, a cut's frequency and
    // slope and the output gain: designs, glides and ramps run most of the time.
    void block(int scene) {
        if (scene == kMoving && blockCount % 20 == 0) {
            const int k = blockCount / 20;
            engine.setParameter(P::kTiltGain, float(k % 13) - 6, false);
            engine.setParameter(P::kFilterRangeHigh, float(3000 + 1000 * (k % 9)), false);
            engine.setParameter(P::kFilterSlopeLow, float(6 + 6 * (k % 7)), false);
            engine.setParameter(P::kOutputGain, float(-(k % 12)), false);
        }
        // A glide lasts at least 125 ms: a change every 10 ms keeps both cuts
        // moving all the time.
        if (scene == kGliding && blockCount % glideEvery == 0) {
            const bool up = (blockCount / glideEvery) % 2 != 0;
            engine.setParameter(P::kFilterRangeHigh, up ? 8000 : 2000, false);
            engine.setParameter(P::kFilterRangeLow, up ? 400 : 80, false);
            engine.setParameter(P::kFilterSlopeHigh, up ? 42 : 12, false);
            engine.setParameter(P::kFilterSlopeLow, up ? 12 : 42, false);
            engine.setParameter(P::kFilterResonanceHigh, up ? 6 : 0, false);
            engine.setParameter(P::kFilterResonanceLow, up ? 0 : 6, false);
        }
        ++blockCount;
        engine.process(&in, &out, kBlock, nullptr, false);
    }
};

// Arguments: rate, HQ (0/1), scene.
void BM_SlantEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(2));
    Bench b(rate, state.range(1) != 0, scene);
    for (int i = 0; i < 40; ++i)
        b.block(scene);  // past the HQ switch and the first designs
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        b.block(scene);
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_SlantEngine)
    ->ArgNames({"rate", "hq", "scene"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}, {kDefaults, kShaped, kMoving, kGliding}})
    ->Unit(benchmark::kMicrosecond);

// Blocks in which the tilt gain changes, one every 40 blocks (the previous
// FIR's crossfade has ended): the cost of a redesign in its block.
void BM_SlantTiltChange(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate, state.range(1) != 0, kShaped);
    for (int i = 0; i < 40; ++i)
        b.block(kShaped);
    double worst = 0, total = 0;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 39; ++i)
            b.block(kShaped);
        b.engine.setParameter(P::kTiltGain, float(++k % 2 ? 9 : -9), false);
        state.ResumeTiming();
        const double start = threadSeconds();
        b.block(kShaped);
        const double spent = threadSeconds() - start;
        worst = std::max(worst, spent);
        total += spent;
    }
    state.counters["mean_block_us"] = total / double(state.iterations()) * 1e6;
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_block_share"] = worst / (kBlock / rate);
}
BENCHMARK(BM_SlantTiltChange)
    ->ArgNames({"rate", "hq"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

// The tilt's design alone (curve, loudness compensation and the FIR's taps)
// as the DSP's block runs it, against a 512-frame block's duration.
void BM_SlantTiltDesign(benchmark::State& state) {
    const double rate = double(state.range(0));
    VLMTiltEQ<float> tilt(kBlock, 2, rate,
                          state.range(1) != 0 ? VLMSlantDSP::kHQFirLength : VLMSlantDSP::kFirLength);
    std::vector<double> reference(tilt.frequencies().size(), 1.0);
    VLMAudioBuffer<float> buffer(2);
    buffer.alloc(kBlock);
    double worst = 0;
    int k = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        tilt.setTiltParamsWithLoudnessRef(++k % 2 ? 9 : -9, 20, 20000, VLMTiltEQ_LoudnessMode::weightedRMS,
                                          reference.data());
        worst = std::max(worst, threadSeconds() - start);
        state.PauseTiming();
        for (int i = 0; i < 40; ++i)
            tilt.process(&buffer, kBlock);  // takes it up and ends the crossfade
        state.ResumeTiming();
    }
    state.counters["taps"] = tilt.length();
    state.counters["worst_design_us"] = worst * 1e6;
    state.counters["worst_design_share"] = worst / (kBlock / rate);
}
BENCHMARK(BM_SlantTiltDesign)
    ->ArgNames({"rate", "hq"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
