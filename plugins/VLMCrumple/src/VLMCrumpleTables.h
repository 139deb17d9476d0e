#pragma once

// Measured tables of Crumple Box, kept as generated source
// (tools/crumple_tables). VLMCrumpleDSP derives from this holder, so the
// tables read as static members of the DSP class.
struct VLMCrumpleTables {
    // Soft clipper: entry 511.5 x s + 1023 is the output for an input s in
    // [-2, 2]; odd, rising, flat at +-kSoftClipCeiling at the ends.
    static constexpr int kSoftClipEntries = 2047;
    static constexpr double kSoftClipCentre = 1023;
    static constexpr double kSoftClipEntriesPerUnit = 511.5;
    static constexpr double kSoftClipCeiling = 1.04612836847005;
    // Up to 128 entries either side of the centre (|s| <= 0.2502) the entries
    // are s itself: below kSoftClipIdentityEnd the clipper gives its input.
    static constexpr double kSoftClipIdentityEnd = 0.25;

    // Compressor tables, one row per Compression Amount of 0, 5, ..., 100 %.
    static constexpr int kAmountRows = 21;
    static constexpr int kOverColumns = 64;   // 0 .. 63 dB above the threshold
    static constexpr int kLevelColumns = 23;  // detected level 3k - 66 dB

    // Responses in dB, entry i at i x kResponseHzPerEntry.
    static constexpr double kResponseHzPerEntry = 11.71875;
    static constexpr int kAirEntries = 3029;
    static constexpr int kLofiEntries = 1713;
    static constexpr int kLongEntries = 1806;

    static const double softClipTable[kSoftClipEntries];
    static const double compThreshTable[kAmountRows];
    static const double compMakeupTable[kAmountRows];
    static const double compGrTargetTable[kAmountRows * kOverColumns];
    static const double compV0Table[kAmountRows * kLevelColumns];
    static const double compV1Table[kAmountRows * kLevelColumns];
    static const double compV2Table[kAmountRows * kLevelColumns];
    static const double airRespTable[kAirEntries];
    static const double lofiRespTable[kLofiEntries];
    static const double longRespTable[kLongEntries];
};
