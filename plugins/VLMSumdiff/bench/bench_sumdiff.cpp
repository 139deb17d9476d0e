// Sumdiff through the engine, stereo, 512-frame blocks: nanoseconds per sample
// (per frame of both channels), the real-time factor (audio time / CPU time)
// and the slowest block against its own duration, at the defaults, with tilt,
// width and mono below all at work, with settings moving (so curve designs
// run in blocks), and at the working setting the cost table compares with
// its peer's. The heap an instance holds after init is reported
// beside them. A second benchmark times the block that carries the most
// designs (the first one: up to four) at every rate and at small blocks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "framework/testing/VLMProductBenchmark.h"
#include "plugins/VLMSumdiff/src/VLMSumdiffDSP.h"

namespace {

using vlm::bench::threadSeconds;

using Product = vlm::bench::ProductEngine<VLMSumdiffDSP>;
using Engine = Product::Engine;
using P = VLMSumdiffDSP::Pid;

enum Scene : int { kDefaults = 0, kBusy = 1, kMoving = 2, kWorking = 3 };

// Tilt on both, a Natural widening and mono below with makeup.
void setBusy(Engine& engine) {
    engine.setParameter(P::kMidTiltGain, 3, false);
    engine.setParameter(P::kSideTiltGain, -4.5f, false);
    engine.setParameter(P::kStereoWidth, 150, false);
    engine.setParameter(P::kStereoWidthMode, 1, false);
    engine.setParameter(P::kMonoBelowFreq, 125, false);
    engine.setParameter(P::kMonoBelowBassMakeup, 50, false);
    engine.setParameter(P::kMidPan, 20, false);
}

// The cost table's setting: side +3 dB, mid tilt +3 dB, mono below 120 Hz,
// the mid a little to the left.
void setWorking(Product& product) {
    product.set(P::kSideGain, 3);
    product.set(P::kMidTiltGain, 3);
    product.set(P::kMonoBelowFreq, 120);
    product.set(P::kMidPan, -10);
}

struct Bench {
    vlm::bench::FeedOnlySketch<VLMSumdiffSketchFeed> sketch{
        VLMSumdiffDSP::kParameterCount};  // outlives the engine
    Product product;
    int blockCount = 0;

    Bench(double rate, int scene, bool attached)
        : product(rate, attached ? static_cast<QKGLSketchAbstract*>(&sketch) : nullptr) {
        sketch.goniometerFeed.init(float(rate), 4096);
        if (scene == kWorking)
            setWorking(product);
        else if (scene != kDefaults)
            setBusy(product.engine);
    }
    // Every 20th block while moving: a tilt gain, the width and the mono
    // below frequency change, so designs and crossfades run most of the time.
    void block(int scene) {
        if (scene == kMoving && blockCount % 20 == 0) {
            const int k = blockCount / 20;
            product.set(k % 2 ? P::kMidTiltGain : P::kSideTiltGain, float(k % 13 - 6));
            product.set(P::kStereoWidth, float(50 + (k * 37) % 150));
            product.set(P::kMonoBelowFreq, float(60 + (k * 53) % 300));
        }
        ++blockCount;
        product.block();
    }
};

// Arguments: rate, scene, sketch attached (0/1).
void BM_SumdiffEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(1));
    Bench b(rate, scene, state.range(2) != 0);
    vlm::bench::timeProductSteps(state, rate, b.product, 20, [&] { b.block(scene); });
}
BENCHMARK(BM_SumdiffEngine)
    ->ArgNames({"rate", "scene", "sketch"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {kDefaults, kBusy, kMoving, kWorking}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The first block after init designs all four equalisers (two tilt, two
// width) in the busy scene. Reports that block's time against its own
// duration, the design share the family allows a quarter of.
void BM_SumdiffFirstBlockDesigns(benchmark::State& state) {
    const double rate = double(state.range(0));
    const unsigned frames = unsigned(state.range(1));
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(frames);
    out.alloc(frames);
    vlm::bench::fillNoise(in, 2, frames);
    double worst = 0, total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        engine->init(frames, rate, 2, 2, 0);
        setBusy(*engine);
        state.ResumeTiming();
        const double start = threadSeconds();
        engine->process(&in, &out, frames, nullptr, false);
        const double spent = threadSeconds() - start;
        worst = std::max(worst, spent);
        total += spent;
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["first_block_us"] = total / double(state.iterations()) * 1e6;
    state.counters["worst_first_block_us"] = worst * 1e6;
    state.counters["first_block_share"] = total / double(state.iterations()) / (frames / rate);
}
BENCHMARK(BM_SumdiffFirstBlockDesigns)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {64, 512}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
