// Swoopline through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, in normal and HQ
// mode, at the defaults and with the filter settings moving (glides of the
// frequency, slope and type, so the program cascades recompute every sample);
// the heap an instance holds after init.
#include <malloc.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMSwoop/src/VLMSwoopDSP.h"

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMSwoopDSP>, VLMHostFormat::AAX>;
using P = VLMSwoopDSP;
constexpr unsigned kBlock = 512;

// CPU time of the calling thread, so a block the scheduler preempted on a
// busy machine does not count as slow.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum Scene : int { kDefaults = 0, kMoving = 1 };

struct Bench {
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    int blockCount = 0;

    Bench(double rate, bool hq) {
        const std::size_t before = mallinfo2().uordblks;
        engine.init(kBlock, rate, 2, 2, 0);
        heapBytes = mallinfo2().uordblks - before;
        engine.setParameter(P::kHQMode, hq ? 1.0f : 0.0f, false);
        in.alloc(kBlock);
        out.alloc(kBlock);
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < kBlock; ++i)
                in.channels[c][i] = dist(gen);
    }
    // While moving, every 20th block changes the frequency, slope, type and
    // threshold: the glides run most of the time.
    void block(int scene) {
        if (scene == kMoving && blockCount % 20 == 0) {
            const int k = blockCount / 20;
            engine.setParameter(P::kFilterFreq, float(200 + 700 * (k % 9)), false);
            engine.setParameter(P::kFilterSlope, float(6 + 18 * (k % 6)), false);
            engine.setParameter(P::kFilterType, float(k % 3), false);
            engine.setParameter(P::kLimSatThreshold, float(-(k % 12)), false);
        }
        ++blockCount;
        engine.process(&in, &out, kBlock, nullptr, false);
    }
};

// Arguments: rate, HQ (0/1), scene.
void BM_SwoopEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(2));
    Bench b(rate, state.range(1) != 0);
    for (int i = 0; i < 40; ++i)
        b.block(scene);  // past the HQ switch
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
    // The slowest block's share of the audio it holds (1 would be a dropout).
    state.counters["worst_block_share"] = worst / (kBlock / rate);
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_SwoopEngine)
    ->ArgNames({"rate", "hq", "scene"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}, {kDefaults, kMoving}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
