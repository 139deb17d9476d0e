// Ironclad Limiter through the engine, stereo: nanoseconds per sample (per
// frame of both channels), the real-time factor (audio time / CPU time) and
// the slowest block against its own duration, at the defaults and limiting
// hard (Threshold -18 with a side-chain high pass and Mid/Side linking), in
// normal and HQ mode, with a sketch attached (its meter feeds; nothing is
// drawn). 512-frame blocks; the small blocks (1 frame at every rate, 32 at
// 192 kHz) show what a block costs beside its own length. The heap an instance holds after
// init is reported beside them. At the defaults the noise stays below the
// ceiling, so the limiter rests; the bursts scene sends one loud block every
// 4 s into quiet noise, so the limiter wakes, limits and comes to rest again,
// and its worst block is the block that wakes it.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "framework/testing/VLMProductBenchmark.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMIronclad/src/VLMIroncladDSP.h"

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMIroncladDSP>, VLMHostFormat::AAX>;
using P = VLMIroncladDSP::Pid;

// The sketch without its drawing: the DSP writes its feeds.
struct FeedOnlySketch final : VLMIroncladSketchFeed {
    FeedOnlySketch() { addParamCount(VLMIroncladDSP::kParameterCount); }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

enum Scene : int { kDefaults = 0, kLimiting = 1, kBursts = 2 };

struct Bench {
    FeedOnlySketch sketch;  // outlives the engine
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2}, loud{2};
    unsigned block;
    // Bursts: one loud block in every `period` blocks.
    unsigned period = 0, count = 0;
    std::size_t heapBytes = 0;

    Bench(double rate, int scene, bool hq, unsigned blockFrames) : block(blockFrames) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(512, rate, 2, 2, 0); });
        engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        engine.setParameter(P::kHQMode, hq ? 1.0f : 0.0f, false);
        if (scene == kLimiting) {
            engine.setParameter(P::kThreshold, -18, false);
            engine.setParameter(P::kSidechainHPF, 120, false);
            engine.setParameter(P::kLinkMode, 1, false);
        }
        in.alloc(block);
        out.alloc(block);
        vlm::bench::fillNoise(in, 2, block);
        if (scene == kBursts) {
            period = std::max(1u, unsigned(4 * rate / block));
            loud.alloc(block);
            for (unsigned c = 0; c < 2; ++c)
                for (unsigned i = 0; i < block; ++i) {
                    loud.channels[c][i] = 2.5f * in.channels[c][i];
                    in.channels[c][i] *= 0.1f;
                }
        }
    }
    void run() {
        const bool burst = period != 0 && count++ % period == 0;
        engine.process(burst ? &loud : &in, &out, block, nullptr, false);
    }
};

// Arguments: rate, scene, HQ (0/1), block frames.
void BM_IroncladEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const unsigned block = unsigned(state.range(3));
    Bench b(rate, int(state.range(1)), state.range(2) != 0, block);
    for (int i = 0; i < 20; ++i)
        b.run();
    vlm::bench::timeBlocks(state, rate, block, [&] {
        b.run();
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_IroncladEngine)
    ->ArgNames({"rate", "scene", "hq", "block"})
    ->ArgsProduct({{44100, 48000}, {kDefaults, kLimiting, kBursts}, {0, 1}, {512}})
    ->ArgsProduct({{192000}, {kBursts}, {0, 1}, {512}})
    ->ArgsProduct({{96000, 192000}, {kDefaults}, {0, 1}, {512}})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {kDefaults}, {0, 1}, {1}})
    ->ArgsProduct({{192000}, {kDefaults}, {0, 1}, {32}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
