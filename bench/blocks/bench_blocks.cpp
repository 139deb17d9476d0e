// Building blocks of the audio engine: Fourier transforms, the zero-latency
// convolver, FIR design and the HQ resampler. Every benchmark reports
// "per_sample", the time per processed sample (per transform point for the
// transforms, per tap for the designs).

#include "framework/dsp/VLMFR2FIR.h"
#include "framework/dsp/VLMSRC.h"
#include "framework/dsp/VLMUPConv.h"
#include "platform/vdsp/dft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace vlm::vdsp;

namespace {

// The library multiplies the count by the iterations, divides by the elapsed time and then inverts
// the rate. With 1024 samples in an iteration of 2.048 microseconds, the result is 2 nanoseconds
// per sample.
void perSample(benchmark::State& state, double samplesPerIteration) {
    state.counters["per_sample"] = benchmark::Counter(
        samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The generator is seeded afresh with 7 on each call, so equal lengths give equal data and runs
// can be compared. Values are drawn as double and then converted, so float and double runs get the
// same sequence up to rounding.
template <typename T>
std::vector<T> noise(size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1, 1);
    std::vector<T> v(n);
    for (auto& s : v)
        s = T(dist(rng));
    return v;
}

// Real selects the transform class at compile time, while the size and the back end come from the
// run's arguments. The transform object is built before the loop, so its set-up is not timed.
template <typename T, bool Real>
void fft(benchmark::State& state) {
    const unsigned n = unsigned(state.range(0));
    const auto backend = FFTBackend(state.range(1));
    // SkipWithError only marks the run as failed and does not leave the function, so the return is
    // needed to keep an unavailable back end from being constructed.
    if (!fftBackendAvailable(backend)) {
        state.SkipWithError("back end not built");
        return;
    }
    auto re = noise<T>(n), im = noise<T>(n);
    if constexpr (Real) {
        RealDFT<T> dft(n, DFTDirection::forward, backend);
        for (auto _ : state) {
            dft.execute(re.data(), im.data(), re.data(), im.data());
            benchmark::DoNotOptimize(re.data());
        }
    } else {
        ComplexDFT<T> dft(n, DFTDirection::forward, backend);
        for (auto _ : state) {
            dft.execute(re.data(), im.data(), re.data(), im.data());
            benchmark::DoNotOptimize(re.data());
        }
    }
    perSample(state, n);
}

// Registers eight runs for each transform, four sizes on each of two back ends. The back end
// travels as its enum's integer value, and that number is what appears after "own" in the run's
// name.
void fftArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "own"});
    for (int backend : {int(FFTBackend::fftw), int(FFTBackend::own)})
        for (int n : {256, 1024, 4096, 32768})
            b->Args({n, backend});
}

BENCHMARK(fft<float, false>)->Apply(fftArgs)->Name("ComplexDFT<float>");
BENCHMARK(fft<double, false>)->Apply(fftArgs)->Name("ComplexDFT<double>");
BENCHMARK(fft<float, true>)->Apply(fftArgs)->Name("RealDFT<float>");
BENCHMARK(fft<double, true>)->Apply(fftArgs)->Name("RealDFT<double>");

// Stereo float convolution: long FIRs at the FFT size of 256, and short FIRs
// at the FFT size of 512 in 512-frame blocks (512 taps: no far part; 1024
// taps: two partitions in it).
void convolver(benchmark::State& state) {
    const unsigned fftSize = unsigned(state.range(0)), taps = unsigned(state.range(1)),
                   block = unsigned(state.range(2));
    VLMUPConv<float> conv(2, fftSize, taps);
    // The response is sized by the length the convolver reports rather than by the requested taps,
    // so the array and the length passed to setH agree even if the two differ.
    auto h = noise<float>(conv.firLength());
    conv.setH(h.data(), conv.firLength());
    VLMAudioBuffer<float> buffer(2);
    buffer.alloc(block);
    const auto x = noise<float>(2 * block);
    std::copy(x.begin(), x.end(), buffer.block);
    for (auto _ : state) {
        conv.process(&buffer, &buffer, block);
        benchmark::ClobberMemory();
    }
    // Both channels count, so a 512-frame block is 1024 samples.
    perSample(state, 2.0 * block);
}
// The product gives six runs, two lengths by three block sizes, and the two explicit sets bring
// the total to eight. Of the block sizes, 1000 is the only one that is not a multiple of 64.
BENCHMARK(convolver)
    ->ArgNames({"fft", "taps", "block"})
    ->ArgsProduct({{256}, {4096, 32768}, {64, 512, 1000}})
    ->Args({512, 512, 512})
    ->Args({512, 1024, 512});

void firDesign(benchmark::State& state) {
    const unsigned taps = unsigned(state.range(0));
    const bool linear = state.range(1) != 0;
    const double rate = 48000;
    // The design receives the address of the local rate, which is declared first and therefore
    // destroyed last.
    VLMFR2FIR<double> design(&rate, taps, linear);
    std::vector<double> curve(taps / 2), out(taps);
    // The curve holds one value for each two taps and swings smoothly between -6 and 6. With 32768
    // taps the sine's argument ends at 16.383, about 2.6 periods.
    for (unsigned k = 0; k < taps / 2; ++k)
        curve[k] = 6 * std::sin(k * 0.001);
    for (auto _ : state) {
        design.calcWithKnownFreqs(curve.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state, taps);
}
BENCHMARK(firDesign)
    ->ArgNames({"taps", "linear"})
    ->Args({32768, 1})
    ->Args({32768, 0})
    ->Unit(benchmark::kMillisecond);

// Stereo, 512 host frames up to the HQ rate and back down.
void resampler(benchmark::State& state) {
    const unsigned factor = unsigned(state.range(0)), frames = 512;
    const double rate = 48000;
    VLMSRC<float> up, down;
    up.setup(rate, &frames, rate * factor, nullptr, 2, VLMSRCQuality0, VLMSRCFilterType::linearPhase);
    // The second converter's input block is the first one's output at the nominal ratio, for
    // example 512 * 2 = 1024 frames.
    const unsigned hqFrames = frames * factor;
    down.setup(rate * factor, &hqFrames, rate, nullptr, 2, VLMSRCQuality0, VLMSRCFilterType::linearPhase);
    VLMAudioBuffer<float> in(2), hq(2), out(2);
    in.alloc(frames);
    // maxOutFrames is read after both setup calls, so the buffers are sized for the rates just
    // configured.
    hq.alloc(up.maxOutFrames);
    out.alloc(down.maxOutFrames);
    const auto x = noise<float>(2 * frames);
    std::copy(x.begin(), x.end(), in.block);
    for (auto _ : state) {
        // The first converter reports in n how many frames it wrote, and exactly that many go into
        // the second, so the chain does not assume frames * factor in each block.
        unsigned n = 0, m = 0;
        up.processSrc(&in, frames, &hq, n);
        down.processSrc(&hq, n, &out, m);
        benchmark::ClobberMemory();
    }
    // The cost is divided by the 1024 host samples, not by the larger number at the HQ rate, so
    // the figures for factors 2 and 4 compare directly.
    perSample(state, 2.0 * frames);
}
BENCHMARK(resampler)->ArgName("factor")->Arg(2)->Arg(4);

}  // namespace

// Supplies the main function. The registrations above run during static initialisation, before it
// starts.
BENCHMARK_MAIN();
