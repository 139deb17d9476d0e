#pragma once
#include <memory>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"

// The audio-thread side of a level meter: one measured level in dB per meter
// channel. The product's DSP writes it through the sketch reference the engine
// hands over; the meter that draws it (VLMLevelMeter, main thread) reads it.
// Every access is a relaxed atomic word, so neither side locks or waits.
class VLMLevelMeterFeed {
public:
    // Set-up time (allocates); every level starts at `startDb`.
    explicit VLMLevelMeterFeed(int channels, float startDb = 0.0f);
    VLMLevelMeterFeed(const VLMLevelMeterFeed&) = delete;
    VLMLevelMeterFeed& operator=(const VLMLevelMeterFeed&) = delete;

    int channelCount() const noexcept { return channelCount_; }

    // Audio thread: the peak magnitude of `frames` frames (over all channels of
    // a buffer), in dB, clamped to `range`, stored as meter channel `ch`.
    // Silence and NaN land on the range's floor; a channel outside the meter
    // is ignored.
    void processAudio(const VLMAudioBuffer<float>* buffer, unsigned frames, VLMFloat32Range range,
                      int ch) noexcept;
    void processAudio(const VLMAudioBuffer<double>* buffer, unsigned frames, VLMFloat32Range range,
                      int ch) noexcept;
    void processAudio(const float* samples, unsigned frames, VLMFloat32Range range, int ch) noexcept;
    void processAudio(const double* samples, unsigned frames, VLMFloat32Range range, int ch) noexcept;

    // Any thread. Reading a channel outside the meter gives the floor of no
    // range, -infinity; setting one is ignored.
    float level(int ch) const noexcept;
    void setLevel(int ch, float db) noexcept;

private:
    void store(int ch, float db, VLMFloat32Range range) noexcept;

    int channelCount_;
    std::unique_ptr<float[]> level_;
};
