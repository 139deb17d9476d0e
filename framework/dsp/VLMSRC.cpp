#include "framework/dsp/VLMSRC.h"

#include "framework/dsp/VLMAssert.h"
#include "framework/dsp/VLMDFT.h"
#include "framework/dsp/VLMFR2FIR.h"
#include "platform/vdsp/vdsp.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace {

struct FilterSpec {
    double attenuation, passEdge, stopEdge;
};

FilterSpec specFor(VLMSRCQuality quality, double lowerRate) {
    switch (int(quality)) {
    case 0:
        return {126, lowerRate >= 44100 ? std::max(40000.0 / lowerRate, 0.8) : 0.93, 1.08};
    case 1:
        return {162, 0.93, 1.02};
    case 2:
        return {168, 0.93, 1.01};
    case 3:
        return {186, 0.93, 1.01};
    case 4:
        return {192, 0.93, 0.997};
    case 5:
        return {120, 0.9070294784580499, 1.09297052154195};
    default:
        return {186, 0.93, 1.0};
    }
}

// acc[j] += x[j] c[0] + x[j + 1] c[1] + ... + x[j + count - 1] c[count - 1]
// for j < n, the terms added to acc[j] one at a time in that order (the
// order of count scaleAdd passes, so the same sums to the bit), 32 outputs
// at a time held in vector registers across all coefficients instead of
// passing through memory once per coefficient.
using Octet = float __attribute__((vector_size(32), aligned(4), may_alias));

__attribute__((always_inline)) inline void accumulateFIRWith(const float* x, const float* c, unsigned count,
                                                             float* acc, unsigned n) noexcept {
    unsigned j = 0;
    for (; j + 32 <= n; j += 32) {
        Octet* out = reinterpret_cast<Octet*>(acc + j);
        Octet a0 = out[0], a1 = out[1], a2 = out[2], a3 = out[3];
        for (unsigned k = 0; k < count; ++k) {
            const Octet* in = reinterpret_cast<const Octet*>(x + j + k);
            const float ck = c[k];
            a0 = in[0] * ck + a0;
            a1 = in[1] * ck + a1;
            a2 = in[2] * ck + a2;
            a3 = in[3] * ck + a3;
        }
        out[0] = a0;
        out[1] = a1;
        out[2] = a2;
        out[3] = a3;
    }
    for (; j < n; ++j) {
        float a = acc[j];
        for (unsigned k = 0; k < count; ++k)
            a = x[j + k] * c[k] + a;
        acc[j] = a;
    }
}

#if defined(__x86_64__)
// The same arithmetic for AVX2 (no fused multiply-adds: the same values),
// chosen per call from the processor's features.
__attribute__((target("avx2"))) void accumulateFIRAVX2(const float* x, const float* c, unsigned count,
                                                       float* acc, unsigned n) noexcept {
    accumulateFIRWith(x, c, count, acc, n);
}
#endif

void accumulateFIR(const float* x, const float* c, unsigned count, float* acc, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        accumulateFIRAVX2(x, c, count, acc, n);
        return;
    }
#endif
    accumulateFIRWith(x, c, count, acc, n);
}

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k <= 32; ++k) {
        term *= (x / 2) / k;
        sum += term * term;
    }
    return sum;
}

unsigned gcd(unsigned a, unsigned b) {
    while (b) {
        const unsigned t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

VLMSRC<float>::~VLMSRC() = default;

std::uint16_t VLMSRC<float>::setup(double inRate_, const unsigned* inMaxFrames, double outRate_,
                                   const unsigned* outMaxFrames, unsigned channels_, VLMSRCQuality quality,
                                   VLMSRCFilterType filterType_, bool) {
    if (setUp) {
        enabled = false;
        return 1;
    }
    if (!(inRate_ >= 8000 && inRate_ <= 1536000 && outRate_ >= 8000 && outRate_ <= 1536000))
        return 1;
    if ((inMaxFrames != nullptr) == (outMaxFrames != nullptr))
        return 1;
    if (channels_ == 0)
        return 1;
    inRate = std::floor(inRate_);
    outRate = std::floor(outRate_);
    channels = channels_;
    filterType = filterType_;
    setUp = true;

    if (inRate == outRate) {
        mode = 0;
        ratio = 1;
        maxInFrames = maxOutFrames = inMaxFrames ? *inMaxFrames : *outMaxFrames;
        enabled = true;
        return 0;
    }

    mode = outRate > inRate ? 1 : 2;
    ratio = float(std::max(inRate, outRate) / std::min(inRate, outRate));
    fractional = ratio != std::floor(ratio);
    if (fractional) {
        const unsigned g = gcd(unsigned(inRate), unsigned(outRate));
        upFactor = float(outRate / g);
        downFactor = float(inRate / g);
    }

    const FilterSpec spec = specFor(quality, std::min(inRate, outRate));
    attenuation = spec.attenuation + (filterType == VLMSRCFilterType::minimumPhase ? 12.0 : 0.0);
    const double Lf = fractional ? std::max(upFactor, downFactor) : ratio;
    const double order = std::max((attenuation - 6.0 * ratio - 7.95) / 14.36, 1.0);
    cutoff = (spec.passEdge + spec.stopEdge) / Lf * 0.5;
    const double halfWidth = spec.stopEdge / Lf - cutoff;
    const double t = fractional ? downFactor : std::floor(ratio);
    taps = unsigned(std::ceil(order / halfWidth / (2 * t)) * 2 * t + 1);
    beta = (attenuation - 8.7) * 0.1102;

    try {
        if (const std::uint16_t status = renderKernel())
            return status;

        const unsigned B = fractional ? unsigned(std::ceil(ratio)) : 0;
        if (mode == 1) {
            if (inMaxFrames) {
                maxInFrames = *inMaxFrames;
                maxOutFrames = unsigned(float(maxInFrames) * ratio) + B;
            } else {
                maxOutFrames = *outMaxFrames;
                maxInFrames = unsigned(std::ceil((B + maxOutFrames) / ratio));
            }
            // One input sample fewer than taps / ratio: with that many zeros the
            // impulse response's centre lands exactly (taps - 1) / 2 output
            // samples late, the latency this converter reports.
            lead = fractional ? unsigned(float(taps) / upFactor) : (taps - 1) / unsigned(ratio);
        } else {
            if (inMaxFrames) {
                maxInFrames = *inMaxFrames;
                maxOutFrames = unsigned(std::ceil((B + maxInFrames) / ratio));
            } else {
                maxOutFrames = *outMaxFrames;
                maxInFrames = unsigned(float(maxOutFrames) * ratio) + B;
            }
            lead = fractional ? unsigned(float(taps) / upFactor) : taps;
        }

        // Room for the frames a block leaves behind when its length is not a
        // multiple of the ratio, beyond `lead` and one largest block.
        const unsigned slack = unsigned(std::ceil(ratio)) + 1;
        history = std::make_unique<VLMCircularBuffer<float>>(channels, lead + maxInFrames + slack, false);
        if (!history->init())
            return 1;
        history->fillWithZeros(lead);
        staging = std::make_unique<VLMAudioBuffer<float>>(channels);
        staging->alloc(maxOutFrames + unsigned(std::ceil(ratio)));
        phaseScratch.assign(taps, 0.0f);
        phaseOutputs.assign(maxInFrames + slack, 0.0f);
        polyphase.assign(lead + maxInFrames + slack, 0.0f);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    enabled = true;
    return 0;
}

std::uint16_t VLMSRC<float>::renderKernel() {
    std::vector<double> h(taps);
    const double centre = std::floor(taps / 2.0);
    for (unsigned i = 0; i < taps; ++i) {
        const double x = (double(i) - centre) * cutoff * std::numbers::pi;
        h[i] = (x == 0 ? 1.0 : std::sin(x) / x) * cutoff;
    }
    const double F = taps % 2 ? (taps - 1) / 2.0 : taps / 2.0;
    const double i0Beta = besselI0(beta);
    for (unsigned i = 0; i < taps; ++i) {
        const double arg = std::max(double(i) * (2 * F - double(i)), 0.0);
        h[i] *= besselI0(beta * std::sqrt(arg) / F) / i0Beta;
    }

    if (filterType == VLMSRCFilterType::minimumPhase) {
        const unsigned n = 8 * vlm::vdsp::nextPowerOfTwo(taps);
        std::vector<double> padded(n, 0.0), re(n), im(n), magnitude(n / 2), minimum(n);
        std::copy(h.begin(), h.end(), padded.begin());
        VLMDFT<double> dft(n, true);
        dft.process(padded.data(), nullptr, re.data(), im.data());
        for (unsigned k = 0; k < n / 2; ++k)
            magnitude[k] = std::hypot(re[k], im[k]);
        VLMFR2FIR<double> design(&outRate, n, false);
        design.calcFromMag(magnitude.data(), minimum.data());
        std::copy(minimum.begin(), minimum.begin() + taps, h.begin());
    }

    kernel.resize(taps);
    for (unsigned i = 0; i < taps; ++i)
        kernel[i] = float(h[taps - 1 - i]);
    return 0;
}

std::uint16_t VLMSRC<float>::processSrc(const VLMAudioBuffer<float>* in, unsigned frames,
                                        VLMAudioBuffer<float>* out, unsigned& outFrames, bool) noexcept {
    if (!enabled || frames > maxInFrames)
        return 1;
    if (mode == 0) {
        outFrames = frames;
        out->fill(in, frames);
        return 0;
    }
    history->fillAndTap(in, frames, false);
    unsigned produced;
    if (fractional)
        produced = processFractional(channels);
    else if (mode == 1)
        produced = processWholeUp(channels);
    else
        produced = processWholeDown(channels);
    outFrames = produced;
    if (produced)
        out->fill(staging.get(), produced);
    return 0;
}

// Polyphase interpolation by d: output g of phase i = g mod d is the dot
// product of that phase's coefficients with the window from e + g / d.
unsigned VLMSRC<float>::processWholeUp(unsigned channelCount) noexcept {
    const unsigned d = unsigned(ratio);
    const unsigned avail = history->mAvailFrames;
    if (avail <= lead)
        return 0;
    const unsigned K = (avail - lead) * d;
    for (unsigned i = 0; i < d; ++i) {
        const unsigned e = i == 0 ? 0 : 1;
        const unsigned f = unsigned(std::ceil(float(taps + i - d * e) / ratio));
        unsigned count = 0;
        for (unsigned k = d * e - i; k < taps && count < f; k += d)
            phaseScratch[count++] = kernel[k];
        const unsigned outputs = K / d;  // of this phase, reading the window from e on
        VLM_ASSERT(e + outputs - 1 + count <= avail);
        for (unsigned c = 0; c < channelCount; ++c) {
            const float* window = history->readPointers[c] + e;
            // Each output sums in coefficient order.
            float* acc = phaseOutputs.data();
            vlm::vdsp::clear(acc, outputs);
            accumulateFIR(window, phaseScratch.data(), count, acc, outputs);
            float* dst = staging->channels[c];
            for (unsigned j = 0; j < outputs; ++j)
                dst[i + j * d] = acc[j];
        }
    }
    for (unsigned c = 0; c < channelCount; ++c)
        vlm::vdsp::scale(staging->channels[c], ratio, staging->channels[c], K);
    history->consume(K / d);
    return K;
}

// Decimation by c: output j is the kernel's dot product with the window from
// c j + 1, which makes the group delay (taps - 1) / 2 / c output samples. The
// window is split into its c phases so each coefficient meets all outputs in
// one vector multiply-add.
unsigned VLMSRC<float>::processWholeDown(unsigned channelCount) noexcept {
    const unsigned c = unsigned(ratio);
    const unsigned avail = history->mAvailFrames;
    if (avail <= taps)
        return 0;
    const unsigned D = (avail - taps) / c;
    if (D < 1)
        return 0;
    const unsigned perPhase = D + (taps + c - 1) / c;  // window samples each phase needs
    VLM_ASSERT(c * (D - 1) + 1 + taps <= avail);
    for (unsigned ch = 0; ch < channelCount; ++ch) {
        const float* window = history->readPointers[ch] + 1;
        float* acc = phaseOutputs.data();
        vlm::vdsp::clear(acc, D);
        for (unsigned r = 0; r < c; ++r) {
            float* phase = polyphase.data();
            const unsigned length = std::min(perPhase, (avail - 1 - r + c - 1) / c);
            for (unsigned t = 0; t < length; ++t)
                phase[t] = window[c * t + r];
            unsigned count = 0;
            for (unsigned k = r; k < taps; k += c)
                phaseScratch[count++] = kernel[k];
            accumulateFIR(phase, phaseScratch.data(), count, acc, D);
        }
        vlm::vdsp::copy(acc, staging->channels[ch], D);
    }
    history->consume(c * D);
    return D;
}

// Rational ratio L / M: output q sits at o = q M on the L-times finer grid; the
// input samples from r = ceil(o / L) meet every L-th coefficient.
unsigned VLMSRC<float>::processFractional(unsigned channelCount) noexcept {
    const double L = upFactor, M = downFactor;
    const double avail = history->mAvailFrames;
    const double count = std::trunc((inPosition * L + avail * L - taps - outPosition * M) / M + 1);
    if (count < 1)
        return 0;
    const unsigned E = unsigned(count);
    VLM_ASSERT(E <= staging->numFrames);
    for (unsigned c = 0; c < channelCount; ++c) {
        const float* window = history->readPointers[c];
        float* dst = staging->channels[c];
        for (unsigned q = outPosition; q < outPosition + E; ++q) {
            const double o = std::trunc(double(q) * M);
            const double r = std::ceil(o / L);
            const unsigned start = unsigned(r - inPosition);
            const int t = int(taps - (r * L - o));
            const unsigned dotLength = unsigned(t / int(L));
            VLM_ASSERT(start + dotLength <= history->mAvailFrames);
            float sum = 0;
            for (unsigned j = 0; j < dotLength; ++j)
                sum += window[start + j] * kernel[unsigned(t - 1) - j * unsigned(L)];
            dst[q - outPosition] = sum * float(L);
        }
    }
    const unsigned oldOut = outPosition;
    outPosition += E;
    const unsigned drop = unsigned(std::ceil(double(E + oldOut) * M / L)) - inPosition;
    history->consume(drop);
    inPosition += drop;
    if (outPosition > outRate) {
        inPosition %= unsigned(inRate);
        outPosition %= unsigned(outRate);
    }
    return E;
}

double VLMSRC<float>::getLatencyInSamps() const noexcept {
    if (!enabled || mode == 0 || filterType == VLMSRCFilterType::minimumPhase)
        return 0;
    // The fractional path's window starts `lead` input samples (lead x L fine
    // samples) before the first input, so the kernel's centre lands
    // lead L - (taps - 1) / 2 fine samples late; with a whole `lead` that is not
    // (taps - 1) / 2 in general, and the report follows the true delay.
    if (fractional)
        return (double(lead) * upFactor - (taps - 1) * 0.5) / downFactor;
    return mode == 1 ? (taps - 1) * 0.5 : (taps - 1) * 0.5 / ratio;
}

std::uint16_t VLMSRC<float>::clear() noexcept {
    if (!enabled)
        return 1;
    if (mode != 0) {
        history->clear();
        history->fillWithZeros(lead);
    }
    return 0;
}
