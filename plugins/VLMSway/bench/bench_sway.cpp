// Swayfield through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, at the defaults, at
// "Lifelike, Diffuse (100%)" (all four stages panning, at rest) and with the
// master pan sweeping from side to side (every stage on its moving path, the
// phase stage designing per sub-block), with the goniometer's feed attached.
// The heap an instance holds after init is reported beside them. The product
// has no HQ mode.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "framework/testing/VLMProductBenchmark.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMSway/src/VLMSwayDSP.h"

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMSwayDSP>, VLMHostFormat::AAX>;
using D = VLMSwayDSP;

// The sketch without its drawing: the DSP writes the goniometer's feed.
struct FeedOnlySketch final : VLMSwaySketchFeed {
    explicit FeedOnlySketch(double rate) {
        addParamCount(D::kParameterCount);
        goniometerFeed.init(float(rate), 512);
    }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};
constexpr unsigned kBlock = 512;

enum Scene : int { kDefaults = 0, kAllStages = 1, kSweeping = 2 };

struct Bench {
    FeedOnlySketch sketch;  // outlives the engine
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    int blockCount = 0;

    Bench(double rate, int scene) : sketch(rate) {
        heapBytes = vlm::bench::heapAllocatedBy([&] { engine.init(kBlock, rate, 2, 2, 0); });
        engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        if (scene != kDefaults)
            VLMForEachPresetValue<VLMSwayDescription>(
                VLMPresetIndex<VLMSwayDescription>("Lifelike, Diffuse (100%)"),
                [this](int pid, float value) { engine.setParameter(pid, value, false); });
        if (scene == kSweeping)
            engine.setParameter(D::kPanGlideTime, 500, false);
        in.alloc(kBlock);
        out.alloc(kBlock);
        vlm::bench::fillNoise(in, 2, kBlock);
    }
    // While sweeping, the master pan turns round at each side, so it never
    // rests.
    void block(int scene) {
        if (scene == kSweeping && blockCount % 40 == 0)
            engine.setParameter(D::kMasterPan, (blockCount / 40) % 2 ? -100.0f : 100.0f, false);
        ++blockCount;
        engine.process(&in, &out, kBlock, nullptr, false);
    }
};

// Arguments: rate, scene.
void BM_SwayEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int scene = int(state.range(1));
    Bench b(rate, scene);
    for (int i = 0; i < 20; ++i)
        b.block(scene);
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        b.block(scene);
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    state.counters["page_faults"] = double(after.ru_minflt - before.ru_minflt);
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_SwayEngine)
    ->ArgNames({"rate", "scene"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {kDefaults, kAllStages, kSweeping}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
