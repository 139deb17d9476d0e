// Pulse Engine through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, normal and HQ, at
// the defaults, at "Rotary Whirl" (harmonic type, full tube colour) and with
// settings moving (rate glides, trem type fades, wave and phase ramps), with
// the sketch attached (its phase write; nothing is drawn). The heap an
// instance holds after init is reported beside them.
#include <malloc.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMPulse/src/VLMPulseDSP.h"

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMPulseDSP>, VLMHostFormat::AAX>;
using D = VLMPulseDescription;

// The sketch without its drawing: the DSP writes its phase.
struct FeedOnlySketch final : VLMPulseSketchFeed {
    FeedOnlySketch() { addParamCount(D::kParameterCount); }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};
constexpr unsigned kBlock = 512;

// CPU time of the calling thread, so a block the scheduler preempted on a
// busy machine does not count as slow.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum Scene : int { kDefaults = 0, kRotaryWhirl = 1, kMoving = 2 };

struct Bench {
    FeedOnlySketch sketch;  // outlives the engine
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    int blockCount = 0;

    Bench(double rate, int scene, bool hq) {
        const std::size_t before = mallinfo2().uordblks;
        engine.init(kBlock, rate, 2, 2, 0);
        heapBytes = mallinfo2().uordblks - before;
        engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        if (scene == kRotaryWhirl)
            VLMForEachPresetValue<D>(VLMPresetIndex<D>("Rotary Whirl"),
                                     [this](int pid, float v) { engine.setParameter(pid, v, false); });
        in.alloc(kBlock);
        out.alloc(kBlock);
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < kBlock; ++i)
                in.channels[c][i] = dist(gen);
        if (hq) {
            engine.setParameter(D::kHQMode, 1, false);
            // The HQ instance is made on the engine's queue; run until it takes over.
            for (int i = 0; i < 2000 && !engine.currentHQ(); ++i)
                block(scene);
        }
    }
    // Every 10th block while moving: rate, wave and phase offset change, and
    // every 40th the trem type, so glides, filter redesigns and fades run.
    void block(int scene) {
        if (scene == kMoving && blockCount % 10 == 0) {
            const int k = blockCount / 10;
            engine.setParameter(D::kRate, float(1 + k % 19), false);
            engine.setParameter(D::kWave, float((k * 37) % 101), false);
            engine.setParameter(D::kPhaseOffset, float((k * 45) % 361), false);
            if (k % 4 == 0)
                engine.setParameter(D::kTremType, float(k / 4 % 9), false);
        }
        ++blockCount;
        engine.process(&in, &out, kBlock, nullptr, false);
    }
};

// Arguments: rate, scene, HQ (0/1).
void BM_PulseEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(1));
    Bench b(rate, scene, state.range(2) != 0);
    for (int i = 0; i < 20; ++i)
        b.block(scene);
    double worst = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        b.block(scene);
        worst = std::max(worst, threadSeconds() - start);
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    }
    const double frames = double(state.iterations()) * kBlock;
    state.counters["ns_per_sample"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
    state.counters["worst_block_us"] = worst * 1e6;
    // The slowest block's share of the audio it holds (1 would be a dropout),
    // in CPU time of the processing thread.
    state.counters["worst_block_share"] = worst / (kBlock / rate);
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
    state.counters["hq_active"] = b.engine.currentHQ() ? 1 : 0;
}
BENCHMARK(BM_PulseEngine)
    ->ArgNames({"rate", "scene", "hq"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {kDefaults, kRotaryWhirl, kMoving}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
