/*
 * Turns blocks of samples into one clamped dB level per meter channel. Each processAudio overload
 * takes the peak magnitude, converts it with toDb and passes it to store, which clamps it and
 * writes through setLevel. The float and double paths differ only in the precision used before the
 * level is stored.
 */
#include "framework/visual/feed/VLMLevelMeterFeed.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/visual/feed/VLMRelaxed.h"
#include "platform/vdsp/vdsp.h"

namespace {

constexpr double kDbPerNeper = 8.685889638065037;  // 20 / ln 10

template <class T>
T peakOf(const T* samples, unsigned frames) noexcept {
    // Missing or empty input counts as silence.
    return samples && frames ? vlm::vdsp::maxMagnitude(samples, frames) : T(0);
}

template <class T>
T peakOf(const VLMAudioBuffer<T>* buffer, unsigned frames) noexcept {
    T peak = 0;
    if (!buffer || !buffer->channels)
        return peak;
    for (std::uint32_t c = 0; c < buffer->numChannels; ++c)
        peak = std::max(peak, peakOf(buffer->channels[c], frames));
    return peak;
}

// A peak of 0.5 gives about -6.02 dB, and 0 gives -infinity, which store raises to the floor.
float toDb(float peak) noexcept { return std::log(peak) * static_cast<float>(kDbPerNeper); }
float toDb(double peak) noexcept { return static_cast<float>(std::log(peak) * kDbPerNeper); }

}  // namespace

// channelCount_ is declared before level_, so it is already set when it sizes the array. A
// negative count becomes 0, and then each channel index is outside.
VLMLevelMeterFeed::VLMLevelMeterFeed(int channels, float startDb)
    : channelCount_(channels > 0 ? channels : 0), level_(new float[static_cast<std::size_t>(channelCount_)]) {
    std::fill_n(level_.get(), channelCount_, startDb);
}

float VLMLevelMeterFeed::level(int ch) const noexcept {
    if (ch < 0 || ch >= channelCount_)
        return -std::numeric_limits<float>::infinity();
    return vlmLoadRelaxed(level_[static_cast<std::size_t>(ch)]);
}

void VLMLevelMeterFeed::setLevel(int ch, float db) noexcept {
    if (ch >= 0 && ch < channelCount_)
        vlmStoreRelaxed(level_[static_cast<std::size_t>(ch)], db);
}

// The test is written so that NaN fails it and takes the floor. With a range of -60 to 0, a peak
// of 2 (about 6.02 dB) is stored as 0.
void VLMLevelMeterFeed::store(int ch, float db, VLMFloat32Range range) noexcept {
    // -inf (silence) and NaN both land on the floor of the range.
    setLevel(ch, db >= range.min ? std::min(db, range.max) : range.min);
}

void VLMLevelMeterFeed::processAudio(const VLMAudioBuffer<float>* buffer, unsigned frames,
                                     VLMFloat32Range range, int ch) noexcept {
    store(ch, toDb(peakOf(buffer, frames)), range);
}

void VLMLevelMeterFeed::processAudio(const VLMAudioBuffer<double>* buffer, unsigned frames,
                                     VLMFloat32Range range, int ch) noexcept {
    store(ch, toDb(peakOf(buffer, frames)), range);
}

void VLMLevelMeterFeed::processAudio(const float* samples, unsigned frames, VLMFloat32Range range,
                                     int ch) noexcept {
    store(ch, toDb(peakOf(samples, frames)), range);
}

void VLMLevelMeterFeed::processAudio(const double* samples, unsigned frames, VLMFloat32Range range,
                                     int ch) noexcept {
    store(ch, toDb(peakOf(samples, frames)), range);
}
