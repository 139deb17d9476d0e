#include "framework/dsp/VLMNoise.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/VLMAssert.h"
#include "framework/dsp/VLMRandom.h"
#include "platform/vdsp/vdsp.h"

namespace {

constexpr double kMultiplier = 2147483629.0;
constexpr double kIncrement = 2147483587.0;
constexpr double kInverseModulus = 4.656612875245797e-10;  // nearest double to 1 / (2^31 - 1)

// floor(v) for 0 <= v < 2^51: v rounded to the nearest whole number (adding
// and taking away 2^52 does that exactly), less one where that lies above v.
// The same result as std::floor, with nothing a vector unit lacks.
constexpr double kRoundingShift = 0x1p52;
inline double floorOfSmall(double v) noexcept {
    const double nearest = (v + kRoundingShift) - kRoundingShift;
    return nearest > v ? nearest - 1.0 : nearest;
}

// One step of the generator of each of k slots: s = (s a + c) mod (2^31 - 1),
// through the modulus's inverse and the fraction. Four slots at a time in
// vector registers.
__attribute__((always_inline)) inline void advanceSlotsWith(double* state, std::uint32_t k) noexcept {
    using Quad = double __attribute__((vector_size(32), aligned(8), may_alias));
    const Quad multiplier = {kMultiplier, kMultiplier, kMultiplier, kMultiplier};
    const Quad increment = {kIncrement, kIncrement, kIncrement, kIncrement};
    const Quad inverse = {kInverseModulus, kInverseModulus, kInverseModulus, kInverseModulus};
    const Quad modulus = {VLMNoise<double>::kModulus, VLMNoise<double>::kModulus, VLMNoise<double>::kModulus,
                          VLMNoise<double>::kModulus};
    const Quad shift = {kRoundingShift, kRoundingShift, kRoundingShift, kRoundingShift};
    const Quad one = {1.0, 1.0, 1.0, 1.0};
    std::uint32_t i = 0;
    for (; i + 4 <= k; i += 4) {
        Quad* slots = reinterpret_cast<Quad*>(state + i);
        const Quad v = (*slots * multiplier + increment) * inverse;
        const Quad nearest = (v + shift) - shift;
        const Quad whole = nearest > v ? nearest - one : nearest;
        *slots = (v - whole) * modulus;
    }
    for (; i < k; ++i) {
        const double v = (state[i] * kMultiplier + kIncrement) * kInverseModulus;
        state[i] = (v - floorOfSmall(v)) * VLMNoise<double>::kModulus;
    }
}

#if defined(__x86_64__)
// The same arithmetic compiled for AVX2, so the same states. Chosen per call
// from the processor's features (a load of what the C runtime found at start),
// not through a load-time resolver, which runs before the sanitizers' runtimes
// are ready.
__attribute__((target("avx2"))) void advanceSlotsAVX2(double* state, std::uint32_t k) noexcept {
    advanceSlotsWith(state, k);
}
#endif

void advanceSlots(double* state, std::uint32_t k) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        advanceSlotsAVX2(state, k);
        return;
    }
#endif
    advanceSlotsWith(state, k);
}

// A slot's state as a value centred on 0: in single precision the state is
// rounded first, then the (exact) centre taken away.
template <class T>
inline T centred(double state) noexcept {
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(state) + -1073741824.0f;
    else
        return state + -VLMNoise<double>::kCentre;
}

}  // namespace

template <class T>
double VLMNoise<T>::seedValue() noexcept {
    const int r = ownSequence ? ownSequence->next() : VLMRandom::next();
    return static_cast<double>(r % 2147483647);
}

template <class T>
void VLMNoise<T>::useOwnSequence(std::uint64_t seed) noexcept {
    ownSequence.emplace(seed);
    reseedIndex = 0;
    for (std::uint32_t i = 1; i < slotCount(); ++i)
        state[i] = seedValue();
}

template <class T>
VLMNoise<T>::VLMNoise(unsigned frames, VLMNoise_Type noiseType)
    : maxFrames(std::max(frames, 1u)),
      type(noiseType),
      slotsPerSample(noiseType == VLMNoise_Rectangular ? 1 : 2),
      state(new double[slotCount()]()) {
    for (std::uint32_t i = 1; i < slotCount(); ++i)
        state[i] = seedValue();
}

template <class T>
VLMNoise<T>::~VLMNoise() {
    delete[] state;
}

template <class T>
void VLMNoise<T>::processInternal(VLMAudioBuffer<T>* buffer, unsigned n, bool add) noexcept {
    VLM_ASSERT(n <= maxFrames);
    if (muted) {
        if (add)
            return;
        if (buffer->numFrames != 0) {
            buffer->clear();
        } else {
            // A view gets silence too, in the frames it was asked for.
            for (std::uint32_t c = 0; c < buffer->numChannels; ++c)
                vlm::vdsp::clear(buffer->channels[c], n);
        }
        return;
    }
    const std::uint32_t k = n * slotsPerSample;
    T amplitude = gain * scale;
    if (type != VLMNoise_Rectangular)
        amplitude = amplitude * T(0.5);
    for (std::uint32_t c = 0; c < buffer->numChannels; ++c) {
        reseedIndex = reseedIndex + 1 >= static_cast<std::int32_t>(slotCount()) ? 0 : reseedIndex + 1;
        state[reseedIndex] = seedValue();
        advanceSlots(state, k);
        T* samples = buffer->channels[c];
        if (type == VLMNoise_Rectangular) {
            if (add)
                for (std::uint32_t j = 0; j < n; ++j)
                    samples[j] = centred<T>(state[j]) * amplitude + samples[j];
            else
                for (std::uint32_t j = 0; j < n; ++j)
                    samples[j] = centred<T>(state[j]) * amplitude;
        } else {
            if (add)
                for (std::uint32_t j = 0; j < n; ++j)
                    samples[j] =
                        (centred<T>(state[2 * j]) + centred<T>(state[2 * j + 1])) * amplitude + samples[j];
            else
                for (std::uint32_t j = 0; j < n; ++j)
                    samples[j] = (centred<T>(state[2 * j]) + centred<T>(state[2 * j + 1])) * amplitude;
        }
    }
}

template class VLMNoise<float>;
template class VLMNoise<double>;
