#pragma once
// Fade-out, switch, fade-in sequencer for a product's mode changes that would
// click if switched hard. The owner, on the audio thread, per block:
//   1. on a change: requestSwitch(slot)
//   2. if takeDueSwitch(slot): switch its mode now (the signal is silent)
//   3. advance(n), then apply(block, n)
// It starts silent with every request waiting, so the first block switches at
// once and the first fade-in jumps open (the gain adopts its first destination
// without a move). With several requesters the fade-in waits until every one
// of them has switched.

#include <algorithm>
#include <cstdint>

#include "framework/dsp/VLMAssert.h"
#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"

class VLMFadeInFadeOut {
public:
    enum State : std::int32_t { kFadingOut = 0, kFadingIn = 1, kSilent = 2, kSteady = 3 };
    enum Request : std::int32_t { kSwitchWanted = 2, kSwitched = 3 };
    static constexpr double kFadeMs = 100.0;

    std::int32_t state = kSilent;
    VLMEasingFloat<double>* easing;  // the gain: 0 silent, 1 open
    std::int32_t requesterCount;
    std::int32_t* requests;

    VLMFadeInFadeOut(unsigned requesters, unsigned maxFrames, const double* sampleRate)
        : easing(new VLMEasingFloat<double>(maxFrames, sampleRate)),
          requesterCount(static_cast<std::int32_t>(std::max(requesters, 1u))),
          requests(new std::int32_t[requesterCount]) {
        easing->range = 1.0;
        easing->setRampTime(kFadeMs);
        easing->jumpNext = true;
        easing->keepsRestRamp = true;  // owners only read the gain
        std::fill(requests, requests + requesterCount, static_cast<std::int32_t>(kSwitchWanted));
    }
    ~VLMFadeInFadeOut() {
        delete easing;
        delete[] requests;
    }
    VLMFadeInFadeOut(const VLMFadeInFadeOut&) = delete;
    VLMFadeInFadeOut& operator=(const VLMFadeInFadeOut&) = delete;

    // Silent with this requester's switch still to be taken.
    bool switchDue(unsigned slot = 0) const noexcept {
        return state == kSilent && requests[slotIndex(slot)] == kSwitchWanted;
    }

    // Starts fading out for a switch, unless one is already due (the due
    // switch will take the newest mode anyway).
    void requestSwitch(unsigned slot = 0) noexcept {
        if (switchDue(slot))
            return;
        requests[slotIndex(slot)] = kSwitchWanted;
        state = kFadingOut;
        easing->setDestWithMinPerc(0.0, 0.25);
    }

    // When this requester's switch is due, marks it taken and returns true: the
    // owner switches now. Once every requester has switched the fade-in starts.
    bool takeDueSwitch(unsigned slot = 0) noexcept {
        if (!switchDue(slot))
            return false;
        requests[slotIndex(slot)] = kSwitched;
        if (std::all_of(requests, requests + requesterCount, [](std::int32_t r) { return r == kSwitched; })) {
            state = kFadingIn;
            easing->setDestWithMinPerc(1.0, 0.25);
        }
        return true;
    }

    void advance(unsigned n) noexcept {
        easing->vRamp(n);
        if (state == kFadingIn && easing->value == 1.0)
            state = kSteady;
        if (state == kFadingOut && easing->value == 0.0)
            state = kSilent;
    }

    void apply(VLMAudioBuffer<double>* buffer, unsigned n) noexcept { easing->vMult(buffer, n); }

private:
    std::int32_t slotIndex(unsigned slot) const noexcept {
        VLM_ASSERT(slot < static_cast<unsigned>(requesterCount));
        return static_cast<std::int32_t>(slot);
    }
};
