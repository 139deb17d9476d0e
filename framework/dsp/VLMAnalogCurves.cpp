#include "framework/dsp/VLMAnalogCurves.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/vdsp/vdsp.h"

namespace {

// p = scale x + offset (rounded after the product and after the sum), held
// to [0, entriesRead] (NaN to 0), then read by linear interpolation:
// t[k] + f (t[k + 1] - t[k]). Held at either end, f is 0 and the entry is
// read as it is; the padding entry past the last one read keeps t[k + 1]
// inside the table.
inline double lookUpOne(const double* table, double last, double scale, double offset, double x) noexcept {
    double p = x * scale;
    p = p + offset;
    p = p > 0 ? (p < last ? p : last) : 0.0;
    const auto k = static_cast<int>(p);
    const double f = p - static_cast<double>(k);
    return table[k] + f * (table[k + 1] - table[k]);
}

void lookUpPlain(const double* table, double last, double scale, double offset, const double* in, double* out,
                 unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i)
        out[i] = lookUpOne(table, last, scale, offset, in[i]);
}

#if defined(__x86_64__)
// Four values at a time, the same operations in the same order (no fused
// multiply-adds), the two entries of each read by gathers.
__attribute__((target("avx2"))) void lookUpAVX2(const double* table, double last, double scale, double offset,
                                                const double* in, double* out, unsigned n) noexcept {
    const __m256d s = _mm256_set1_pd(scale), o = _mm256_set1_pd(offset), top = _mm256_set1_pd(last);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d p = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(in + i), s), o);
        const __m256d above = _mm256_cmp_pd(p, zero, _CMP_GT_OQ);  // false for NaN
        p = _mm256_and_pd(_mm256_min_pd(p, top), above);
        const __m128i k = _mm256_cvttpd_epi32(p);
        const __m256d f = _mm256_sub_pd(p, _mm256_cvtepi32_pd(k));
        const __m256d t0 = _mm256_mask_i32gather_pd(zero, table, k, every, 8);
        const __m256d t1 = _mm256_mask_i32gather_pd(zero, table + 1, k, every, 8);
        _mm256_storeu_pd(out + i, _mm256_add_pd(t0, _mm256_mul_pd(f, _mm256_sub_pd(t1, t0))));
    }
    lookUpPlain(table, last, scale, offset, in + i, out + i, n - i);
}
#endif

void lookUp(const double* table, unsigned entriesRead, double scale, double offset, const double* in,
            double* out, unsigned n) noexcept {
    const double last = static_cast<double>(entriesRead - 1);
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return lookUpAVX2(table, last, scale, offset, in, out, n);
#endif
    lookUpPlain(table, last, scale, offset, in, out, n);
}

}  // namespace

void VLMAnalogCurves::clip(const double* in, double* out, unsigned n) noexcept {
    lookUp(analogK2K4Table, kClipEntriesRead, kClipScale, kClipOffset, in, out, n);
}

void VLMAnalogCurves::saturation(const double* in, double* out, unsigned n) noexcept {
    lookUp(analogSat24Table, kSaturationEntriesRead, kSaturationScale, kSaturationOffset, in, out, n);
}

VLMAnalogSaturation::VLMAnalogSaturation(unsigned channels, unsigned maxFrames, double sampleRate)
    : residual_(std::max(channels, 1u)), maxFrames_(std::max(maxFrames, 1u)) {
    residual_.alloc(maxFrames_);
    // The low pass and the shelf as the two sections of one cascade, which
    // runs them sample by sample side by side.
    VLMBiquad<double> lowPass(1, 1, sampleRate, false), shelf(1, 1, sampleRate, false);
    lowPass.setCoefFromSpecs(2000, 0, 0, 1, VLMBiquadType::lowPass);
    shelf.setCoefFromSpecs(200, 12, 0.25, 0, VLMBiquadType::lowShelf);
    for (unsigned c = 0; c < std::max(channels, 1u); ++c) {
        lowShelf_.push_back(std::make_unique<VLMBiquad<double>>(2, maxFrames, sampleRate, false));
        unsigned section = 0;
        for (const VLMBiquad<double>* design : {&lowPass, &shelf}) {
            const double* k = design->pendingCoefficients();
            const double num[3] = {k[0], k[1], k[2]}, den[3] = {1, k[3], k[4]};
            lowShelf_.back()->setCoefFromNumDen(num, den, section++);
        }
        highPass_.push_back(std::make_unique<VLMBiquad<double>>(2, maxFrames, sampleRate, false));
        highPass_.back()->setCoefFromSpecs(6, 0, 0, 4, VLMBiquadType::highPass);
    }
}

void VLMAnalogSaturation::process(double* const* x, unsigned count, VLMEasingFloat<double>& amount,
                                  unsigned n) noexcept {
    count = std::min(count, channels());
    n = std::min(n, maxFrames_);
    if (count == 0 || n == 0)
        return;
    double* const* t = residual_.channels;
    for (unsigned c = 0; c < count; ++c)
        vlm::vdsp::copy(x[c], t[c], n);
    VLMBiquad<double>::processChannels(lowShelf_, t, count, n);
    // The residual times the amount, added to the program in one loop.
    const bool moving = amount.isMoving();
    const double g = amount.ramp[0];
    for (unsigned c = 0; c < count; ++c) {
        VLMAnalogCurves::saturation(t[c], t[c], n);
        if (moving) {
            vlm::vdsp::multiplyAdd(t[c], amount.ramp, x[c], x[c], n);
        } else {
            vlm::vdsp::scaleAdd(t[c], g, x[c], x[c], n);
        }
    }
    VLMBiquad<double>::processChannels(highPass_, x, count, n);
}

void VLMAnalogSaturation::clear() noexcept {
    for (auto* filters : {&lowShelf_, &highPass_})
        for (auto& f : *filters)
            f->clear();
}
