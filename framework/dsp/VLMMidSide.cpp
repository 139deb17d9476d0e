#include "framework/dsp/VLMMidSide.h"

#include <algorithm>

#include "platform/vdsp/vdsp.h"

namespace {

// Mid and side in place of left and right: per sample the same sum (or
// difference) and halving as the encode buffer gets.
template <class T>
[[gnu::always_inline]] inline void encodeLoop(T* __restrict left, T* __restrict right, unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i) {
        const T l = left[i], r = right[i];
        left[i] = (l + r) * T(0.5);
        right[i] = (l - r) * T(0.5);
    }
}

#if defined(__x86_64__)
// The same loop in the AVX2 registers, chosen per call.
template <class T>
__attribute__((target("avx2"))) void encodeAVX2(T* left, T* right, unsigned n) noexcept {
    encodeLoop(left, right, n);
}
#endif

template <class T>
void encodeInPlace(T* left, T* right, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return encodeAVX2(left, right, n);
#endif
    encodeLoop(left, right, n);
}

}  // namespace

template <class T>
VLMMidSide<T>::VLMMidSide(unsigned maxFrames, const double* sampleRate)
    : scratch(new T[std::max(maxFrames, 1u)]()),
      fade(new VLMEasingFloat<T>(maxFrames, sampleRate)),
      msBuffer(new VLMAudioBuffer<T>(2)) {
    fade->range = 1.0;
    fade->setRampTime(kFadeMs);
    fade->jumpNext = true;
    fade->keepsRestRamp = true;  // only read
    msBuffer->alloc(maxFrames);
}

template <class T>
VLMMidSide<T>::~VLMMidSide() {
    delete fade;
    delete msBuffer;
    delete[] scratch;
}

template <class T>
void VLMMidSide<T>::setMidSide(bool on) noexcept {
    msMode = on;
    fade->setDestWithMinPerc(on ? 1.0 : 0.0, 0.25);
}

template <class T>
void VLMMidSide<T>::process(VLMAudioBuffer<T>* stereo, unsigned n) noexcept {
    fade->vRamp(n);
    if (stereo->numChannels != 2 || !(fade->ramping || msMode))
        return;
    T* left = stereo->channels[0];
    T* right = stereo->channels[1];
    // Mid/side at rest: the fade would copy the encoded block over the
    // input, so it is encoded in place.
    if (!fade->isMoving() && fade->ramp[0] == T(1)) {
        encodeInPlace(left, right, n);
        return;
    }
    T* mid = msBuffer->channels[0];
    T* side = msBuffer->channels[1];
    vlm::vdsp::add(left, right, mid, n);
    vlm::vdsp::scale(mid, T(0.5), mid, n);
    vlm::vdsp::subtract(left, right, side, n);
    vlm::vdsp::scale(side, T(0.5), side, n);
    fade->vFadeInFadeOut(scratch, mid, left, left, n);
    fade->vFadeInFadeOut(scratch, side, right, right, n);
}

template class VLMMidSide<float>;
template class VLMMidSide<double>;
