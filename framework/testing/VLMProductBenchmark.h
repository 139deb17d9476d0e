#pragma once
// The family benchmark of a product (Google Benchmark): its engine at 44.1
// and 48 kHz, stereo, 512-frame blocks, normal and (with HQ) HQ mode, at the
// defaults and at each named preset, reported as nanoseconds per sample (per
// frame of both channels) and as the real-time factor. vlm_add_product builds
// it as vlm_bench_<Code> when the product has no bench/ sources of its own;
// a product's own benchmark may call vlm::bench::registerProductBenchmarks too.

#include <malloc.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"

namespace vlm::bench {

// CPU time of the calling thread, so a block the scheduler preempted on a
// busy machine does not count as slow.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Uniform noise in [-0.5, 0.5] on `channels` channels of `buffer`, the same
// on every run.
inline void fillNoise(VLMAudioBuffer<float>& buffer, unsigned channels, unsigned frames, unsigned seed = 1) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (unsigned c = 0; c < channels; ++c)
        for (unsigned i = 0; i < frames; ++i)
            buffer.channels[c][i] = dist(generator);
}

// The heap that `f` leaves allocated, in bytes (an instance's init, say).
template <class F>
std::size_t heapAllocatedBy(F&& f) {
    const std::size_t before = mallinfo2().uordblks;
    f();
    return mallinfo2().uordblks - before;
}

// Runs `block` (one block of `frames` frames at `rate`) once per benchmark
// iteration, each timed in the thread's CPU time, and reports nanoseconds per
// sample (per frame of all channels), the real-time factor (audio time / CPU
// time), the slowest block and its share of the audio it holds (1 would be a
// dropout).
template <class Block>
void timeBlocks(benchmark::State& state, double rate, unsigned frames, Block&& block) {
    double worst = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        block();
        worst = std::max(worst, threadSeconds() - start);
    }
    const double total = double(state.iterations()) * frames;
    state.counters["ns_per_sample"] =
        benchmark::Counter(total * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(total / rate, benchmark::Counter::kIsRate);
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_block_share"] = worst / (frames / rate);
}

// Times the blocks around a change that asks for a design made in the
// background, as a live host's audio thread sees them: each iteration calls
// `change()` and then `block()` for each block of the `seconds` after it, one
// of which takes the design up. Reports worst_block_us (the longest of those
// blocks in thread CPU time over every change), mean_worst_block_us (its mean
// per change) and worst_block_share (against the block's duration).
template <class Change, class Block>
void timeBlocksAfterChanges(benchmark::State& state, double rate, unsigned frames, double seconds,
                            Change&& change, Block&& block) {
    double worst = 0, sum = 0;
    for (auto _ : state) {
        change();
        double longest = 0;
        for (int i = 0; i < int(seconds * rate / frames) + 1; ++i) {
            const double start = threadSeconds();
            block();
            longest = std::max(longest, threadSeconds() - start);
        }
        worst = std::max(worst, longest);
        sum += longest;
    }
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["mean_worst_block_us"] = sum / double(state.iterations()) * 1e6;
    state.counters["worst_block_share"] = worst / (frames / rate);
}

// The slowest block that identical runs repeat, as a host's statistics
// report it (a stall of the machine is not the plug-in's): `run(times)` makes
// a fresh instance and fills times[i] with the thread CPU time of its block
// i, the first included. Each block counts with the least of its times over
// three runs: on a loaded machine one block in thirty or so meets a stall of
// 10 us or more, so two runs of thousands of blocks share a few by chance,
// three almost never. Sets slowest_block_share and slowest_block_index,
// first_block_share and mean_block_share, each against the block's duration.
template <class Run>
void reportRepeatingBlocks(benchmark::State& state, double rate, unsigned frames, std::size_t blocks,
                           Run&& run) {
    constexpr int kRuns = 3;
    std::vector<double> least(blocks), times(blocks);
    double slowest = 0, sum = 0;
    std::size_t at = 0;
    for (auto _ : state) {
        run(least);
        for (int r = 1; r < kRuns; ++r) {
            run(times);
            for (std::size_t i = 0; i < blocks; ++i)
                least[i] = std::min(least[i], times[i]);
        }
        for (std::size_t i = 0; i < blocks; ++i) {
            sum += least[i];
            if (least[i] > slowest) {
                slowest = least[i];
                at = i;
            }
        }
    }
    const double duration = frames / rate;
    state.counters["slowest_block_share"] = slowest / duration;
    state.counters["slowest_block_index"] = double(at);
    state.counters["first_block_share"] = least[0] / duration;
    state.counters["mean_block_share"] = sum / double(blocks * state.iterations()) / duration;
}

// A product's sketch without its drawing: the DSP writes its feeds (meters,
// goniometer, phase) and nothing is drawn.
template <class Feed>
struct FeedOnlySketch final : Feed {
    explicit FeedOnlySketch(unsigned parameterCount) { this->addParamCount(parameterCount); }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

// What every product benchmark sets up: the product's engine in its
// deliverable's build, stereo, in 512-frame blocks of the same noise, the
// heap its init leaves allocated, and values handed over as the host does. A
// sketch attached here must outlive the engine.
template <class DSP>
struct ProductEngine {
    using Description = typename DSP::Description;
    using Engine = VLMPublicDSP<VLMProduct<DSP>, VLMProductHostFormat<Description>>;
    static constexpr unsigned kBlock = 512;

    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;

    explicit ProductEngine(double rate, QKGLSketchAbstract* sketch = nullptr) {
        heapBytes = heapAllocatedBy([&] { engine.init(kBlock, rate, 2, 2, 0); });
        if (sketch != nullptr)
            engine.setVizRef(sketch);
        in.alloc(kBlock);
        out.alloc(kBlock);
        fillNoise(in, 2, kBlock);
    }
    // A value as the product's description shows it.
    void set(int pid, float value) {
        engine.setParameter(pid, VLMEngineValue<Description>(pid, value), false);
    }
    // A factory preset's values (none for a negative index).
    void setPreset(int preset) {
        VLMForEachPresetValue<Description>(preset, [this](int pid, float value) { set(pid, value); });
    }
    void block() { engine.process(&in, &out, kBlock, nullptr, false); }
};

// Runs `step` (a block, after whatever a scene changes before it) `warmUp`
// times, then times it with timeBlocks and reports the heap the instance
// holds (instance_heap_bytes) beside.
template <class DSP, class Step>
void timeProductSteps(benchmark::State& state, double rate, const ProductEngine<DSP>& product, int warmUp,
                      Step&& step) {
    for (int i = 0; i < warmUp; ++i)
        step();
    timeBlocks(state, rate, ProductEngine<DSP>::kBlock, [&] {
        step();
        benchmark::DoNotOptimize(product.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(product.heapBytes);
}

template <class DSP>
void productBlocks(benchmark::State& state, double rate, bool hq, int preset) {
    using Description = typename DSP::Description;
    ProductEngine<DSP> product(rate);
    product.setPreset(preset);
    if constexpr (Description::kHQModePid >= 0)
        product.engine.setParameter(Description::kHQModePid, hq ? 1.0f : 0.0f, false);
    // Past the first designs, crossfades and fades.
    for (int i = 0; i < int(rate / ProductEngine<DSP>::kBlock) + 1; ++i)
        product.block();
    timeBlocks(state, rate, ProductEngine<DSP>::kBlock, [&] {
        product.block();
        benchmark::DoNotOptimize(product.out.channels[0][0]);
    });
    // Real-time mode: background designs adopted after their due block.
    state.counters["late_designs"] = double(product.engine.lateDesignAdoptions());
    product.engine.cleanup();
}

// Registers <Code>/<preset or defaults>/<rate>/<normal|hq> for the defaults
// and the presets named.
template <class DSP>
void registerProductBenchmarks(std::initializer_list<std::string_view> presets = {}) {
    using Description = typename DSP::Description;
    std::vector<std::pair<std::string, int>> settings = {{"defaults", -1}};
    for (std::string_view name : presets)
        settings.emplace_back(std::string(name), VLMPresetIndex<Description>(name));
    for (const auto& [name, preset] : settings)
        for (double rate : {44100.0, 48000.0})
            for (bool hq : {false, true}) {
                if (hq && Description::kHQModePid < 0)
                    continue;
                const std::string title = std::string(Description::kCode) + "/" + name + "/" +
                                          std::to_string(int(rate)) + (hq ? "/hq" : "/normal");
                benchmark::RegisterBenchmark(title.c_str(), [rate, hq,
                                                             preset = preset](benchmark::State& state) {
                    productBlocks<DSP>(state, rate, hq, preset);
                })->Unit(benchmark::kMicrosecond);
            }
}

}  // namespace vlm::bench
