#pragma once
// The master bypass: keeps the dry input, delayed by the engine's current
// latency, and crossfades between the processed block and that dry signal when
// the on/off value changes, so bypassing neither clicks nor shifts the signal
// in time. A toggle fades over 50 ms (a quarter of that at the least); five
// seconds after the last toggle into bypass the object settles and only copies
// the dry signal. The processing itself keeps running while bypassed.
//
// Audio thread only, apart from construction. Nothing allocates per block.

#include <cstdint>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMClock.h"
#include "framework/dsp/VLMEasingFloat.h"

template <class T>
class VLMOnOff {
public:
    enum State : std::int32_t { kSettled = 0, kJustChanged = 1, kActive = 2 };
    static constexpr double kSettleSeconds = 5.0;
    static constexpr double kFadeMs = 50.0;

    std::uint32_t numChannels;
    std::uint32_t maxLatency;  // 0: no delay line, the dry block is copied
    double lastChange = 0;     // clock seconds of the last setDest
    std::int32_t state = kActive;
    VLMCircularBuffer<T>* dryDelay = nullptr;  // maxLatency > 0: window of maxFrames + maxLatency
    VLMEasingFloat<T>* mix;                    // wet gain: 1 on, 0 bypassed
    VLMAudioBuffer<T>* dryCopy = nullptr;      // maxLatency == 0
    const VLMClock* clock;

    // A null sampleRate counts as 44100 Hz. The first destination is adopted at
    // once, so the host's first block starts without a fade.
    VLMOnOff(unsigned channels, unsigned maxFrames, unsigned maxLatency, const double* sampleRate,
             const VLMClock& clock = VLMClock::system());
    ~VLMOnOff();
    VLMOnOff(const VLMOnOff&) = delete;
    VLMOnOff& operator=(const VLMOnOff&) = delete;

    // 1 = processing on, 0 = bypassed. Returns the clock reading it recorded.
    double setDest(double value) noexcept;
    // Records the block's dry input (before processing).
    void preProcessFill(const VLMAudioBuffer<T>* dryInput, unsigned n) noexcept;
    // Mixes the dry signal, delayed by `latency` samples, into the processed
    // block in `out`. A latency above maxLatency is treated as maxLatency.
    void process(VLMAudioBuffer<T>* out, unsigned n, unsigned latency) noexcept;

    // A longer latency than the one this object was made for (an instance
    // built later reports it): `makeDryDelay` (any thread but the audio
    // thread; null when the memory cannot be had) makes a delay line for it,
    // and `adoptDryDelay` (the audio thread, after this block's
    // preProcessFill) takes it over with the dry frames recorded so far and
    // hands back the line it replaces (null after a plain copy) for the
    // caller to free off the audio thread.
    VLMCircularBuffer<T>* makeDryDelay(unsigned latencyLimit) const;
    VLMCircularBuffer<T>* adoptDryDelay(VLMCircularBuffer<T>* larger, unsigned latencyLimit) noexcept;

private:
    // Channel c's dry samples of this block, delayed by `latency`.
    T* dry(unsigned channel, unsigned n, unsigned latency) const noexcept;
    T* scratch_;  // maxFrames: the crossfade must not scale the stored dry samples
    std::uint32_t maxFrames_;
    std::uint32_t lastFill_ = 0;  // frames of the last preProcessFill
};

extern template class VLMOnOff<float>;
