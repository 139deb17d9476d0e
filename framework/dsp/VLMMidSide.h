#pragma once
// Switch between the left/right and the mid/side form of a stereo block. The
// switch fades the old form out over the first half of a 100 ms move and the
// new one in over the second half. Mid = (L + R) / 2, side = (L - R) / 2; the
// way back (L = M + S, R = M - S) is the owner's. Audio thread only.

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"

template <class T>
class VLMMidSide {
public:
    static constexpr double kFadeMs = 100.0;

    bool msMode = false;  // requested form: true = mid/side
    T* scratch;
    VLMEasingFloat<T>* fade;  // 0 = left/right, 1 = mid/side; first destination at once
    VLMAudioBuffer<T>* msBuffer;

    VLMMidSide(unsigned maxFrames, const double* sampleRate);
    ~VLMMidSide();
    VLMMidSide(const VLMMidSide&) = delete;
    VLMMidSide& operator=(const VLMMidSide&) = delete;

    void setMidSide(bool on) noexcept;
    // Converts a two-channel block in place to the selected form (or the mix
    // of both during a switch); any other channel count is left alone.
    void process(VLMAudioBuffer<T>* stereo, unsigned n) noexcept;
};

extern template class VLMMidSide<float>;
extern template class VLMMidSide<double>;
