// Pulse Engine through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, normal and HQ, at
// the defaults, at "Rotary Whirl" (harmonic type, full tube colour) and with
// settings moving (rate glides, trem type fades, wave and phase ramps), with
// the sketch attached (its phase write; nothing is drawn). The heap an
// instance holds after init is reported beside them.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "framework/testing/VLMProductBenchmark.h"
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

enum Scene : int { kDefaults = 0, kRotaryWhirl = 1, kMoving = 2 };

struct Bench {
    FeedOnlySketch sketch;  // outlives the engine
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    int blockCount = 0;

    Bench(double rate, int scene, bool hq) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(kBlock, rate, 2, 2, 0); });
        engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        if (scene == kRotaryWhirl)
            VLMForEachPresetValue<D>(VLMPresetIndex<D>("Rotary Whirl"),
                                     [this](int pid, float v) { engine.setParameter(pid, v, false); });
        in.alloc(kBlock);
        out.alloc(kBlock);
        vlm::bench::fillNoise(in, 2, kBlock);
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
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        b.block(scene);
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
    state.counters["hq_active"] = b.engine.currentHQ() ? 1 : 0;
}
BENCHMARK(BM_PulseEngine)
    ->ArgNames({"rate", "scene", "hq"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {kDefaults, kRotaryWhirl, kMoving}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
