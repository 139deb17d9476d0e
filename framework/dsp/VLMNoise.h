#pragma once
// Noise for tape hiss, tube noise and dither: fills or adds to every channel
// of a buffer with uniform (rectangular) or triangular noise. One linear
// congruential generator per slot (per sample, two per sample for triangular
// noise) advances a whole block in a few vector passes; once per channel and
// block one slot is re-seeded from the process-wide random source so the slot
// generators do not stay correlated. Rectangular output spans about -1 .. +1
// at gain 1; triangular output is the mean of two such values.
//
// Audio thread only after construction; nothing allocates per block.

#include <cstdint>
#include <optional>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMRandom.h"

enum VLMNoise_Type : std::int32_t {
    VLMNoise_Rectangular = 0,
    VLMNoise_Triangular = 1,
};

template <class T>
class VLMNoise {
public:
    static constexpr double kModulus = 2147483647.0;  // 2^31 - 1
    static constexpr double kCentre = 1073741823.0;

    std::uint32_t maxFrames;
    VLMNoise_Type type;
    std::uint32_t slotsPerSample;  // 1 rectangular, 2 otherwise
    T scale = static_cast<T>(1.0 / 1073741823.0);
    T gain = 1;
    bool muted = false;  // writes silence (or adds nothing)
    std::int32_t reseedIndex = 0;
    double* state;  // maxFrames * slotsPerSample generator states

    VLMNoise(unsigned maxFrames, VLMNoise_Type type);
    ~VLMNoise();
    VLMNoise(const VLMNoise&) = delete;
    VLMNoise& operator=(const VLMNoise&) = delete;

    // Fills (add false) or adds to (add true) the first n frames of every channel.
    void processInternal(VLMAudioBuffer<T>* buffer, unsigned n, bool add) noexcept;

    // Draws every seed from here on (and the slots' states anew) from a
    // sequence of this generator's own that starts at `seed`, instead of the
    // process-wide source: the noise is then the same in every run, so a render
    // reproduces bit for bit whatever runs beside it. Set-up time only.
    void useOwnSequence(std::uint64_t seed) noexcept;

private:
    double seedValue() noexcept;

    std::optional<VLMRandomGenerator> ownSequence;
    std::uint32_t slotCount() const noexcept { return maxFrames * slotsPerSample; }
};

extern template class VLMNoise<float>;
extern template class VLMNoise<double>;
