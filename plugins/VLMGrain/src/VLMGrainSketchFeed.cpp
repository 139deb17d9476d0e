/*
 * Moves output audio from the audio thread to the bars of the bit scope. The ring and scopeLock
 * are all the two sides share: processBitScopeAudio appends under a try-lock, and analyseBitScope
 * copies frames out under the lock, then counts and smooths after releasing it. initBitScope has
 * to succeed first, since without a ring both do nothing.
 */
#include "plugins/VLMGrain/src/VLMGrainSketchFeed.h"

#include <algorithm>
#include <cmath>

unsigned VLMGrainSketchFeed::captureFramesFor(double sampleRate, unsigned maxFrames) {
    const unsigned block = std::max(maxFrames, 1u);
    const double rate = sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    // At 48000 Hz with blocks of 512, 1600 / 512 = 3.125 rounds up to 4 blocks, or 2048 frames.
    const auto blocks = static_cast<unsigned>(std::ceil(rate * (1.0 / 30.0) / block));
    return std::max(blocks, 1u) * block;
}

bool VLMGrainSketchFeed::initBitScope(unsigned channels, double sampleRate, unsigned maxFrames) {
    const unsigned count = std::max(channels, 1u);
    captureFrames = captureFramesFor(sampleRate, maxFrames);
    scopeSampleRate = sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    auto ring = std::make_unique<VLMCircularBuffer<float>>(count, captureFrames, true);
    if (!ring->init())
        return false;
    captureCopy = std::make_unique<VLMAudioBuffer<float>>(count);
    captureCopy->alloc(captureFrames);
    captureBits.assign(captureFrames, 0u);
    bitChannels.assign(count, BitChannel{});
    // The copy and bit buffers are sized before the ring is published, so the lock covers only the
    // pointer's replacement.
    scopeLock.lock();
    captureRing = std::move(ring);
    scopeLock.unlock();
    return true;
}

void VLMGrainSketchFeed::processBitScopeAudio(const VLMAudioBuffer<float>* output, unsigned frames) noexcept {
    // tryLock comes last, so a return for a null or empty block cannot leave the lock held.
    if (!output || frames == 0 || !scopeLock.tryLock())
        return;
    VLMCircularBuffer<float>* ring = captureRing.get();
    if (ring && (output->numChannels == ring->numChannels || output->numChannels == 1)) {
        // Only the newest window's worth of a block longer than the window.
        const unsigned n = std::min(frames, ring->mMaxFrames);
        const unsigned skip = frames - n;
        // Drops the oldest frames to make room: with a window of 2048, 1800 waiting and 512 new,
        // 264 go.
        const unsigned excess =
            ring->mAvailFrames + n > ring->mMaxFrames ? ring->mAvailFrames + n - ring->mMaxFrames : 0;
        ring->consume(excess);
        for (unsigned c = 0; c < ring->numChannels; ++c)
            ring->fillAndTap(output->channels[output->numChannels == 1 ? 0 : c] + skip, n, c, false);
    }
    scopeLock.unlock();
}

void VLMGrainSketchFeed::countBits(const float* samples, unsigned n, std::uint32_t* scratch,
                                   std::uint32_t counts[kBits]) {
    for (unsigned i = 0; i < n; ++i) {
        // A NaN counts as silence; full scale is 2^31, bit 31 alone.
        const float x = std::isnan(samples[i]) ? 0.0f : std::min(std::fabs(samples[i]), 1.0f);
        // Full scale, 2^31, does not fit a signed 32-bit integer, hence llround; 0.5 gives 2^30,
        // bit 30 alone.
        scratch[i] = static_cast<std::uint32_t>(std::llround(static_cast<double>(x) * 2147483648.0));
    }
    for (int k = 0; k < kBits; ++k) {
        std::uint32_t count = 0;
        for (unsigned i = 0; i < n; ++i)
            count += (scratch[i] >> k) & 1u;
        counts[k] = count;
    }
}

void VLMGrainSketchFeed::smoothBars(float histogram[kBits], float display[kBits], float dt) {
    const float top = *std::max_element(histogram, histogram + kBits);
    if (top > 1) {
        for (int k = 0; k < kBits; ++k)
            histogram[k] /= top;
    }
    // With a peak count of 1000, a count of 50 becomes 0.05 and is lifted to 0.1, while 5 becomes
    // 0.005 and stays.
    for (int k = 0; k < kBits; ++k)
        if (histogram[k] > 0.01f && histogram[k] < 0.1f)
            histogram[k] = 0.1f;
    const float e = std::exp(-4.0f * dt);
    for (int k = 0; k < kBits; ++k)
        display[k] = display[k] * e + histogram[k] * (1 - e);
}

unsigned VLMGrainSketchFeed::analyseBitScope(float dt) {
    if (!captureRing)
        return 0;
    const double wanted = std::floor(std::max(0.0f, dt) * scopeSampleRate);
    unsigned n = 0;
    scopeLock.lock();
    VLMCircularBuffer<float>& ring = *captureRing;
    // The minimum is taken in double, so a long dt cannot overflow the conversion to unsigned.
    n = static_cast<unsigned>(std::min<double>(wanted, ring.mAvailFrames));
    if (n > 0) {
        for (unsigned c = 0; c < ring.numChannels; ++c)
            std::copy(ring.readPointers[c], ring.readPointers[c] + n, captureCopy->channels[c]);
        ring.consume(n);
    }
    scopeLock.unlock();
    for (unsigned c = 0; c < bitChannels.size(); ++c) {
        BitChannel& channel = bitChannels[c];
        // With no new frames the last histogram stays, and the bars keep gliding toward it.
        if (n > 0) {
            countBits(captureCopy->channels[c], n, captureBits.data(), channel.counts);
            for (int k = 0; k < kBits; ++k)
                channel.histogram[k] = static_cast<float>(channel.counts[k]);
        }
        smoothBars(channel.histogram, channel.display, dt);
    }
    return n;
}
