#pragma once
// What the audio engine needs of a product, as constant data generated from
// the product's description file by the table generator. Header-only: the
// engine reads it without the description model.

#include <cstddef>

// A value forced on a parameter while the host runs the product with one
// input and one of the listed output counts (bit n of outputMask: n outputs).
struct VLMMonoInputOverride {
    unsigned pid;
    float value;
    unsigned outputMask;
};

struct VLMProductEngineTable {
    unsigned parameterCount;
    const float* defaultValues;  // parameterCount initial values in pid order
    int hqModePid;               // -1: the product has no HQ mode
    // HQ factor: `oversampling` at host rates up to oversamplingRateLimit
    // (0: at every rate), `oversamplingAboveLimit` above it.
    unsigned oversampling;
    double oversamplingRateLimit;
    unsigned oversamplingAboveLimit;
    const VLMMonoInputOverride* monoInputOverrides;
    std::size_t monoInputOverrideCount;
};

// Supplied by the product's generated tables.
const VLMProductEngineTable& GetEngineTable();

// The mono-input override of pid for this layout, or nullptr.
inline const VLMMonoInputOverride* VLMFindMonoInputOverride(const VLMProductEngineTable& table, unsigned pid,
                                                            unsigned numInputs, unsigned numOutputs) {
    if (numInputs != 1 || numOutputs >= 32)
        return nullptr;
    for (std::size_t i = 0; i < table.monoInputOverrideCount; ++i) {
        const VLMMonoInputOverride& o = table.monoInputOverrides[i];
        if (o.pid == pid && (o.outputMask & (1u << numOutputs)) != 0)
            return &o;
    }
    return nullptr;
}

inline unsigned VLMOversamplingForRate(const VLMProductEngineTable& table, double sampleRate) {
    if (table.oversamplingRateLimit > 0 && sampleRate > table.oversamplingRateLimit)
        return table.oversamplingAboveLimit;
    return table.oversampling;
}
