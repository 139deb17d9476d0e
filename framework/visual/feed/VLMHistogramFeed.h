#pragma once

// What a product DSP writes into a histogram (VLMHistogram reads it): thirty
// values in dB, each a relaxed atomic word, so neither side locks or waits.
// Every value starts at the histogram's floor, kFloorDb.
class VLMHistogramFeed {
public:
    static constexpr int kBins = 30;
    static constexpr float kFloorDb = -60.0f;

    VLMHistogramFeed() noexcept;
    VLMHistogramFeed(const VLMHistogramFeed&) = delete;
    VLMHistogramFeed& operator=(const VLMHistogramFeed&) = delete;

    // Audio thread. A bin outside 0..kBins-1 is ignored.
    void setValue(int bin, float db) noexcept;
    // All kBins values from `db`.
    void setValues(const float* db) noexcept;
    // Any thread; a bin outside gives the floor.
    float value(int bin) const noexcept;

private:
    float values_[kBins];
};
