#pragma once

// Measured tables of the three tape formats (15 IPS, 7.5 IPS, cassette), kept
// as generated source (tools/drift_tables). VLMDriftDSP derives from this
// holder, so the tables read as static members of the DSP class.
struct VLMDriftTapeTables {
    // Magnitude response in dB; entry k at k * 48000 / 8192 Hz.
    static constexpr int kResponseEntries = 8192;
    // Residual added to a saturation-path sample x, entry 1024 * x + 2048 for
    // x in [-2, 2]; the 4098th entry is padding (0) and is never read.
    static constexpr int kSaturationEntries = 4098;
    static constexpr int kSaturationPoints = 4097;

    static const double rv_15ips_fr[kResponseEntries];
    static const double rv_75ips_fr[kResponseEntries];
    static const double p424_norm_l_fr[kResponseEntries];

    static const double rv_15ips_sat[kSaturationEntries];
    static const double rv_75ips_sat[kSaturationEntries];
    static const double p424_norm_l_sat[kSaturationEntries];
};
