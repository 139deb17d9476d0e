// What one process call of the pass-through fixture costs as the AAX host
// makes it: the effect's packet dispatch, the packets' delivery, the
// algorithm callback, the binding's hand-over and the engine around a
// product that only delays. Stereo, normal and HQ mode, in 32-frame blocks
// at 192 kHz (where a host leaves a block the least time) and 512-frame
// blocks at 48 kHz; reported as thread CPU time per call and as a share of
// the block's duration (mean and slowest); and whole renders as a host's
// statistics see them.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/testing/VLMProductBenchmark.h"
#include "hosts/VLMAAXHost.h"

namespace {

using namespace vlm::host;

// Arguments: rate, frames, HQ (0/1).
void BM_FixtureHostCall(benchmark::State& state) {
    const double rate = double(state.range(0));
    const auto frames = int32_t(state.range(1));
    const bool hq = state.range(2) != 0;
    const auto plugin = AAXPlugin::Load(VLM_FIXTURE_DELIVERABLE, true);
    AAXInstance instance(plugin, 2, 2, rate);
    // pid 1: HQ Mode.
    SetParameterValue(instance.parameter("1"), hq ? 1.0 : 0.0);

    std::vector<float> inL(static_cast<std::size_t>(frames), 0.25f),
        inR(static_cast<std::size_t>(frames), -0.25f);
    std::vector<float> outL(static_cast<std::size_t>(frames)), outR(static_cast<std::size_t>(frames));
    const std::array<const float*, 2> in{inL.data(), inR.data()};
    const std::array<float*, 2> out{outL.data(), outR.data()};
    // Past the HQ switch and its fades.
    for (int i = 0; i < int(rate / frames) + 1; ++i) {
        instance.process(in, out, frames);
        if (i % 64 == 0)
            instance.stepTimers(0.05);
    }
    vlm::bench::timeBlocks(state, rate, unsigned(frames), [&] {
        instance.process(in, out, frames);
        benchmark::DoNotOptimize(outL.data());
    });
}

// A render as `vlmhost render` makes it (offline, the timers stepped after
// every block) of noise, each run from a fresh instance: the slowest block
// that the runs repeat and the first block, as shares of the block's
// duration (vlm::bench::reportRepeatingBlocks).
void hostRender(benchmark::State& state, const char* deliverable, const char* hqPid, double rate,
                int32_t frames, bool hq, double seconds) {
    const auto blocks = static_cast<std::size_t>(seconds * rate / frames);
    const auto plugin = AAXPlugin::Load(deliverable, true);
    std::vector<float> inL(static_cast<std::size_t>(frames)), inR(inL.size());
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (std::size_t i = 0; i < inL.size(); ++i) {
        inL[i] = noise(generator);
        inR[i] = noise(generator);
    }
    std::vector<float> outL(inL.size()), outR(inL.size());
    const std::array<const float*, 2> in{inL.data(), inR.data()};
    const std::array<float*, 2> out{outL.data(), outR.data()};
    const double blockSeconds = frames / rate;
    vlm::bench::reportRepeatingBlocks(state, rate, unsigned(frames), blocks, [&](std::vector<double>& times) {
        AAXInstance instance(plugin, 2, 2, rate);
        SetParameterValue(instance.parameter(hqPid), hq ? 1.0 : 0.0);
        instance.transport().playing = true;
        instance.setAudioSuite(true);
        instance.stepTimers(blockSeconds);
        for (double& time : times) {
            const double start = vlm::bench::threadSeconds();
            instance.process(in, out, frames);
            time = vlm::bench::threadSeconds() - start;
            instance.stepTimers(blockSeconds);
        }
    });
}

// The fixture (HQ Mode is pid 1) and Drift Engine (pid 20), 2 s at 192 kHz
// in 32-frame blocks, normal and HQ.
void registerRenders() {
    const struct {
        const char* name;
        const char* deliverable;
        const char* hqPid;
    } products[] = {{"Fixture", VLM_FIXTURE_DELIVERABLE, "1"}, {"Drift", VLM_DRIFT_DELIVERABLE, "20"}};
    for (const auto& product : products)
        for (bool hq : {false, true}) {
            const std::string title =
                std::string("BM_HostRender/") + product.name + "/192000/32" + (hq ? "/hq" : "/normal");
            benchmark::RegisterBenchmark(title.c_str(),
                                         [product, hq](benchmark::State& state) {
                                             hostRender(state, product.deliverable, product.hqPid, 192000, 32,
                                                        hq, 2.0);
                                         })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
}
const bool registered = (registerRenders(), true);

BENCHMARK(BM_FixtureHostCall)
    ->ArgNames({"rate", "frames", "hq"})
    ->Args({192000, 32, 0})
    ->Args({192000, 32, 1})
    ->Args({48000, 512, 0})
    ->Args({48000, 512, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
