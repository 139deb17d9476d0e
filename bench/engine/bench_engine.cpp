// What the engine itself costs per 512-frame stereo block: parameter
// hand-over of every pid (as the AAX binding does before each block), input
// copy, change flags, bypass, the sketch hand-over and, in HQ mode, the two
// converters, around a product DSP that does nothing. Reported as time per
// sample and as a real-time factor (seconds of audio per second).

#include <benchmark/benchmark.h>

#include <vector>

#include "framework/audio/VLMPublicDSP.h"
#include "framework/testing/fixture/src/VLMFixtureProduct.h"

namespace {

// Takes its defaults and its parameter count from the same engine table, so each pid has a default
// value. Processing writes nothing and coercion returns the value as given, which leaves the
// engine's own work as the cost being measured.
class EmptyDSP final : public VLMAbstractDSP {
public:
    EmptyDSP() noexcept : VLMAbstractDSP({GetEngineTable().defaultValues, GetEngineTable().parameterCount}) {}
    void process(VLMAudioBuffer<float>*, VLMAudioBuffer<float>*, VLMAudioBuffer<float>*, unsigned,
                 const VLMProcessContext&, bool) noexcept override {}
    float coerceParameterValue(int, float value) const noexcept override { return value; }
    // The base class calls this from its init to size the parameter store, so the answer comes
    // from the table and not from state that init would have to set up first.
    unsigned parameterCount() const noexcept override { return GetEngineTable().parameterCount; }
};

struct EmptyProduct : VLMFixtureProduct {
    using DSP = EmptyDSP;
};
struct EmptyProductWithoutHQ : VLMFixtureProductWithoutHQ {
    using DSP = EmptyDSP;
};

constexpr unsigned kFrames = 512;

// Product and host format are template parameters, so each pairing is an engine type of its own.
// The rate and the HQ switch are run arguments.
template <class Product, VLMHostFormat Format>
void engineBlock(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const bool hq = state.range(1) != 0;
    VLMPublicDSP<Product, Format> engine;
    engine.init(kFrames, rate, 2, 2, 0);
    const VLMProductEngineTable& table = Product::engineTable();
    // A copy, so that HQ mode can be switched on without altering the product's table.
    std::vector<float> values(table.defaultValues, table.defaultValues + table.parameterCount);
    if (hq)
        values[VLMFixtureDescription::kHQMode] = 1.0f;
    // Hands over the chosen values before timing. The loop then repeats the same values, so it
    // times the hand-over and not a parameter change.
    for (unsigned pid = 0; pid < values.size(); ++pid)
        engine.setParameter(static_cast<int>(pid), values[pid], false);
    VLMFixtureSketch sketch(table.parameterCount);
    engine.setVizRef(&sketch);

    std::vector<float> inL(kFrames, 0.25f), inR(kFrames, -0.25f), outL(kFrames), outR(kFrames);
    VLMAudioBuffer<float> in(2), out(2);
    // The buffers get no memory of their own here: their channel pointers refer to the vectors
    // above, which must keep their size while the engine runs.
    in.channels[0] = inL.data();
    in.channels[1] = inR.data();
    out.channels[0] = outL.data();
    out.channels[1] = outR.data();
    for (auto _ : state) {
        for (unsigned pid = 0; pid < values.size(); ++pid)
            engine.setParameter(static_cast<int>(pid), values[pid], false);
        engine.process(&in, &out, kFrames, nullptr, false);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    // Counts 512 frames, so a left and right pair is one unit.
    state.counters["time/sample"] = benchmark::Counter(
        kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The seconds of audio in a block, multiplied by blocks per second. At 48 kHz a block lasts
    // 10.67 ms, so one that takes 10.67 microseconds gives a factor of 1000.
    state.counters["realtime_factor"] =
        benchmark::Counter(kFrames / rate, benchmark::Counter::kIsIterationInvariantRate);
    // The sketch is declared after the engine and so is destroyed before it. Detaching it first
    // keeps the engine from holding a pointer to a dead object.
    engine.setVizRef(nullptr);
    engine.cleanup();
}

// Registers four runs with HQ and two without. A product without HQ mode must pass false, so that
// no run asks for it.
void rates(benchmark::internal::Benchmark* b, bool withHQ) {
    b->ArgNames({"rate", "hq"});
    for (long rate : {44100L, 48000L}) {
        b->Args({rate, 0});
        if (withHQ)
            b->Args({rate, 1});
    }
}

// Apply passes only the benchmark pointer, so the lambda supplies the second argument.
BENCHMARK(engineBlock<EmptyProduct, VLMHostFormat::AAX>)->Apply([](auto* b) { rates(b, true); });
BENCHMARK(engineBlock<EmptyProduct, VLMHostFormat::AudioUnit>)->Apply([](auto* b) { rates(b, true); });
BENCHMARK(engineBlock<EmptyProductWithoutHQ, VLMHostFormat::AAX>)->Apply([](auto* b) { rates(b, false); });

}  // namespace
