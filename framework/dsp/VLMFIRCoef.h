#pragma once

// One set of FIR coefficients with the flags the convolver and the FIR
// equaliser need. Storage is allocated at construction only; `set` and
// `setToFlat` are safe on the audio thread.

#include <algorithm>
#include <chrono>
#include <vector>

template <typename T>
class VLMFIRCoef {
public:
    explicit VLMFIRCoef(unsigned length_) : length(length_), coefficients(length_, T(0)) { setToFlat(false); }

    // A unit impulse at length/2 (centred, for linear-phase use) or at 0.
    void setToFlat(bool centred) noexcept {
        std::fill(coefficients.begin(), coefficients.end(), T(0));
        if (length)
            coefficients[centred ? length / 2 : 0] = T(1);
        flat = true;
        touch();
    }

    // Copies `length` values.
    void set(const T* values) noexcept {
        std::copy(values, values + length, coefficients.begin());
        flat = false;
        touch();
    }

    // Trimming of negligible trailing taps is switched off everywhere, so the
    // whole set is significant.
    void analyzeCoef() noexcept {
        significantLength = int(length);
        trailingCount = 0;
    }

    const T* data() const noexcept { return coefficients.data(); }

    unsigned length;
    bool flat = true;
    std::vector<T> coefficients;
    double setTime = 0;  // seconds of the system clock when last written
    int significantLength = 0;
    int trailingCount = 0;
    double trimThreshold = 0;
    bool trimEnabled = false;

private:
    void touch() noexcept {
        setTime = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        analyzeCoef();
    }
};
