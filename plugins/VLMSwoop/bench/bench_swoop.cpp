// Swoopline through the engine, stereo, host blocks of 512 frames and of one
// frame: nanoseconds per sample (per frame of both channels), the real-time
// factor (audio time / CPU time) and the slowest block against its own
// duration, in normal and HQ mode, at the defaults and with the filter
// settings moving (glides of the frequency, slope and type, so the program
// cascades recompute every sample); the heap an instance holds after init.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "framework/testing/VLMProductBenchmark.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMSwoop/src/VLMSwoopDSP.h"

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMSwoopDSP>, VLMHostFormat::AAX>;
using P = VLMSwoopDSP;
constexpr unsigned kMaxBlock = 512;

enum Scene : int { kDefaults = 0, kMoving = 1 };

struct Bench {
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    unsigned frames;
    long frameCount = 0;

    Bench(double rate, bool hq, unsigned blockFrames) : frames(blockFrames) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(kMaxBlock, rate, 2, 2, 0); });
        engine.setParameter(P::kHQMode, hq ? 1.0f : 0.0f, false);
        in.alloc(kMaxBlock);
        out.alloc(kMaxBlock);
        vlm::bench::fillNoise(in, 2, kMaxBlock);
    }
    // While moving, every 20 x 512 frames the frequency, slope, type and
    // threshold change: the glides run most of the time.
    void block(int scene) {
        constexpr long kEvery = 20 * long(kMaxBlock);
        if (scene == kMoving && frameCount % kEvery == 0) {
            const int k = int(frameCount / kEvery);
            engine.setParameter(P::kFilterFreq, float(200 + 700 * (k % 9)), false);
            engine.setParameter(P::kFilterSlope, float(6 + 18 * (k % 6)), false);
            engine.setParameter(P::kFilterType, float(k % 3), false);
            engine.setParameter(P::kLimSatThreshold, float(-(k % 12)), false);
        }
        frameCount += frames;
        engine.process(&in, &out, frames, nullptr, false);
    }
};

// Arguments: rate, HQ (0/1), scene, host block frames.
void BM_SwoopEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(2));
    Bench b(rate, state.range(1) != 0, unsigned(state.range(3)));
    while (b.frameCount < 40 * long(kMaxBlock))
        b.block(scene);  // past the HQ switch
    vlm::bench::timeBlocks(state, rate, b.frames, [&] {
        b.block(scene);
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_SwoopEngine)
    ->ArgNames({"rate", "hq", "scene", "block"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}, {kDefaults, kMoving}, {kMaxBlock}})
    ->ArgsProduct({{44100, 192000}, {0, 1}, {kDefaults}, {1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
