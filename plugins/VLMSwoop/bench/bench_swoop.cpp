// Swoopline through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, in normal and HQ
// mode, at the defaults and with the filter settings moving (glides of the
// frequency, slope and type, so the program cascades recompute every sample);
// the heap an instance holds after init.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "framework/testing/VLMProductBenchmark.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMSwoop/src/VLMSwoopDSP.h"

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMSwoopDSP>, VLMHostFormat::AAX>;
using P = VLMSwoopDSP;
constexpr unsigned kBlock = 512;

enum Scene : int { kDefaults = 0, kMoving = 1 };

struct Bench {
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    int blockCount = 0;

    Bench(double rate, bool hq) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(kBlock, rate, 2, 2, 0); });
        engine.setParameter(P::kHQMode, hq ? 1.0f : 0.0f, false);
        in.alloc(kBlock);
        out.alloc(kBlock);
        vlm::bench::fillNoise(in, 2, kBlock);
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
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        b.block(scene);
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_SwoopEngine)
    ->ArgNames({"rate", "hq", "scene"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}, {kDefaults, kMoving}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
