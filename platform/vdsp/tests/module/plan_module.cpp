// A plug-in-like module that links its own copy of the Fourier set-ups, as
// every deliverable does. The planner test loads two of them into one process
// and makes set-ups in both at once.
#include <cmath>
#include <vector>

#include "platform/vdsp/dft.h"

namespace {

// One forward complex transform of a shifted impulse: every bin has magnitude 1.
template <typename T>
int checkComplex(unsigned n) {
    vlm::vdsp::ComplexDFT<T> dft(n, vlm::vdsp::DFTDirection::forward);
    std::vector<T> re(n, T(0)), im(n, T(0)), outRe(n), outIm(n);
    re[1] = T(1);
    dft.execute(re.data(), im.data(), outRe.data(), outIm.data());
    int wrong = 0;
    for (unsigned k = 0; k < n; ++k)
        if (std::abs(std::hypot(outRe[k], outIm[k]) - T(1)) > T(1e-3))
            ++wrong;
    return wrong;
}

// One forward real transform of a unit impulse at 0: every packed bin holds 2.
template <typename T>
int checkReal(unsigned n) {
    vlm::vdsp::RealDFT<T> dft(n, vlm::vdsp::DFTDirection::forward);
    std::vector<T> even(n / 2, T(0)), odd(n / 2, T(0)), outRe(n / 2), outIm(n / 2);
    even[0] = T(1);
    dft.execute(even.data(), odd.data(), outRe.data(), outIm.data());
    int wrong = std::abs(outRe[0] - T(2)) > T(1e-3) || std::abs(outIm[0] - T(2)) > T(1e-3);
    for (unsigned k = 1; k < n / 2; ++k)
        if (std::abs(outRe[k] - T(2)) > T(1e-3) || std::abs(outIm[k]) > T(1e-3))
            ++wrong;
    return wrong;
}

}  // namespace

// Makes, runs and destroys set-ups of every size from 4 to 8192 points,
// `rounds` times; returns the number of wrong bins seen.
extern "C" __attribute__((visibility("default"))) int vlm_plan_and_check(int rounds) {
    int wrong = 0;
    for (int round = 0; round < rounds; ++round)
        for (unsigned n = 4; n <= 8192; n *= 2) {
            wrong += checkComplex<float>(n) + checkComplex<double>(n);
            wrong += checkReal<float>(n) + checkReal<double>(n);
        }
    return wrong;
}
