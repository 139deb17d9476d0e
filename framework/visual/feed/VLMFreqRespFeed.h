#pragma once
#include <memory>

#include "framework/dsp/VLMMutex.h"

// Magnitude curves that a product DSP writes for a frequency-response plot
// (VLMFreqResp reads them): per curve one value in dB at each of the plot's
// frequency points. The product's sketch owns it apart from anything GL and
// sets it up from the plot after the plot's init:
//     feed.init(plot.curveCount, plot.frequencies.data(), plot.pointCount);
// The values are shared under one lock that the audio thread only try-locks
// (a write meeting the drawing side's copy is skipped, the next one lands);
// the main thread holds it while it copies a curve.
class VLMFreqRespFeed {
public:
    VLMFreqRespFeed() = default;
    VLMFreqRespFeed(const VLMFreqRespFeed&) = delete;
    VLMFreqRespFeed& operator=(const VLMFreqRespFeed&) = delete;

    // Main thread, set-up (allocates): `curves` curves at the `points`
    // frequencies (Hz), every value 0 dB. Swapped in under the lock, so a
    // feed that the DSP is writing may be set up again.
    void init(int curves, const float* frequencies, int points);
    // Main thread, as set up.
    int curveCount() const noexcept { return curves_; }
    int pointCount() const noexcept { return points_; }

    // Audio thread: never waits, never allocates. Runs
    // evaluate(const float* frequencies, float* db, int points) on the values
    // of `curve`, inside the try-lock. False, running nothing, while the
    // drawing side holds the lock, before set-up or for a curve outside.
    template <class Evaluate>
    bool update(int curve, Evaluate&& evaluate) noexcept;

    // Main thread (locks): copies the pointCount values of `curve` into `db`;
    // false, copying nothing, for a curve outside.
    bool read(int curve, float* db) const;

private:
    mutable VLMMutex lock_;  // the one lock the audio thread touches, and only by tryLock
    // Written under lock_ on the main thread; read there freely and under
    // lock_ on the audio thread.
    std::unique_ptr<float[]> frequencies_;
    std::unique_ptr<float[]> values_;  // curve-major
    int curves_ = 0;
    int points_ = 0;
};

template <class Evaluate>
bool VLMFreqRespFeed::update(int curve, Evaluate&& evaluate) noexcept {
    if (!lock_.tryLock())
        return false;
    const bool inside = curve >= 0 && curve < curves_ && points_ > 0;
    if (inside)
        evaluate(static_cast<const float*>(frequencies_.get()),
                 values_.get() + static_cast<long>(curve) * points_, points_);
    lock_.unlock();
    return inside;
}
