// Sumdiff Grid through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, at the defaults, at
// "L/R to M/S" and with every setting moving, with and without a sketch
// attached (its meter and goniometer feeds; nothing is drawn). The heap an
// instance holds after init is reported beside them.
#include <malloc.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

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

// CPU time of the calling thread, so a block the scheduler preempted on a
// busy machine does not count as slow.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum Scene : int { kDefaults = 0, kToMidSide = 1, kMoving = 2 };

struct Bench {
    FeedOnlySketch sketch;  // outlives the engine
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    int blockCount = 0;

    Bench(double rate, int scene, bool attached) : sketch(rate) {
        const std::size_t before = mallinfo2().uordblks;
        engine.init(kBlock, rate, 2, 2, 0);
        heapBytes = mallinfo2().uordblks - before;
        if (attached)
            engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        if (scene == kToMidSide)
            engine.setParameter(P::kOutputMode, 1, false);
        in.alloc(kBlock);
        out.alloc(kBlock);
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < kBlock; ++i)
                in.channels[c][i] = dist(gen);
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
}
BENCHMARK(BM_SumgridEngine)
    ->ArgNames({"rate", "scene", "sketch"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {kDefaults, kToMidSide, kMoving}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
