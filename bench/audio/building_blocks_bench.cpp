// Cost of the basic building blocks per block of 512 stereo frames; the
// "items" are samples, so the reported rate is samples per second.
#include <benchmark/benchmark.h>

#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMMidSide.h"
#include "framework/dsp/VLMNoise.h"
#include "framework/dsp/VLMOnOff.h"
#include "platform/vdsp/vdsp.h"

namespace {

// One block is 1024 samples, 512 in each of two channels. The fill loop, the timed calls and the
// item count all use these two constants, so the reported rate stays right if either one changes.
constexpr unsigned kFrames = 512;
constexpr unsigned kChannels = 2;
// The easing, on/off and mid/side constructors take the rate by pointer. At namespace scope it
// outlives each object built on it.
double rate48k = 48000.0;

// Returns a buffer that the caller owns and must delete. The samples are a repeating ramp of 97
// steps: sample 0 is -0.5, sample 96 is 0.46 and sample 97 is -0.5 again, so each run starts from
// the same data for either sample type.
template <class T>
VLMAudioBuffer<T>* stereoBlock() {
    auto* buffer = new VLMAudioBuffer<T>(kChannels);
    buffer->alloc(kFrames);
    for (unsigned i = 0; i < kChannels * kFrames; ++i)
        buffer->block[i] = static_cast<T>((i % 97) * 0.01 - 0.5);
    return buffer;
}

// Call this after the timing loop, when iterations() holds the final count. The cast widens the
// count before it is multiplied by the 1024 samples of a block.
void countSamples(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kChannels);
}

void BM_ConvertFloatToDouble(benchmark::State& state) {
    VLMAudioBuffer<float>* in = stereoBlock<float>();
    VLMAudioBuffer<double>* out = stereoBlock<double>();
    for (auto _ : state) {
        // The source is float and the destination double, so the conversion happens inside fill.
        out->fill(in, kFrames);
        benchmark::DoNotOptimize(out->block);
    }
    countSamples(state);
    delete in;
    delete out;
}
BENCHMARK(BM_ConvertFloatToDouble);

template <class T>
void BM_EasingMultiply(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    VLMEasingFloat<T> easing(kFrames, &rate48k);
    VLMAudioBuffer<T>* buffer = stereoBlock<T>();
    double destination = 1.0;
    for (auto _ : state) {
        // A new ramp starts only when the last one has ended, and the destination alternates 0, 1,
        // 0 and so on. Without these restarts the moving case would end up timing an easing at
        // rest.
        if (moving && !easing.ramping)
            easing.setDestWithMinPerc(destination = 1.0 - destination, 0.25);
        easing.vRamp(kFrames);
        easing.vMult(buffer, kFrames);
        benchmark::DoNotOptimize(buffer->block);
    }
    countSamples(state);
    delete buffer;
}
BENCHMARK(BM_EasingMultiply<float>)->Arg(0)->Arg(1)->ArgName("moving");
BENCHMARK(BM_EasingMultiply<double>)->Arg(0)->Arg(1)->ArgName("moving");

void BM_BypassWithDelay(benchmark::State& state) {
    VLMOnOff<float> onOff(kChannels, kFrames, 4096, &rate48k);
    // The destination is set once before the loop, so no switch is requested while the time is
    // taken.
    onOff.setDest(state.range(0) != 0 ? 1.0 : 0.0);
    VLMAudioBuffer<float>* in = stereoBlock<float>();
    VLMAudioBuffer<float>* out = stereoBlock<float>();
    for (auto _ : state) {
        onOff.preProcessFill(in, kFrames);
        onOff.process(out, kFrames, 1000);
        benchmark::DoNotOptimize(out->block);
    }
    countSamples(state);
    delete in;
    delete out;
}
BENCHMARK(BM_BypassWithDelay)->Arg(0)->Arg(1)->ArgName("on");

void BM_SlidingWindow(benchmark::State& state) {
    VLMCircularBuffer<double> window(kChannels, 8192, true);
    window.init();
    VLMAudioBuffer<double>* in = stereoBlock<double>();
    for (auto _ : state) {
        window.fillAndTap(in, kFrames, true);
        benchmark::DoNotOptimize(window.readPointers[0]);
    }
    countSamples(state);
    delete in;
}
BENCHMARK(BM_SlidingWindow);

template <class T>
void BM_Noise(benchmark::State& state) {
    // Benchmark arguments are plain integers, so the noise type is registered as its enum value
    // and cast back here.
    VLMNoise<T> noise(kFrames, static_cast<VLMNoise_Type>(state.range(0)));
    VLMAudioBuffer<T>* buffer = stereoBlock<T>();
    for (auto _ : state) {
        noise.processInternal(buffer, kFrames, true);
        benchmark::DoNotOptimize(buffer->block);
    }
    countSamples(state);
    delete buffer;
}
BENCHMARK(BM_Noise<float>)->Arg(VLMNoise_Rectangular)->Arg(VLMNoise_Triangular)->ArgName("type");
BENCHMARK(BM_Noise<double>)->Arg(VLMNoise_Rectangular)->Arg(VLMNoise_Triangular)->ArgName("type");

void BM_MidSideAtRest(benchmark::State& state) {
    VLMMidSide<float> ms(kFrames, &rate48k);
    // The mode is chosen before the loop and not touched again, which is what keeps the timed
    // blocks at rest.
    ms.setMidSide(true);
    VLMAudioBuffer<float>* buffer = stereoBlock<float>();
    for (auto _ : state) {
        ms.process(buffer, kFrames);
        benchmark::DoNotOptimize(buffer->block);
    }
    countSamples(state);
    delete buffer;
}
BENCHMARK(BM_MidSideAtRest);

}  // namespace
