// Pulse Engine through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, normal and HQ, at
// the defaults, at "Rotary Whirl" (harmonic type, full tube colour) and with
// settings moving (rate glides, trem type fades, wave and phase ramps), with
// the sketch attached (its phase write; nothing is drawn). The heap an
// instance holds after init is reported beside them.

#include <benchmark/benchmark.h>

#include "framework/testing/VLMProductBenchmark.h"
#include "plugins/VLMPulse/src/VLMPulseDSP.h"

namespace {

using D = VLMPulseDescription;

enum Scene : int { kDefaults = 0, kRotaryWhirl = 1, kMoving = 2 };

struct Bench {
    vlm::bench::FeedOnlySketch<VLMPulseSketchFeed> sketch{D::kParameterCount};  // outlives the engine
    vlm::bench::ProductEngine<VLMPulseDSP> product;
    int blockCount = 0;

    Bench(double rate, int scene, bool hq) : product(rate, &sketch) {
        if (scene == kRotaryWhirl)
            product.setPreset(VLMPresetIndex<D>("Rotary Whirl"));
        if (hq) {
            product.set(D::kHQMode, 1);
            // The HQ instance is made on the engine's queue; run until it takes over.
            for (int i = 0; i < 2000 && !product.engine.currentHQ(); ++i)
                block(scene);
        }
    }
    // Every 10th block while moving: rate, wave and phase offset change, and
    // every 40th the trem type, so glides, filter redesigns and fades run.
    void block(int scene) {
        if (scene == kMoving && blockCount % 10 == 0) {
            const int k = blockCount / 10;
            product.set(D::kRate, float(1 + k % 19));
            product.set(D::kWave, float((k * 37) % 101));
            product.set(D::kPhaseOffset, float((k * 45) % 361));
            if (k % 4 == 0)
                product.set(D::kTremType, float(k / 4 % 9));
        }
        ++blockCount;
        product.block();
    }
};

// Arguments: rate, scene, HQ (0/1).
void BM_PulseEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(1));
    Bench b(rate, scene, state.range(2) != 0);
    vlm::bench::timeProductSteps(state, rate, b.product, 20, [&] { b.block(scene); });
    state.counters["hq_active"] = b.product.engine.currentHQ() ? 1 : 0;
}
BENCHMARK(BM_PulseEngine)
    ->ArgNames({"rate", "scene", "hq"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {kDefaults, kRotaryWhirl, kMoving}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
