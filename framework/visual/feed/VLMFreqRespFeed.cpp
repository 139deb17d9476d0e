/*
 * Sets up and reads out the curve storage, holding the lock only for swaps and copies.
 */
#include "framework/visual/feed/VLMFreqRespFeed.h"

#include <algorithm>
#include <mutex>
#include <utility>

void VLMFreqRespFeed::init(int curves, const float* frequencies, int points) {
    curves = std::max(0, curves);
    // Without frequencies the point count becomes 0, so copy_n never reads the null pointer.
    points = frequencies ? std::max(0, points) : 0;
    const auto n = static_cast<std::size_t>(points);
    std::unique_ptr<float[]> newFrequencies(new float[n]);
    std::copy_n(frequencies, n, newFrequencies.get());
    std::unique_ptr<float[]> newValues(new float[n * static_cast<std::size_t>(curves)]());
    // Declared after the arrays, the guard is released first, so the old storage is freed outside
    // the lock.
    std::lock_guard<VLMMutex> guard(lock_);
    std::swap(frequencies_, newFrequencies);
    std::swap(values_, newValues);
    curves_ = curves;
    points_ = points;
}

bool VLMFreqRespFeed::read(int curve, float* db) const {
    std::lock_guard<VLMMutex> guard(lock_);
    if (!db || curve < 0 || curve >= curves_)
        return false;
    std::copy_n(values_.get() + static_cast<long>(curve) * points_, points_, db);
    return true;
}
