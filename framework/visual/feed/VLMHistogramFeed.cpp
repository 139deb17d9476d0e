/*
 * Holds the bin values, with bounds checks on single-bin access.
 */
#include "framework/visual/feed/VLMHistogramFeed.h"

#include "framework/visual/feed/VLMRelaxed.h"

VLMHistogramFeed::VLMHistogramFeed() noexcept {
    for (float& v : values_)
        v = kFloorDb;
}

void VLMHistogramFeed::setValue(int bin, float db) noexcept {
    if (bin >= 0 && bin < kBins)
        vlmStoreRelaxed(values_[bin], db);
}

// `db` must hold kBins values. They are stored one by one, so a reader may see old and new bins
// mixed.
void VLMHistogramFeed::setValues(const float* db) noexcept {
    if (!db)
        return;
    for (int i = 0; i < kBins; ++i)
        vlmStoreRelaxed(values_[i], db[i]);
}

float VLMHistogramFeed::value(int bin) const noexcept {
    return bin >= 0 && bin < kBins ? vlmLoadRelaxed(values_[bin]) : kFloorDb;
}
