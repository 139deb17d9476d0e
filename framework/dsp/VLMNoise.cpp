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

using Quad = double __attribute__((vector_size(32), aligned(8), may_alias));

// One step of the generators of four slots in place: s = (s a + c) mod (2^31 - 1),
// through the modulus's inverse and the fraction, in vector registers.
__attribute__((always_inline)) inline void stepSlots(Quad& s) noexcept {
    const Quad multiplier = {kMultiplier, kMultiplier, kMultiplier, kMultiplier};
    const Quad increment = {kIncrement, kIncrement, kIncrement, kIncrement};
    const Quad inverse = {kInverseModulus, kInverseModulus, kInverseModulus, kInverseModulus};
    const Quad modulus = {VLMNoise<double>::kModulus, VLMNoise<double>::kModulus, VLMNoise<double>::kModulus,
                          VLMNoise<double>::kModulus};
    const Quad shift = {kRoundingShift, kRoundingShift, kRoundingShift, kRoundingShift};
    const Quad one = {1.0, 1.0, 1.0, 1.0};
    const Quad v = (s * multiplier + increment) * inverse;
    const Quad nearest = (v + shift) - shift;
    const Quad whole = nearest > v ? nearest - one : nearest;
    s = (v - whole) * modulus;
}

// One step of the generator of each of k slots, four at a time, then one at
// a time with the same arithmetic.
__attribute__((always_inline)) inline void advanceSlotsWith(double* state, std::uint32_t k) noexcept {
    std::uint32_t i = 0;
    for (; i + 4 <= k; i += 4) {
        stepSlots(*reinterpret_cast<Quad*>(state + i));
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

// Triangular noise in double precision: every slot's generator steps on
// (as advanceSlots steps it), then each sample is (centred(s[2j]) +
// centred(s[2j + 1])) a, added to the samples or not. Four samples (eight
// slots) at a time in vector registers, with the arithmetic of one at a time.
template <bool add>
__attribute__((always_inline)) inline void triangularWith(double* state, double* samples, std::uint32_t n,
                                                          double amplitude) noexcept {
    constexpr double kMinusCentre = -VLMNoise<double>::kCentre;
    const Quad centre = {kMinusCentre, kMinusCentre, kMinusCentre, kMinusCentre};
    const Quad a = {amplitude, amplitude, amplitude, amplitude};
    std::uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        Quad* slots = reinterpret_cast<Quad*>(state + 2 * j);
        stepSlots(slots[0]);
        stepSlots(slots[1]);
        const Quad low = slots[0], high = slots[1];
        const Quad first = __builtin_shufflevector(low, high, 0, 2, 4, 6);
        const Quad second = __builtin_shufflevector(low, high, 1, 3, 5, 7);
        Quad y = ((first + centre) + (second + centre)) * a;
        Quad* out = reinterpret_cast<Quad*>(samples + j);
        if constexpr (add)
            y = y + *out;
        *out = y;
    }
    advanceSlotsWith(state + 2 * j, 2 * (n - j));
    for (; j < n; ++j) {
        const double y = (centred<double>(state[2 * j]) + centred<double>(state[2 * j + 1])) * amplitude;
        samples[j] = add ? y + samples[j] : y;
    }
}

#if defined(__x86_64__)
template <bool add>
__attribute__((target("avx2"))) void triangularAVX2(double* state, double* samples, std::uint32_t n,
                                                    double amplitude) noexcept {
    triangularWith<add>(state, samples, n, amplitude);
}
#endif

void triangular(double* state, double* samples, std::uint32_t n, double amplitude, bool add) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        if (add)
            triangularAVX2<true>(state, samples, n, amplitude);
        else
            triangularAVX2<false>(state, samples, n, amplitude);
        return;
    }
#endif
    if (add)
        triangularWith<true>(state, samples, n, amplitude);
    else
        triangularWith<false>(state, samples, n, amplitude);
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
        T* samples = buffer->channels[c];
        if constexpr (std::is_same_v<T, double>) {
            if (type != VLMNoise_Rectangular) {
                triangular(state, samples, n, amplitude, add);  // steps the slots on too
                continue;
            }
        }
        advanceSlots(state, k);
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
