#pragma once

// Shade Engine's measured table, written by tools/shade_tables.
struct VLMShadeTables {
    static constexpr unsigned kAirResponseCount = 3029;
    // The air curve in dB at k x 11.71875 Hz (48000 / 4096): 0 dB at 0 Hz,
    // about -1.5 dB through the mids, falling steeply above 10 kHz to exactly
    // -45 dB at the last entry (about 35.5 kHz).
    static constexpr double kAirResponseSpacingHz = 11.71875;
    static const double airResponse[kAirResponseCount];
};
