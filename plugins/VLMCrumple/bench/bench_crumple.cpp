// Crumple Box through the engine, stereo, 512-frame blocks: nanoseconds per
// sample (per frame of both channels), the real-time factor (audio time / CPU
// time) and the slowest block against its own duration, normal and HQ, at the
// defaults and at a heavy factory preset, with and without a sketch attached
// (its meter and gain-reduction feeds; nothing is drawn). The heap an
// instance holds after init is reported beside them. Another family runs the
// defaults in blocks of 1 and 16 frames (the host's largest block still 512),
// where the equaliser's convolver runs its head directly and every call's own
// work counts, for the slowest such block at every rate. A last family times
// the block in which Lo-Fi Amount changes, which designs the equaliser's
// minimum-phase FIR in that block, against the block's duration. The
// compressor's stage runs alone on its own family, linked (one recursion for
// both channels) and unlinked, on noise whose level jumps between loud and
// quiet every quarter second so that it attacks and releases, and on a chord
// struck every quarter second and decaying, as music is: its look-ahead peak
// moves at nearly every sample, where the noise's holds for many.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "framework/testing/VLMProductBenchmark.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

namespace {

using vlm::bench::threadSeconds;

using Engine = VLMPublicDSP<VLMProduct<VLMCrumpleDSP>, VLMHostFormat::AAX>;
using P = VLMCrumpleDescription;

// The sketch without its drawing: the DSP writes its feeds.
struct FeedOnlySketch final : VLMCrumpleSketchFeed {
    FeedOnlySketch() { addParamCount(P::kParameterCount); }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

constexpr unsigned kBlock = 512;
constexpr int kHeavyPreset = VLMPresetIndex<P>("Max Distortion");
static_assert(kHeavyPreset >= 0);

struct Bench {
    FeedOnlySketch sketch;  // outlives the engine
    Engine engine;
    VLMAudioBuffer<float> in{2}, out{2};
    std::size_t heapBytes = 0;
    unsigned frames = kBlock;  // each block's

    Bench(double rate, bool hq, int preset, bool attached) {
        in.alloc(kBlock);
        out.alloc(kBlock);
        heapBytes = vlm::bench::heapAllocatedBy([&] {
            engine.init(kBlock, rate, 2, 2, 0);
            VLMForEachPresetValue<P>(
                preset, [this](int pid, float value) { engine.setParameter(pid, value, false); });
            engine.setParameter(P::kHQMode, hq ? 1.0f : 0.0f, false);
            // Past the first block, so the HQ instance exists when HQ is on.
            block();
        });
        if (attached)
            engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        vlm::bench::fillNoise(in, 2, kBlock);
    }
    void block() { engine.process(&in, &out, frames, nullptr, false); }
    // Past the first designs, crossfades and ramps.
    void settle(double rate) {
        for (int i = 0; i < int(rate / frames) + 1; ++i)
            block();
    }
};

// Arguments: rate, HQ (0/1), preset (-1 for the defaults), sketch attached (0/1).
void BM_CrumpleEngine(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate, state.range(1) != 0, int(state.range(2)), state.range(3) != 0);
    b.settle(rate);
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        b.block();
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
    state.counters["instance_heap_bytes"] = double(b.heapBytes);
}
BENCHMARK(BM_CrumpleEngine)
    ->ArgNames({"rate", "hq", "preset", "sketch"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}, {-1, kHeavyPreset}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Arguments: rate, HQ (0/1), frames per block.
void BM_CrumpleSmallBlocks(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate, state.range(1) != 0, -1, false);
    b.frames = unsigned(state.range(2));
    b.settle(rate);
    vlm::bench::timeBlocks(state, rate, b.frames, [&] {
        b.block();
        benchmark::DoNotOptimize(b.out.channels[0][0]);
    });
}
BENCHMARK(BM_CrumpleSmallBlocks)
    ->ArgNames({"rate", "hq", "frames"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}, {1, 16}})
    ->Unit(benchmark::kMicrosecond);

// A Lo-Fi Amount change as a live host's audio thread sees it: the block that
// asks for the design (made on the background queue) and the blocks of the
// 0.15 s after it, one of which takes it up and starts the equaliser's
// crossfade. `design_share` is the slowest of those blocks against its own
// duration, late_designs the designs not ready at their block.
void BM_CrumpleCurveChangeBlock(benchmark::State& state) {
    const double rate = double(state.range(0));
    Bench b(rate, state.range(1) != 0, -1, false);
    b.settle(rate);
    float amount = 50;
    double worst = 0;
    for (auto _ : state) {
        amount = amount == 50 ? 70 : 50;
        b.engine.setParameter(P::kLoFiAmount, amount, false);
        for (int i = 0; i < int(0.15 * rate / kBlock) + 1; ++i) {
            const double start = threadSeconds();
            b.block();
            worst = std::max(worst, threadSeconds() - start);
        }
    }
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["design_share"] = worst / (kBlock / rate);
    state.counters["late_designs"] = double(b.engine.lateDesignAdoptions());
}
BENCHMARK(BM_CrumpleCurveChangeBlock)
    ->ArgNames({"rate", "hq"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Arguments: rate, Comp Stereo Link (0/1), signal (0 noise, 1 chord),
// Compression Amount (0 resting at its default, 1 moving: a new target every
// block, so that every sample has its own rows).
void BM_CrumpleCompressorStage(benchmark::State& state) {
    const double rate = double(state.range(0));
    VLMCrumpleDSP dsp;
    dsp.init(kBlock, rate, 2, 2, 0, 0);
    dsp.setParameter(P::kCompStereoLink, float(state.range(1)), false);
    const unsigned blocks = unsigned(2 * rate / kBlock);
    VLMAudioBuffer<float> input(2);
    input.alloc(blocks * kBlock);
    const unsigned quarter = unsigned(rate / 4);
    if (state.range(2) == 0) {
        vlm::bench::fillNoise(input, 2, blocks * kBlock);
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < blocks * kBlock; ++i)
                input.channels[c][i] *= (i / quarter) % 2 ? 0.05f : 1.0f;
    } else {
        // Three notes and their octaves, the channels a fifth apart in their mix.
        const double notes[3] = {110.0, 138.6, 164.8};
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < blocks * kBlock; ++i) {
                const double t = double(i % quarter) / rate;
                double s = 0;
                for (int k = 0; k < 3; ++k) {
                    const double w = 2 * M_PI * notes[k] * double(i) / rate;
                    s += (k == int(c) ? 0.4 : 0.2) * (std::sin(w) + 0.5 * std::sin(2 * w));
                }
                input.channels[c][i] = float(0.9 * std::exp(-3.0 * t) * s);
            }
    }
    VLMAudioBuffer<double> work(2);
    work.alloc(kBlock);
    unsigned next = 0;
    auto block = [&] {
        for (unsigned c = 0; c < 2; ++c)
            std::copy_n(input.channels[c] + next * kBlock, kBlock, work.channels[c]);
        next = (next + 1) % blocks;
        if (state.range(3) != 0)
            dsp.setParameter(P::kCompressionAmount, next % 2 ? 30.0f : 70.0f, false);
        dsp.beginBlockParameters();
        dsp.process_comp(&work, kBlock);
        dsp.endBlockParameters();
    };
    for (unsigned i = 0; i < blocks; ++i)
        block();
    vlm::bench::timeBlocks(state, rate, kBlock, [&] {
        block();
        benchmark::DoNotOptimize(work.channels[0][0]);
    });
    dsp.cleanup();
}
BENCHMARK(BM_CrumpleCompressorStage)
    ->ArgNames({"rate", "link", "signal", "amount"})
    ->ArgsProduct({{48000}, {0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
