/*
 * Glides a parameter to each new destination as one value per sample, then applies that ramp to
 * audio as a gain or a crossfade. setDestWithMinPerc plans a move as a cubic, and vRamp, called
 * once per block, writes the next n samples into the shared ramp buffer, advances value and passes
 * the ramp through its functions. The multiply and crossfade methods only read that ramp, so vRamp
 * must come before them in each block. A function may take another easing object as its source,
 * whose own vRamp must already have run for the block.
 */
#include "framework/dsp/VLMEasingFloat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/dsp/VLMAssert.h"
#include "platform/vdsp/vdsp.h"

namespace {

constexpr double kFallbackSampleRate = 44100.0;
constexpr double kDefaultRampTimeMs = 100.0;

}  // namespace

// The buffer holds at least one sample, zeroed, because the audio methods read ramp[0] at rest.
// The rate must be set before setRampTime, which divides by it.
template <class T>
VLMEasingFloat<T>::VLMEasingFloat(unsigned frames, const double* rate)
    : ramp(new T[std::max(frames, 1u)]()), maxFrames(frames) {
    const bool usable = rate != nullptr && std::isfinite(*rate) && *rate > 0;
    sampleRate = usable ? *rate : kFallbackSampleRate;
    setRampTime(kDefaultRampTimeMs);
}

template <class T>
VLMEasingFloat<T>::~VLMEasingFloat() {
    delete[] ramp;
}

template <class T>
void VLMEasingFloat<T>::setRampTime(double ms) noexcept {
    const double oneSample = 1000.0 / sampleRate;
    // Anything shorter than one sample, negative or non-finite becomes one sample, which keeps the
    // division below finite.
    rampTime = std::isfinite(ms) ? std::max(oneSample, ms) : oneSample;
    // Largest change per sample: 100 ms at 44100 Hz is 4410 samples, so a range of 1 gives 1/4410.
    // A move already planned keeps its length.
    maxStep = 1000.0 / rampTime / sampleRate * range;
}

template <class T>
double VLMEasingFloat<T>::clipped(double v) const noexcept {
    if (clipLow && v < low)
        v = low;
    if (clipHigh && v > high)
        v = high;
    return v;
}

template <class T>
void VLMEasingFloat<T>::fillRamp(double v, unsigned n) noexcept {
    vlm::vdsp::fill(static_cast<T>(v), ramp, n);
}

template <class T>
void VLMEasingFloat<T>::setDestWithMinPerc(double d, double minPerc) noexcept {
    if (!std::isfinite(d))
        return;
    // A zero or NaN maxStep gives no usable length, so the value jumps. Setting previousValue as
    // well leaves no slope for the next move to inherit.
    if (jumpNext || !(maxStep > 0)) {
        jumpNext = false;
        previousValue = value = destination = d;
        ramping = false;
        return;
    }
    if (d == value) {
        destination = d;
        ramping = false;
        return;
    }
    destination = d;
    const double delta = d - value;
    const double step = std::clamp(delta, -maxStep, maxStep);
    ramping = true;
    // Length follows distance, but never drops below minPerc of a full-range move. With range 1
    // and maxStep 0.01, a change of 0.5 takes 50 samples; a change of 0.1 would take 10, but
    // minPerc 0.25 raises it to 25.
    const double shortest = std::trunc(std::max(range / maxStep * minPerc, 1.0));
    rampLength = std::max(std::round(delta / step), shortest);
    rampPosition = 0;

    const double v = value;
    // The last per-sample slope, rescaled to t running from 0 to 1, so a move retargeted midway
    // continues without a kink. The coefficients give v with slope k at t = 0, and d with slope 0
    // at t = 1. From 0 to 1 with k = 0 they are 0, 0, 3, -2, which is 0.5 halfway.
    const double k = (value - previousValue) * rampLength;
    c0 = v;
    c1 = k;
    c2 = 3.0 * (d - v) - 2.0 * k;
    c3 = 2.0 * (v - d) + k;
}

template <class T>
void VLMEasingFloat<T>::vSpline(unsigned n) noexcept {
    const T a3 = static_cast<T>(c3), a2 = static_cast<T>(c2), a1 = static_cast<T>(c1),
            a0 = static_cast<T>(c0);
    for (unsigned i = 0; i < n; ++i) {
        // On entry the ramp holds the positions t; each is replaced by the curve's value there.
        const T t = ramp[i];
        ramp[i] = ((a3 * t + a2) * t + a1) * t + a0;
    }
}

template <class T>
void VLMEasingFloat<T>::clipWithMinMax(unsigned n) noexcept {
    if (clipLow && clipHigh) {
        vlm::vdsp::clip(ramp, static_cast<T>(low), static_cast<T>(high), ramp, n);
    } else if (clipLow) {
        const T lo = static_cast<T>(low);
        for (unsigned i = 0; i < n; ++i)
            ramp[i] = ramp[i] < lo ? lo : ramp[i];
    } else if (clipHigh) {
        const T hi = static_cast<T>(high);
        for (unsigned i = 0; i < n; ++i)
            ramp[i] = ramp[i] > hi ? hi : ramp[i];
    }
}

template <class T>
void VLMEasingFloat<T>::vRamp(unsigned n) noexcept {
    VLM_ASSERT(n <= maxFrames);
    if (n == 0)
        return;
    if (ramping && rampLength > rampPosition) {
        // Samples before the move's last one follow the cubic; the last one and
        // any after it are the destination itself, so a move always lands exactly.
        const double remaining = rampLength - rampPosition;
        const bool arrives = rampPosition + n >= rampLength;
        // Both counts are whole, so remaining is at least 1 and this cannot go negative. For a
        // length of 100 in blocks of 64, the first block covers t = 0.01 to 0.64; the second puts
        // 35 samples on the curve and 29 at the destination.
        const unsigned onCurve = static_cast<unsigned>(std::min<double>(n, remaining - 1.0));
        for (unsigned i = 0; i < onCurve; ++i)
            ramp[i] = static_cast<T>((rampPosition + 1.0 + i) / rampLength);
        vSpline(onCurve);
        vlm::vdsp::fill(static_cast<T>(destination), ramp + onCurve, n - onCurve);
        // The ramping flag stays set through the arriving block, since its ramp is not constant;
        // the next vRamp clears it.
        rampPosition = arrives ? rampLength : rampPosition + n;
        restFrames = 0;
        // An inherited slope can carry the cubic past its end points, so the limits are applied to
        // the samples too.
        clipWithMinMax(n);
        const double before = value;
        // State is taken before the functions overwrite the ramp, so the next move starts from the
        // plain value. On arrival it comes from the double destination, free of rounding to T.
        value = arrives ? clipped(destination) : static_cast<double>(ramp[n - 1]);
        previousValue = n >= 2 ? static_cast<double>(ramp[n - 2]) : before;
    } else {
        // At rest, or the one block after arriving: a constant ramp.
        if (ramping)
            ramping = false;
        previousValue = value;
        // A kept ramp still holds this value, through its functions, while
        // every source rests at the value the ramp was made with.
        if (keepsRestRamp && restFrames >= n && restValue == value && sourcesAsAtRestFill())
            return;
        fillRamp(value, n);
        applyRampFunction(n);
        noteRestFill(n);
        return;
    }
    applyRampFunction(n);
}

// Comparing with !(==) makes a NaN source count as changed, which forces a refill.
template <class T>
bool VLMEasingFloat<T>::sourcesAsAtRestFill() const noexcept {
    const int count = std::clamp(functionCount, 0, kMaxFunctions);
    for (int f = 0; f < count; ++f) {
        const VLMEasingFloat* source = functionSources[f];
        if (source != nullptr && (source->ramping || !(source->value == restSourceValues[f])))
            return false;
    }
    return true;
}

template <class T>
void VLMEasingFloat<T>::noteRestFill(unsigned n) noexcept {
    restValue = value;
    // Shorter later blocks can reuse this fill; a longer one needs a new one.
    restFrames = n;
    const int count = std::clamp(functionCount, 0, kMaxFunctions);
    for (int f = 0; f < count; ++f) {
        const VLMEasingFloat* source = functionSources[f];
        if (source == nullptr)
            continue;
        if (source->ramping)  // the ramp followed the moving source: not a constant one
            restFrames = 0;
        restSourceValues[f] = source->value;
    }
}

// A moving source counts as well, because it makes this ramp vary while its own value rests.
template <class T>
bool VLMEasingFloat<T>::isMoving() const noexcept {
    if (ramping)
        return true;
    const int count = std::clamp(functionCount, 0, kMaxFunctions);
    for (int f = 0; f < count; ++f)
        if (functionSources[f] != nullptr && functionSources[f]->ramping)
            return true;
    return false;
}

template <class T>
void VLMEasingFloat<T>::applyRampFunction(unsigned n) noexcept {
    if (n == 0)
        return;
    const int count = std::clamp(functionCount, 0, kMaxFunctions);
    for (int f = 0; f < count; ++f) {
        const VLMEasingFloat* source = functionSources[f];
        const bool vector = ramping || (source != nullptr && source->ramping);
        // At rest the ramp is constant, so one value is computed and spread. The
        // running ramp (not `value`) is the input, so chained functions compose
        // the same way at rest as while moving.
        const unsigned samples = vector ? n : 1;
        // Dereferences source, so the cases that use it check for null first; the others work
        // without one.
        auto other = [&](unsigned i) { return vector ? source->ramp[i] : static_cast<T>(source->value); };
        auto each = [&](auto op) {
            for (unsigned i = 0; i < samples; ++i)
                ramp[i] = op(ramp[i], i);
        };
        switch (static_cast<FunctionKind>(functionKinds[f])) {
        case kMultiplyBySource:
            if (source == nullptr)
                continue;
            each([&](T x, unsigned i) { return x * other(i); });
            break;
        case kDivideBySource:
            if (source == nullptr)
                continue;
            each([&](T x, unsigned i) { return x / other(i); });
            break;
        case kPowerOfSource:
            if (source == nullptr)
                continue;
            each([&](T x, unsigned i) { return std::pow(x, other(i)); });
            break;
        case kDecibelsToGain:
            each([](T x, unsigned) { return std::exp(x * static_cast<T>(kDecibelsToGainFactor)); });
            break;
        case kExponential:
            each([](T x, unsigned) { return std::exp(x); });
            break;
        case kAbsolute:
            each([](T x, unsigned) { return std::fabs(x); });
            break;
        default:  // an unknown kind does nothing
            continue;
        }
        // Spread after each function, not once at the end, because a later function with a moving
        // source reads all n samples.
        if (!vector)
            vlm::vdsp::fill(ramp[0], ramp + 1, n - 1);
    }
}

template <class T>
void VLMEasingFloat<T>::vMult(T* samples, unsigned n) noexcept {
    // At rest ramp[0] stands for the whole block.
    if (isMoving()) {
        vlm::vdsp::multiply(samples, ramp, samples, n);
    } else if (ramp[0] != T(1)) {  // a gain of exactly 1 at rest leaves every sample as it is
        vlm::vdsp::scale(samples, ramp[0], samples, n);
    }
}

template <class T>
void VLMEasingFloat<T>::vMult(VLMAudioBuffer<T>* buffer, unsigned n) noexcept {
    for (std::uint32_t c = 0; c < buffer->numChannels; ++c)
        vMult(buffer->channels[c], n);
}

// Returns true when the output is already written. Copying leaves the muted input unread, so an
// infinity or NaN there cannot reach the output through a product with zero.
template <class T>
bool VLMEasingFloat<T>::copiedAtRest(const T* a, const T* b, T* out, unsigned n) const noexcept {
    if (ramp[0] == T(0)) {
        vlm::vdsp::copy(b, out, n);
        return true;
    }
    if (ramp[0] == T(1)) {
        vlm::vdsp::copy(a, out, n);
        return true;
    }
    return false;
}

template <class T>
void VLMEasingFloat<T>::vCrossfade(T* a, T* b, T* out, unsigned n) noexcept {
    const bool moving = isMoving();
    if (!moving && copiedAtRest(a, b, out, n))
        return;
    if (moving) {
        for (unsigned i = 0; i < n; ++i)
            out[i] = a[i] * ramp[i] + b[i] * (T(1) - ramp[i]);
        return;
    }
    // At rest: the same products and sums as one sample at a time.
    vlm::vdsp::scaleBoth(a, ramp[0], b, T(1) - ramp[0], out, n);
}

template <class T>
void VLMEasingFloat<T>::vCrossfadeEqPwr(T* scratch, T* a, T* b, T* out, unsigned n) noexcept {
    constexpr T halfPi = std::numbers::pi_v<T> / T(2);
    const bool moving = isMoving();
    if (!moving && copiedAtRest(a, b, out, n))
        return;
    if (!moving) {
        // At rest: the two gains once, then the same products and sums as one
        // sample at a time.
        const T angle = ramp[0] * halfPi;
        vlm::vdsp::scaleBoth(a, std::sin(angle), b, std::cos(angle), out, n);
        return;
    }
    for (unsigned i = 0; i < n; ++i) {
        scratch[i] = ramp[i] * halfPi;
        // While moving, a is overwritten with its faded samples and scratch with the angles, so
        // callers cannot count on a afterwards. A ramp of 0.5 gives both inputs about 0.707.
        a[i] = a[i] * std::sin(scratch[i]);
        out[i] = a[i] + b[i] * std::cos(scratch[i]);
    }
}

template <class T>
void VLMEasingFloat<T>::vFadeInFadeOut(T* scratch, T* a, T* b, T* out, unsigned n) noexcept {
    const bool moving = isMoving();
    if (!moving && copiedAtRest(a, b, out, n))
        return;
    for (unsigned i = 0; i < n; ++i) {
        const T g = moving ? ramp[i] : ramp[0];
        // One input is silent before the other starts: g = 0.25 gives b a gain of 0.5 and a none,
        // g = 0.5 silences both, and g = 0.75 gives a 0.5.
        const T fadeIn = std::max(T(2) * g - T(1), T(0));
        const T fadeOut = std::max(T(1) - T(2) * g, T(0));
        scratch[i] = fadeIn;
        out[i] = a[i] * fadeIn + b[i] * fadeOut;
    }
}

template <class T>
void VLMEasingFloat<T>::vRampCrossfade(VLMAudioBuffer<T>* a, VLMAudioBuffer<T>* b, VLMAudioBuffer<T>* out,
                                       unsigned n) noexcept {
    // Run once for all channels; a call per channel would advance the move several times in one
    // block.
    vRamp(n);
    const std::uint32_t channels = std::min({a->numChannels, b->numChannels, out->numChannels});
    for (std::uint32_t c = 0; c < channels; ++c)
        vCrossfade(a->channels[c], b->channels[c], out->channels[c], n);
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here.
template class VLMEasingFloat<float>;
template class VLMEasingFloat<double>;
