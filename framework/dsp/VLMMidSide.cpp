/*
 * Each block first moves the fade on. It is then left alone at rest in left/right, encoded in
 * place at rest in mid/side, or crossfaded through msBuffer during a switch. setMidSide sets the
 * request and the fade's target, and process does the conversion.
 */
#include "framework/dsp/VLMMidSide.h"

#include <algorithm>

#include "platform/vdsp/vdsp.h"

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
    // The ramp has already moved on at this point, so a switch also progresses across blocks that
    // are not stereo.
    if (stereo->numChannels != 2 || !(fade->ramping || msMode))
        return;
    T* left = stereo->channels[0];
    T* right = stereo->channels[1];
    // Mid/side at rest: the fade would copy the encoded block over the
    // input, so it is encoded in place.
    if (fade->restsAt(T(1))) {
        vlm::vdsp::sumAndDifference(left, right, T(0.5), n);
        return;
    }
    T* mid = msBuffer->channels[0];
    T* side = msBuffer->channels[1];
    // Mid and side are both computed before the fades, because the first fade overwrites left,
    // which side still needs.
    vlm::vdsp::add(left, right, mid, n);
    vlm::vdsp::scale(mid, T(0.5), mid, n);
    vlm::vdsp::subtract(left, right, side, n);
    vlm::vdsp::scale(side, T(0.5), side, n);
    fade->vFadeInFadeOut(scratch, mid, left, left, n);
    fade->vFadeInFadeOut(scratch, side, right, right, n);
}

template class VLMMidSide<float>;
template class VLMMidSide<double>;
