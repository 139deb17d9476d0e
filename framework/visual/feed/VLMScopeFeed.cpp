/*
 * Keeps a sliding two-channel window of audio that the audio thread fills and the main thread
 * copies out. configure builds the buffers and swaps them in, append slides the window and pulls
 * the read position back by the same amount, and take copies from that position and moves it
 * forward. They meet under lock_, which append only tries, so a busy lock costs it the block
 * instead of a wait.
 */
#include "framework/visual/feed/VLMScopeFeed.h"

#include <algorithm>
#include <mutex>
#include <utility>

void VLMScopeFeed::configure(unsigned windowFrames, unsigned maxFrames) {
    maxFrames = std::max(1u, maxFrames);
    // The window is never shorter than one block, so the largest block append lets through still
    // fits in it.
    windowFrames = std::max(windowFrames, maxFrames);
    auto history = std::make_unique<VLMCircularBuffer<float>>(2, windowFrames, true);
    if (!history->init())
        history.reset();
    auto decoded = std::make_unique<VLMAudioBuffer<float>>(2);
    decoded->alloc(maxFrames);
    {
        std::lock_guard<VLMMutex> guard(lock_);
        std::swap(history_, history);
        std::swap(decoded_, decoded);
        // A limit of 0 makes append compute n = 0, so it never touches the null history_.
        blockLimit_ = history_ ? maxFrames : 0;
        readPosition_ = 0;
    }
    // The previous window is freed here, outside the lock.
    windowFrames_ = history_ ? windowFrames : 0;
    maxFrames_ = history_ ? maxFrames : 0;
}

void VLMScopeFeed::append(const VLMAudioBuffer<float>* buffer, unsigned frames, bool msEncoded) noexcept {
    if (!buffer || !buffer->channels || buffer->numChannels == 0 || !lock_.tryLock())
        return;
    // With a limit of 512, a 700-frame block skips 188 frames and keeps the last 512.
    const unsigned skip = frames > blockLimit_ ? frames - blockLimit_ : 0;
    const unsigned n = frames - skip;
    if (n > 0) {
        const float* left = buffer->channels[0] + skip;
        const float* right = buffer->channels[buffer->numChannels > 1 ? 1 : 0] + skip;
        if (msEncoded && buffer->numChannels > 1) {
            float* l = decoded_->channels[0];
            float* r = decoded_->channels[1];
            for (unsigned i = 0; i < n; ++i) {
                l[i] = left[i] + right[i];
                r[i] = left[i] - right[i];
            }
            left = l;
            right = r;
        }
        history_->fillAndTap(left, n, 0, true);
        history_->fillAndTap(right, n, 1, true);
        // Saturating: an unsigned wrap here would freeze the display.
        readPosition_ = readPosition_ > n ? readPosition_ - n : 0;
    }
    lock_.unlock();
}

// Call with lock_ held. Testing start first keeps the subtraction from wrapping: in a 1536-frame
// window, start 1000 allows at most 536 frames.
bool VLMScopeFeed::holds(unsigned start, unsigned frames) const noexcept {
    return history_ && start <= windowFrames_ && frames <= windowFrames_ - start;
}

bool VLMScopeFeed::copy(unsigned start, unsigned frames, float* left, float* right) const {
    std::lock_guard<VLMMutex> guard(lock_);
    if (!holds(start, frames))
        return false;
    std::copy_n(history_->readPointers[0] + start, frames, left);
    std::copy_n(history_->readPointers[1] + start, frames, right);
    return true;
}

bool VLMScopeFeed::take(unsigned frames, unsigned advance, float* left, float* right) {
    std::lock_guard<VLMMutex> guard(lock_);
    if (!holds(readPosition_, frames))
        return false;
    std::copy_n(history_->readPointers[0] + readPosition_, frames, left);
    std::copy_n(history_->readPointers[1] + readPosition_, frames, right);
    // The position may land at or past the window's end; further takes then fail until append
    // pulls it back.
    readPosition_ += advance;
    return true;
}

unsigned VLMScopeFeed::readPosition() const {
    std::lock_guard<VLMMutex> guard(lock_);
    return readPosition_;
}
