/*
 * Each block runs in two steps: preProcessFill stores the dry input, then process blends it into
 * the processed output, so the fill must come first. setDest sets the target of the wet gain and
 * moves a settled object to kJustChanged. From there process outputs one purely dry block, turns
 * to kActive and lets the gain ramp. It falls back to kSettled once the gain rests at 0 and enough
 * time has passed since the last change.
 */
#include "framework/dsp/VLMOnOff.h"

#include <algorithm>

#include "framework/dsp/VLMAssert.h"
#include "platform/vdsp/vdsp.h"

template <class T>
VLMOnOff<T>::VLMOnOff(unsigned channels, unsigned maxFrames, unsigned latencyLimit, const double* sampleRate,
                      const VLMClock& source)
    : numChannels(std::max(channels, 1u)),
      maxLatency(latencyLimit),
      mix(new VLMEasingFloat<T>(maxFrames, sampleRate)),
      clock(&source),
      scratch_(new T[std::max(maxFrames, 1u)]()),
      maxFrames_(maxFrames) {
    mix->range = 1.0;
    mix->setRampTime(kFadeMs);
    mix->jumpNext = true;
    mix->keepsRestRamp = true;  // the ramp is read only while the mix moves
    // Construction leaves just one of dryDelay and dryCopy allocated, and dry() picks its source
    // by whether dryDelay is null.
    if (maxLatency > 0) {
        dryDelay = new VLMCircularBuffer<T>(numChannels, maxFrames + maxLatency, true);
        if (dryDelay->init())
            return;
        // Without a delay line the bypass still works, only without the delay.
        delete dryDelay;
        dryDelay = nullptr;
        maxLatency = 0;
    }
    {
        dryCopy = new VLMAudioBuffer<T>(numChannels);
        dryCopy->alloc(maxFrames);
    }
}

template <class T>
VLMOnOff<T>::~VLMOnOff() {
    delete dryDelay;
    delete dryCopy;
    delete mix;
    delete[] scratch_;
}

template <class T>
double VLMOnOff<T>::setDest(double value) noexcept {
    mix->setDestWithMinPerc(value, 0.25);
    lastChange = clock->now();
    // In kActive a new value simply redirects the mix; a settled object must leave kSettled, or
    // process would never advance the ramp.
    if (state == kSettled)
        state = kJustChanged;
    return lastChange;
}

template <class T>
void VLMOnOff<T>::preProcessFill(const VLMAudioBuffer<T>* dryInput, unsigned n) noexcept {
    lastFill_ = n;
    if (dryDelay != nullptr) {
        dryDelay->fillAndTap(dryInput, n, true);
    } else {
        dryCopy->fill(dryInput, n);
    }
}

template <class T>
VLMCircularBuffer<T>* VLMOnOff<T>::makeDryDelay(unsigned latencyLimit) const {
    auto* delay = new VLMCircularBuffer<T>(numChannels, maxFrames_ + latencyLimit, true);
    if (delay->init())
        return delay;
    delete delay;
    return nullptr;
}

template <class T>
VLMCircularBuffer<T>* VLMOnOff<T>::adoptDryDelay(VLMCircularBuffer<T>* larger,
                                                 unsigned latencyLimit) noexcept {
    VLM_ASSERT(larger != nullptr && larger->numChannels == numChannels &&
               larger->mMaxFrames >= maxFrames_ + latencyLimit);
    VLMCircularBuffer<T>* replaced = dryDelay;
    // The dry frames recorded so far end the new window, so the dry signal
    // goes on without a gap.
    for (std::uint32_t c = 0; c < numChannels; ++c) {
        if (replaced != nullptr)
            larger->fillAndTap(replaced->readPointers[c], replaced->mAvailFrames, c, true);
        else
            larger->fillAndTap(dryCopy->channels[c], lastFill_, c, true);
    }
    dryDelay = larger;
    // process clamps the latency to maxLatency, so the limit may rise only once the larger window
    // is in place.
    maxLatency = latencyLimit;
    return replaced;
}

template <class T>
T* VLMOnOff<T>::dry(unsigned channel, unsigned n, unsigned latency) const noexcept {
    // A plain copy holds no past frames, so latency is ignored here. With a window of 1536 frames,
    // n = 256 and latency = 100, reading starts at frame 1180 and ends 100 frames before the
    // newest.
    if (dryDelay == nullptr)
        return dryCopy->channels[channel];
    // The newest n frames end the window; the window always holds
    // maxFrames + maxLatency >= n + latency frames, so this stays inside it.
    return dryDelay->readPointers[channel] + (dryDelay->mAvailFrames - n - latency);
}

template <class T>
void VLMOnOff<T>::process(VLMAudioBuffer<T>* out, unsigned n, unsigned latency) noexcept {
    VLM_ASSERT(n <= maxFrames_);
    latency = std::min(latency, maxLatency);
    const std::uint32_t channels = std::min(out->numChannels, numChannels);
    if (state != kActive) {
        for (std::uint32_t c = 0; c < channels; ++c)
            vlm::vdsp::copy(dry(c, n, latency), out->channels[c], n);
        if (state == kJustChanged)
            state = kActive;  // the fade starts with the next block
        return;
    }
    mix->vRamp(n);
    // With the gain at rest above 0 neither branch runs, and the processed block stays as it is.
    if (mix->ramping) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            vlm::vdsp::copy(dry(c, n, latency), scratch_, n);
            mix->vCrossfade(out->channels[c], scratch_, out->channels[c], n);
        }
    } else if (mix->value == 0.0) {
        for (std::uint32_t c = 0; c < channels; ++c)
            vlm::vdsp::copy(dry(c, n, latency), out->channels[c], n);
        // Each setDest restarts this wait, and it is tested only while the gain rests at 0, so
        // settling cannot cut off a running fade.
        if (clock->now() - lastChange > kSettleSeconds)
            state = kSettled;
    }
}

template class VLMOnOff<float>;
