/*
 * Keeps the newest value, its time stamp and the clamping range as separate relaxed words.
 */
#include "framework/visual/feed/VLMGRHistoryFeed.h"

#include <algorithm>
#include <chrono>

#include "framework/visual/feed/VLMRelaxed.h"

double VLMGRHistoryFeed::steadySeconds() noexcept {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void VLMGRHistoryFeed::processAudio(float value, bool clamp) noexcept {
    if (clamp) {
        const VLMFloat32Range r = range();
        // With a range of -24 to 0, -30 gives -24 and 3 gives 0; NaN fails the comparison.
        value = value >= r.min ? std::min(value, r.max) : r.min;
    }
    vlmStoreRelaxed(latestValue_, value);
    vlmStoreRelaxed(lastUpdate_, clock());
}

float VLMGRHistoryFeed::latestValue() const noexcept { return vlmLoadRelaxed(latestValue_); }

// Leaves the time stamp alone, unlike processAudio.
void VLMGRHistoryFeed::setLatestValue(float value) noexcept { vlmStoreRelaxed(latestValue_, value); }

double VLMGRHistoryFeed::lastUpdate() const noexcept { return vlmLoadRelaxed(lastUpdate_); }

VLMFloat32Range VLMGRHistoryFeed::range() const noexcept {
    return {vlmLoadRelaxed(rangeMin_), vlmLoadRelaxed(rangeMax_)};
}

// The two stores are separate, so a concurrent reader may pair the new minimum with the old
// maximum.
void VLMGRHistoryFeed::setRange(VLMFloat32Range range) noexcept {
    vlmStoreRelaxed(rangeMin_, range.min);
    vlmStoreRelaxed(rangeMax_, range.max);
}
