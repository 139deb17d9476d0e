/*
 * Drives a mono or stereo program into two look-ahead limiters with a resonant filter and
 * saturation between them, then clips it and sets the output level. Limiter A listens to a
 * filtered copy of the driven program, while limiter B listens to the program itself after filter
 * and saturation. Each limiter delays the program by L_ samples, which makes the latency 2 * L_.
 * init has to succeed before audio flows, and a null main_ marks an instance without buffers.
 * Within a block, targets are set first, then ramped, then read by the stages, which share
 * scratch_ and so depend on their order. postProcess follows process and works on the output with
 * smoothers at the base rate.
 */
#include "plugins/VLMSwoop/src/VLMSwoopDSP.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "framework/dsp/VLMLookAheadGain.h"
#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {

constexpr double kRampMs = 150.0;
constexpr double kLinkRampMs = 100.0;
constexpr double kMinPerc = 0.25;
const VLMLookAheadGain::Ceiling kCeiling(-0.1);  // dBFS
constexpr double kReleaseMs = 500.0;
// The release of 500 ms shortens by a factor of 0.85 for each unit of distance to the target; this
// floor takes over at a distance of about 8.5.
constexpr double kReleaseFloorMs = 125.0;
// Eight second-order sections reach order 16, which is what filterOrder gives for a slope of 96 at
// full mix.
constexpr unsigned kCascadeSections = 8;
constexpr double kSidechainMaxOrder = 4;

}  // namespace

VLMSwoopDSP::~VLMSwoopDSP() = default;

// Keeps the window near 2.7 ms: 128 samples at 48000, 256 at 96000 and 512 at 192000 are the same
// length in time.
unsigned VLMSwoopDSP::lookAheadForRate(double sampleRate) noexcept {
    if (sampleRate <= 48000)
        return 128;
    if (sampleRate <= 96000)
        return 256;
    return 512;
}

// At mix 1 this is slope / 6, so 24 gives order 4. At mix 0 the power is 1 and the order 0
// whatever the slope. Between them the order bends: 24 at mix 0.5 gives (sqrt(13) - 1) / 3, about
// 0.87.
double VLMSwoopDSP::filterOrder(double slope, double mix) noexcept {
    return (std::pow(slope / 2 + 1, mix) - 1) / 3;
}

std::unique_ptr<VLMAudioBuffer<double>> VLMSwoopDSP::makeBuffer(unsigned channels, unsigned frames) {
    auto buffer = std::make_unique<VLMAudioBuffer<double>>(channels);
    buffer->alloc(frames);
    return buffer;
}

// The rate pointer decides which clock a ramp runs on: &sampleRate for smoothers ramped in
// process, &baseSampleRate for the two ramped in postProcess. The wrong one would scale the ramp
// time by the oversampling factor.
std::unique_ptr<VLMSwoopDSP::Smoother> VLMSwoopDSP::makeSmoother(unsigned frames, double range, double ms,
                                                                 const double* rate) {
    auto s = std::make_unique<Smoother>(frames, rate);
    s->range = range;
    s->setRampTime(ms);
    s->jumpNext = true;       // the first destination after init is taken at once
    s->keepsRestRamp = true;  // the stages only read the ramps
    return s;
}

void VLMSwoopDSP::init(unsigned frames, double sr, unsigned numIn, unsigned numOut, unsigned numSidechains,
                       unsigned factor) {
    VLMAbstractDSP::init(frames, sr, numIn, numOut, numSidechains, factor);
    try {
        allocate();
    } catch (const std::bad_alloc&) {
        // Without its buffers the instance stays silent (process checks).
        release();
        // allocate may have set 2 * L_ before it threw, but an instance that only outputs silence
        // has no delay to report.
        latency = 0;
    }
}

void VLMSwoopDSP::allocate() {
    const unsigned F = std::max(maxFrames, 1u);
    // main_ and scratch_ also serve postProcess, whose blocks are counted at the base rate, so
    // they need the longer of the two lengths.
    const unsigned baseF = std::max({baseMaxFrames, maxFrames, 1u});
    L_ = lookAheadForRate(sampleRate);
    latency = 2 * L_;
    channels_ = std::min(std::max(numInputs, 1u), kMaxChannels);
    const unsigned C = channels_;

    main_ = makeBuffer(C, std::max(F, baseF));
    // Needs a channel for each output as well as for the program, because postProcess converts
    // every output here and a mono program can feed two.
    scratch_ = makeBuffer(std::max(C, std::max(numOutputs, 1u)), std::max(F, baseF));
    sidechain_ = makeBuffer(C, F);
    shape_ = makeBuffer(C, F);
    targets_.assign(F, 0.0);
    for (Detection* d : {&detectionA_, &detectionB_}) {
        // Room for several blocks after the L held ones: the held ones move
        // back to the front once every few blocks, not every block.
        d->stride = 4 * L_ + F;
        // With L_ at 128 and blocks of 64 the stride is 576: seven blocks fit after the 128 held
        // magnitudes (128 + 7 * 64 = 576), and the eighth makes detect move the held ones to the
        // front.
        d->magnitudes.assign(std::size_t(kMaxChannels) * d->stride, 0.0);
        d->peaks.assign(std::size_t(kMaxChannels) * F, 0.0);
        d->clear(L_);
    }

    const unsigned hq = std::max(oversampling, 1u);
    // The interval grows with the oversampling, so coefficients are refreshed at the same pace in
    // time. In normal mode it is 0 for the program filters and 3 for the sidechain ones, which are
    // updated less often.
    auto cascade = [&](unsigned sections, unsigned interval) {
        auto f = std::make_unique<VLMBiquadS<double>>(sections, C, F, sampleRate);
        f->updateInterval = interval;
        return f;
    };
    sidechainHighpass_ = cascade(kCascadeSections, 4 * hq - 1);
    sidechainLowpass_ = cascade(kCascadeSections, 4 * hq - 1);
    sidechainPeak_ = cascade(1, 4 * hq - 1);
    filterHighpass_ = cascade(kCascadeSections, hq - 1);
    filterLowpass_ = cascade(kCascadeSections, hq - 1);
    filterPeak_ = cascade(1, hq - 1);

    lowpassAmount_ = makeSmoother(F, 1, kRampMs, &sampleRate);
    highpassAmount_ = makeSmoother(F, 1, kRampMs, &sampleRate);
    driveGain_ = makeSmoother(F, 12, kRampMs, &sampleRate);
    // Destinations stay in decibels while the ramp holds linear factors. That is why the limiters
    // compare destination with 0 but divide by the ramp.
    driveGain_->functionKinds[driveGain_->functionCount++] = Smoother::kDecibelsToGain;
    limiterWet_ = makeSmoother(F, 1, kRampMs, &sampleRate);
    linkReleaseExtra_ = makeSmoother(F, 100, kLinkRampMs, &sampleRate);
    analogClipAmount_ = makeSmoother(F, 1, kRampMs, &sampleRate);
    analogSatAmount_ = makeSmoother(F, 1, kRampMs, &sampleRate);
    clipAmount_ = makeSmoother(F, 1, kRampMs, &sampleRate);
    postClipAmount_ = makeSmoother(baseF, 1, kRampMs, &baseSampleRate);
    outputGain_ = makeSmoother(baseF, 12, kRampMs, &baseSampleRate);
    outputGain_->functionKinds[outputGain_->functionCount++] = Smoother::kDecibelsToGain;

    for (auto* ring : {&programRingA_, &programRingB_}) {
        *ring = std::make_unique<VLMCircularBuffer<double>>(C, L_ + F, true);
        // The ring reports failure by its return value; throwing turns that into the one path init
        // handles.
        if (!(*ring)->init())
            throw std::bad_alloc();
    }
    saturation_ = std::make_unique<VLMAnalogSaturation>(C, F, sampleRate);
    grStateA_.fill(0);
    grStateB_.fill(0);
    // Scaled by the oversampling so that snapping points keep their distance in time.
    snapPeriod_ = kSnapFrames * std::max(oversampling, 1u);
    snapPhase_ = 0;
    linked_ = false;
    firstBlock_ = true;
}

void VLMSwoopDSP::cleanup() {
    release();
    VLMAbstractDSP::cleanup();
}

// Also runs after an allocate that stopped halfway, so any pointer may still be null here.
// Resetting main_ is what tells process, postProcess and reset that there are no buffers.
void VLMSwoopDSP::release() noexcept {
    for (auto* s : {&lowpassAmount_, &highpassAmount_, &driveGain_, &limiterWet_, &linkReleaseExtra_,
                    &analogClipAmount_, &analogSatAmount_, &clipAmount_, &postClipAmount_, &outputGain_})
        s->reset();
    for (auto* f : {&sidechainHighpass_, &sidechainLowpass_, &sidechainPeak_, &filterHighpass_,
                    &filterLowpass_, &filterPeak_})
        f->reset();
    saturation_.reset();
    for (auto* ring : {&programRingA_, &programRingB_})
        ring->reset();
    for (auto* b : {&main_, &scratch_, &sidechain_, &shape_})
        b->reset();
    // Swapping with an empty vector gives the memory back; clear would keep the capacity.
    std::vector<double>().swap(targets_);
    for (Detection* d : {&detectionA_, &detectionB_}) {
        std::vector<double>().swap(d->magnitudes);
        std::vector<double>().swap(d->peaks);
    }
}

// Forgets the audio history only: filter memories, delay lines, detector windows and gain states.
// Smoothers and filter settings stay, so parameters do not glide again after a reset.
void VLMSwoopDSP::reset() {
    if (!main_)
        return;
    for (auto* f : {&sidechainHighpass_, &sidechainLowpass_, &sidechainPeak_, &filterHighpass_,
                    &filterLowpass_, &filterPeak_})
        (*f)->clear();
    for (auto* ring : {&programRingA_, &programRingB_})
        (*ring)->clear();
    detectionA_.clear(L_);
    detectionB_.clear(L_);
    grStateA_.fill(0);
    grStateB_.fill(0);
    snapPhase_ = 0;
    saturation_->clear();
}

// ------------------------------------------------------------------ filter

void VLMSwoopDSP::setBranchAmounts() noexcept {
    // The coerced type (a whole number 0..3), compared as it is stored.
    const float type = value(kFilterType);
    // Type 0 runs the lowpass alone, 1 the highpass alone, 2 both, and 3 neither.
    const bool low = type == 0 || type == 2;
    const bool high = type == 1 || type == 2;
    // A branch that fades in starts from silence.
    if (low && lowpassAmount_->value == 0.0)
        filterLowpass_->clear();
    // runFilter skips a branch that rests at 0, so its memory still dates from when it last ran
    // and would sound as a burst if kept.
    if (high && highpassAmount_->value == 0.0)
        filterHighpass_->clear();
    lowpassAmount_->setDestWithMinPerc(low ? 1 : 0, kMinPerc);
    highpassAmount_->setDestWithMinPerc(high ? 1 : 0, kMinPerc);
}

void VLMSwoopDSP::setFilterSpecs(bool sidechain) noexcept {
    // Master mix counts for the program filter alone, because the sidechain's amount m is built
    // from the filter mix only.
    const bool cascades = changed(kFilterSlope) || changed(kFilterFreq) || changed(kFilterMix) ||
                          (!sidechain && changed(kMasterMix));
    if (!cascades && !changed(kFilterResonance) && !changed(kFilterType))
        return;
    // Both mixes are percentages: 50 and 50 give 0.25 for the program filter, while the sidechain
    // stays at 0.5.
    const double m =
        sidechain ? value(kFilterMix) / 100.0 : double(value(kFilterMix)) * value(kMasterMix) / 10000.0;
    double d = filterOrder(value(kFilterSlope), m);
    if (sidechain)
        d = std::min(d, kSidechainMaxOrder);
    const double f = value(kFilterFreq);
    VLMBiquadS<double>& highpass = sidechain ? *sidechainHighpass_ : *filterHighpass_;
    VLMBiquadS<double>& lowpass = sidechain ? *sidechainLowpass_ : *filterLowpass_;
    VLMBiquadS<double>& peak = sidechain ? *sidechainPeak_ : *filterPeak_;
    // A change of resonance or type alone touches just the peak, so the costlier cascades keep
    // their coefficients.
    if (cascades) {
        highpass.setFromSpecs(f, 0, 0, d, VLMBiquadSType::highPass);
        lowpass.setFromSpecs(f, 0, 0, d, VLMBiquadSType::lowPass);
    }
    const float type = value(kFilterType);
    double gain, q;
    // With both branches on, the peak gets 3 dB on top of the resonance and its q follows the
    // gain: resonance 3 at m = 1 gives gain 6 and q = 10^(-3/20), about 0.71.
    if (type == 2) {
        gain = m * (value(kFilterResonance) + 3.0);
        q = std::pow(10.0, ((gain - 6) / 2 - 3) / 20);
    } else {
        gain = type == 3 ? 0.0 : m * value(kFilterResonance);
        // The q falls as the cascades get steeper: 2 up to order 2, 1.5 at order 4 and 1.125 at
        // order 16. The lower bound of 2 also keeps an order of 0 from dividing by zero.
        q = 2 / std::max(d, 2.0) + 1;
    }
    peak.setFromSpecs(f, gain, q, 2, VLMBiquadSType::peaking);
}

void VLMSwoopDSP::runFilter(VLMAudioBuffer<double>& buffer, VLMBiquadS<double>& peak,
                            VLMBiquadS<double>& highpass, VLMBiquadS<double>& lowpass, unsigned n) noexcept {
    // The peak runs first; a branch fully in takes it into its own sample
    // loop.
    bool peakDone = false;
    for (auto [amount, cascade] :
         {std::pair{highpassAmount_.get(), &highpass}, std::pair{lowpassAmount_.get(), &lowpass}}) {
        if (amount->restsAt(0.0))
            continue;  // a branch at rest off is not run
        if (amount->restsAt(1.0)) {
            // Fully in: filtered in place.
            if (peakDone)
                cascade->process(&buffer, n);
            else
                cascade->processAfter(peak, &buffer, n);
            peakDone = true;
            continue;
        }
        // The peak must run exactly once per block, and before the copy below, so that the
        // filtered and the unfiltered side of the crossfade both contain it.
        if (!peakDone)
            peak.process(&buffer, n);
        peakDone = true;
        VLMAudioBuffer<double>& filtered = *scratch_;
        for (unsigned c = 0; c < channels_; ++c)
            vd::copy(buffer.channels[c], filtered.channels[c], n);
        cascade->process(&filtered, n);
        for (unsigned c = 0; c < channels_; ++c)
            amount->vCrossfade(filtered.channels[c], buffer.channels[c], buffer.channels[c], n);
    }
    // With both branches resting off the loop never reached the peak, which still has to run.
    if (!peakDone)
        peak.process(&buffer, n);
}

// ------------------------------------------------------------------ shaping

void VLMSwoopDSP::process_analogClip(unsigned n) noexcept {
    for (unsigned c = 0; c < channels_; ++c)
        VLMAnalogCurves::clipMixed(main_->channels[c], *analogClipAmount_, main_->channels[c], n);
}

void VLMSwoopDSP::process_analogSat(unsigned n) noexcept {
    // Reads the wet ramp that process_limiterA advanced earlier in the same block, so this stage
    // has to follow that one.
    if (limiterWet_->restsAt(1.0)) {
        saturation_->process(main_->channels, channels_, *analogSatAmount_, n);  // fully wet: in place
        return;
    }
    for (unsigned c = 0; c < channels_; ++c)
        vd::copy(main_->channels[c], shape_->channels[c], n);
    saturation_->process(shape_->channels, channels_, *analogSatAmount_, n);
    for (unsigned c = 0; c < channels_; ++c)
        limiterWet_->vCrossfade(shape_->channels[c], main_->channels[c], main_->channels[c], n);
}

// The partial case writes the clipped copy to scratch_, so the buffer passed in must be a
// different one.
void VLMSwoopDSP::clipInto(VLMAudioBuffer<double>& buffer, Smoother& amount, unsigned n) noexcept {
    const bool fully = amount.restsAt(1.0);
    for (unsigned c = 0; c < buffer.numChannels; ++c) {
        double* x = buffer.channels[c];
        if (fully) {
            vd::clip(x, -kClipLevel, kClipLevel, x, n);
            continue;
        }
        double* clipped = scratch_->channels[c];
        vd::clip(x, -kClipLevel, kClipLevel, clipped, n);
        amount.vCrossfade(clipped, x, x, n);
    }
}

// ------------------------------------------------------------------ limiters

void VLMSwoopDSP::Detection::clear(unsigned lookAhead) noexcept {
    // Before the stream, L zeros.
    std::fill(magnitudes.begin(), magnitudes.end(), 0.0);
    used = lookAhead;
    // A count of L_ means that nothing loud is left in the window; detect caps the count at the
    // same value.
    sinceLoud.fill(lookAhead);
}

namespace {

// |x| of n values into out (the sign bit cleared); returns the largest, 0 for
// none. A vector of values a step (two, or four where the processor has
// AVX2), so that the detector of a quiet block costs little more than a pass.
template <typename V, typename Bits>
[[gnu::always_inline]] inline double magnitudesWith(const double* __restrict x, double* __restrict out,
                                                    unsigned n) noexcept {
    constexpr unsigned kLanes = sizeof(V) / sizeof(double);
    // All bits set but the top one, which is the sign of a double, so the AND below gives the
    // magnitude.
    constexpr Bits kNoSign = Bits{} + 0x7fffffffffffffffLL;
    V top = V{} + 0.0;
    unsigned i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V v;
        // memcpy lets the pointers have any alignment; a direct vector load would require an
        // aligned address.
        std::memcpy(&v, x + i, sizeof v);
        v = reinterpret_cast<V>(reinterpret_cast<Bits>(v) & kNoSign);
        std::memcpy(out + i, &v, sizeof v);
        // Compares lane by lane. A NaN compares false and leaves top as it was, though it is still
        // written to out.
        top = v > top ? v : top;
    }
    double most = 0;
    for (unsigned k = 0; k < kLanes; ++k)
        most = top[k] > most ? top[k] : most;
    // Takes the values that do not fill a vector: with four lanes and n = 7, the last three.
    for (; i < n; ++i) {
        out[i] = std::abs(x[i]);
        most = out[i] > most ? out[i] : most;
    }
    return most;
}

using Pair = double __attribute__((vector_size(16)));
using PairBits = long long __attribute__((vector_size(16)));

#if defined(__x86_64__)
using Quad = double __attribute__((vector_size(32)));
using QuadBits = long long __attribute__((vector_size(32)));

// Only this function is built with AVX2 instructions, so it may be called only after the processor
// check in magnitudesInto.
__attribute__((target("avx2"))) double magnitudesAVX2(const double* x, double* out, unsigned n) noexcept {
    return magnitudesWith<Quad, QuadBits>(x, out, n);
}
#endif

double magnitudesInto(const double* x, double* out, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return magnitudesAVX2(x, out, n);
#endif
    return magnitudesWith<Pair, PairBits>(x, out, n);
}

}  // namespace

// Fills peaks[c] with the largest magnitude of the L_ samples before each sample, or leaves it
// null where the channel cannot need any reduction, which saves the sliding maximum and the gain
// curve.
void VLMSwoopDSP::detect(Detection& d, double* const* channels,
                         const std::array<double, kMaxChannels>& states, unsigned n,
                         const double** peaks) noexcept {
    // Only the newest L_ magnitudes are still needed by a window. After the move there is room
    // again, since n is at most maxFrames and the stride is 4 * L_ plus at least that.
    if (d.used + n > d.stride) {
        for (unsigned c = 0; c < channels_; ++c) {
            double* m = d.magnitudes.data() + std::size_t(c) * d.stride;
            std::copy(m + d.used - L_, m + d.used, m);
        }
        d.used = L_;
    }
    // A channel's curve can reduce where its state is away from 0 or a
    // magnitude above the quiet level lies in one of the block's windows (the
    // newest sample, in none of them yet, counts too: a cheaper test that
    // only ever finds more).
    bool needed[kMaxChannels] = {};
    for (unsigned c = 0; c < channels_; ++c) {
        double* m = d.magnitudes.data() + std::size_t(c) * d.stride + d.used;
        // A loud value fewer than L_ samples back still lies in the window of this block's first
        // sample, even if the block itself is quiet.
        const bool before = d.sinceLoud[c] < L_;
        const double most = magnitudesInto(channels[c], m, n);
        needed[c] = before || most > kCeiling.quiet || states[c] != 0.0;
        if (most > kCeiling.quiet) {
            // Scans back to the last loud sample and needs no bound, because most above the level
            // proves that there is one. With n = 8 and the last loud sample at 5, the count
            // becomes 2.
            unsigned j = n - 1;
            while (!(m[j] > kCeiling.quiet))
                --j;
            d.sinceLoud[c] = n - 1 - j;
        } else {
            // Adds in 64 bits so the sum cannot wrap, then caps it at L_, beyond which the
            // distance no longer matters.
            d.sinceLoud[c] = unsigned(std::min<std::uint64_t>(std::uint64_t(d.sinceLoud[c]) + n, L_));
        }
        peaks[c] = nullptr;
    }
    // The window of sample i holds the L magnitudes before it.
    const std::size_t start = d.used - L_;
    // Advances before any early return: the magnitudes were stored even if no channel needs
    // reduction now, and later windows reach back to them.
    d.used += n;
    if (linked_) {
        // Both channels take the larger peaks: either one's need is both's.
        if (!needed[0] && !needed[1])
            return;
        double* p = d.peaks.data();
        // The peaks buffer is split into one equal part per channel; the second part serves as
        // work space for the maximum taken below.
        double* q = d.peaks.data() + d.peaks.size() / kMaxChannels;
        vd::slidingMaximum(d.magnitudes.data() + start, L_, p, n);
        vd::slidingMaximum(d.magnitudes.data() + d.stride + start, L_, q, n);
        for (unsigned i = 0; i < n; ++i)
            p[i] = std::max(p[i], q[i]);
        peaks[0] = peaks[1] = p;
        return;
    }
    for (unsigned c = 0; c < channels_; ++c) {
        if (!needed[c])
            continue;
        double* p = d.peaks.data() + c * (d.peaks.size() / kMaxChannels);
        vd::slidingMaximum(d.magnitudes.data() + std::size_t(c) * d.stride + start, L_, p, n);
        peaks[c] = p;
    }
}

// With a deepest of 0 the curve may never have been written, as limiterCalcGr can return early or
// not be called at all. It must then be ignored and the program copied.
void VLMSwoopDSP::limitedInto(double* curve, const double* program, double deepest, unsigned n) noexcept {
    if (deepest == 0.0) {
        vd::copy(program, curve, n);  // every gain exactly 1
        return;
    }
    VLMLookAheadGain::toGain(curve, n);
    vd::multiply(curve, program, curve, n);
}

void VLMSwoopDSP::process_limiterA(unsigned n) noexcept {
    // The wet share goes to fully on at any master mix above 0; a partial mix acts through the
    // drive and the colour amounts instead.
    if (changed(kLimSatOnOff) || changed(kMasterMix))
        limiterWet_->setDestWithMinPerc(value(kLimSatOnOff) * (value(kMasterMix) > 0 ? 1.0 : 0.0), kMinPerc);
    if (changed(kLimSatStereoLink)) {
        if (firstBlock_) {
            linkReleaseExtra_->setDestWithMinPerc(0, kMinPerc);
        } else {
            // 100 ms more release at once, fading back to none.
            linkReleaseExtra_->value = linkReleaseExtra_->destination = linkReleaseExtra_->previousValue =
                100;
            linkReleaseExtra_->ramping = false;
            linkReleaseExtra_->setDestWithMinPerc(0, kMinPerc);
        }
        linked_ = numInputs > 1 && channels_ > 1 && value(kLimSatStereoLink) != 0;
    }
    limiterWet_->vRamp(n);
    linkReleaseExtra_->vRamp(n);

    programRingA_->fillAndTap(main_.get(), n, true);
    const double* peaks[kMaxChannels] = {};
    detect(detectionA_, sidechain_->channels, grStateA_, n, peaks);

    // Steps back L_ samples from the newest block, so the gain curve is applied to audio that the
    // detector saw ahead of time.
    const unsigned start = programRingA_->tapIndex[0] - L_;
    // Off and without drive, the limiter only delays. The ring and the detector were still fed
    // above, so the latency holds and the window is filled when it comes back on.
    const bool bypass = !limiterWet_->isMoving() && !driveGain_->isMoving() &&
                        limiterWet_->destination == 0.0 && driveGain_->destination == 0.0;
    const double* extra = linkReleaseExtra_->isMoving() ? linkReleaseExtra_->ramp : nullptr;
    // The attack is 0.4 of the look-ahead: 128 samples at 48000 are 2.67 ms, which gives about
    // 1.07 ms. Limiter B uses 0.33, about 0.88 ms.
    const double attackMs = 0.4 * L_ / sampleRate * 1000.0;
    for (unsigned c = 0; c < channels_; ++c) {
        double* out = main_->channels[c];
        vd::copy(programRingA_->readPointers[c] + start, out, n);
        if (bypass) {
            grStateA_[c] = 0;
            continue;
        }
        double* g = scratch_->channels[c];
        const double deepest =
            peaks[c] ? limiterCalcGr(attackMs, kReleaseMs, peaks[c], grStateA_[c], g, extra, n) : 0.0;
        // Reductions are negative or 0, so the smallest value over the channels is the deepest.
        deepestGrA_ = std::min(deepestGrA_, deepest);
        // No reduction (every gain exactly 1) and the wet share at rest on 0
        // or 1: the delayed program is the output as it is.
        if (deepest == 0.0 && !limiterWet_->isMoving() &&
            (limiterWet_->ramp[0] == 0.0 || limiterWet_->ramp[0] == 1.0))
            continue;
        limitedInto(g, out, deepest, n);
        limiterWet_->vCrossfade(g, out, out, n);
    }
}

void VLMSwoopDSP::process_limiterB(unsigned n) noexcept {
    programRingB_->fillAndTap(main_.get(), n, true);
    const double* peaks[kMaxChannels] = {};
    // Reads main_ directly, so it must come before the loop below, which overwrites main_ with the
    // delayed program.
    detect(detectionB_, main_->channels, grStateB_, n, peaks);

    const unsigned start = programRingB_->tapIndex[0] - L_;
    const bool bypass = !limiterWet_->isMoving() && !driveGain_->isMoving() &&
                        limiterWet_->destination == 0.0 && driveGain_->destination == 0.0;
    const double* extra = linkReleaseExtra_->isMoving() ? linkReleaseExtra_->ramp : nullptr;
    const double attackMs = 0.33 * L_ / sampleRate * 1000.0;
    for (unsigned c = 0; c < channels_; ++c) {
        double* out = main_->channels[c];
        const double* delayed = programRingB_->readPointers[c] + start;
        vd::copy(delayed, out, n);
        if (bypass) {
            grStateB_[c] = 0;
            continue;
        }
        double* g = scratch_->channels[c];
        const double deepest =
            peaks[c] ? limiterCalcGr(attackMs, kReleaseMs, peaks[c], grStateB_[c], g, extra, n) : 0.0;
        deepestGrB_ = std::min(deepestGrB_, deepest);
        // At rest fully wet the output is the limited program alone: the
        // delayed program itself while every gain is exactly 1.
        const bool wetOnly = limiterWet_->restsAt(1.0);
        if (wetOnly && deepest == 0.0)
            continue;
        // Has to run before the dry share is divided, as the limited signal is made from the
        // program at its driven level.
        limitedInto(g, out, deepest, n);
        if (wetOnly) {
            vd::copy(g, out, n);
            continue;
        }
        // The dry share carries the undriven level while Lim/Sat fades.
        if (driveGain_->isMoving()) {
            for (unsigned i = 0; i < n; ++i)
                out[i] /= driveGain_->ramp[i];
        } else {
            // At rest the whole ramp holds one value, so its first entry is enough.
            vd::scale(out, 1.0 / driveGain_->ramp[0], out, n);
        }
        limiterWet_->vCrossfade(g, out, out, n);
    }
}

// Moves the reduction in state toward the target of each sample with a one-pole smoother and
// returns the deepest value met. On the early returns nothing is written to out, so a caller has
// to look at the result before it reads the curve.
double VLMSwoopDSP::limiterCalcGr(double attackMs, double releaseMs, const double* peaks, double& state,
                                  double* out, const double* extra, unsigned n) noexcept {
    if (n == 0)
        return 0;
    // At rest with every peak under the ceiling each target is 0 and the
    // state stays where it is.
    if (state == 0.0 && vd::maxMagnitude(peaks, n) <= kCeiling.quiet) {
        state = 0;
        return 0;
    }
    // With this factor exp2(D * log2Val) is 0.85 to the power D: a distance of 6 shortens the
    // attack to about 0.38 of its length.
    static const double log2Val = std::log2(0.85);
    const double k = -1000.0 / sampleRate;

    VLMLookAheadGain::peakTargets(peaks, kCeiling, 1.0, targets_.data(), n);

    double s = state;
    // Starts from the value carried in, so a block in which the reduction dies away still reports
    // it.
    double deepest = s;
    // Samples until the next snapping point after this one.
    unsigned untilSnap = snapPeriod_ - 1 - snapPhase_;
    for (unsigned i = 0; i < n; ++i) {
        const double t = targets_[i];
        const double D = s - t;
        if (D != 0) {
            double tau;
            // A state above its target means more reduction is due, so the attack applies; below
            // it, the release. A distance of 4 releases in about 261 ms, and one of 10 would take
            // 98 ms and is held at 125. The extra time after a link change is added on top of that
            // floor.
            if (D > 0) {
                tau = attackMs * std::exp2(D * log2Val);
            } else {
                tau = std::max(releaseMs * std::exp2(-D * log2Val), kReleaseFloorMs);
                if (extra)
                    tau += extra[i];
            }
            // A time constant of 0 would make the step -infinity.
            tau = std::max(tau, 1e-9);
            const double a = VLMLookAheadGain::smoothingCoefficient(k / tau);
            s = s * a + t * (1 - a);
        }
        out[i] = s;
        deepest = s < deepest ? s : deepest;
        // Snapping points lie at fixed positions in the stream, so the result does not depend on
        // the block size. An exponential decay would not reach 0 in good time by itself, and
        // without an exact 0 the quick return above would stay out of reach.
        if (untilSnap-- == 0) {
            if (std::abs(s) < 0.001)
                s = 0;
            untilSnap = snapPeriod_ - 1;
        }
    }
    state = s;
    return deepest;
}

// ------------------------------------------------------------------ blocks

void VLMSwoopDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, VLMAudioBuffer<float>*,
                          unsigned frames, const VLMProcessContext&, bool) noexcept {
    if (!main_) {
        for (unsigned c = 0; c < output->numChannels; ++c)
            vd::clear(output->channels[c], frames);
        return;
    }
    if (frames == 0)
        return;
    // The work buffers hold maxFrames, so a longer block is cut to that length.
    const unsigned n = std::min(frames, maxFrames);
    VLMSwoopSketchFeed* feed = sketch();
    VLMAudioBuffer<double>& main = *main_;

    if (changed(kFilterType))
        setBranchAmounts();
    // The threshold becomes drive: -6 with Lim/Sat on and a master mix of 50 raises the program by
    // 3 dB.
    if (changed(kLimSatThreshold) || changed(kLimSatOnOff) || changed(kMasterMix))
        driveGain_->setDestWithMinPerc(
            -double(value(kLimSatThreshold)) * value(kLimSatOnOff) * value(kMasterMix) / 100.0, kMinPerc);
    if (feed)
        feed->levelFeed.processAudio(input, n, VLMSwoopSketchFeed::kLevelRange,
                                     VLMSwoopSketchFeed::kInputLevel);
    main.fill(input, n);
    lowpassAmount_->vRamp(n);
    highpassAmount_->vRamp(n);
    driveGain_->vRamp(n);

    if (changed(kLimSatColor) || changed(kLimSatOnOff) || changed(kMasterMix)) {
        // At colour 100, switched on and fully mixed, a is 0.5, which gives a clip amount of 0.125
        // and a saturation amount of 0.5. Squaring makes low settings weaker still.
        const double a = value(kLimSatColor) / 100.0 * value(kLimSatOnOff) * value(kMasterMix) / 100.0 * 0.5;
        analogClipAmount_->setDestWithMinPerc(a * a / 2, kMinPerc);
        analogSatAmount_->setDestWithMinPerc(2 * a * a, kMinPerc);
    }
    analogClipAmount_->vRamp(n);
    analogSatAmount_->vRamp(n);

    for (unsigned c = 0; c < channels_; ++c)
        driveGain_->vMult(main.channels[c], n);
    process_analogClip(n);

    // Comes before both setFilterSpecs calls, so that new filter settings already glide with the
    // new time.
    if (changed(kFilterGlideTime)) {
        for (auto* f : {&sidechainHighpass_, &sidechainLowpass_, &sidechainPeak_, &filterHighpass_,
                        &filterLowpass_, &filterPeak_})
            (*f)->setGlideTime(value(kFilterGlideTime));
    }
    // Copied after drive and analog clip but before the filter, as limiter A has to detect on its
    // own filtered version while the program goes on unfiltered.
    sidechain_->fill(&main, n);
    setFilterSpecs(true);
    runFilter(*sidechain_, *sidechainPeak_, *sidechainHighpass_, *sidechainLowpass_, n);

    deepestGrA_ = deepestGrB_ = 0;
    process_limiterA(n);
    setFilterSpecs(false);
    runFilter(main, *filterPeak_, *filterHighpass_, *filterLowpass_, n);
    process_analogSat(n);
    process_limiterB(n);

    if (changed(kLimSatOnOff) || changed(kMasterMix))
        clipAmount_->setDestWithMinPerc(value(kLimSatOnOff) * value(kMasterMix) / 100.0, kMinPerc);
    clipAmount_->vRamp(n);
    clipInto(main, *clipAmount_, n);

    output->fill(&main, n);
    // A mono program fills every output; a third output of a stereo program
    // stays silent.
    if (channels_ > 1)
        for (unsigned c = channels_; c < output->numChannels; ++c)
            vd::clear(output->channels[c], n);
    if (feed)
        feed->historyFeed.processAudio(float(deepestGrA_ + deepestGrB_), true);
    // Advances once per block, after both limiters and all channels have used the same phase.
    snapPhase_ = unsigned((snapPhase_ + std::uint64_t(n)) % snapPeriod_);
    firstBlock_ = false;
}

void VLMSwoopDSP::postProcess(VLMAudioBuffer<float>* output, unsigned frames,
                              const VLMProcessContext&) noexcept {
    if (!main_ || frames == 0)
        return;
    const unsigned n = std::min(frames, std::max(baseMaxFrames, maxFrames));
    if (changed(kOutputGain) || changed(kLimSatThreshold) || changed(kLimSatOnOff) ||
        changed(kLimSatAutoGain) || changed(kMasterMix)) {
        const float autoGain = value(kLimSatAutoGain);
        // An auto gain of -20 means off, and the threshold alone then takes back the drive.
        // Otherwise the level ends at the larger of the two settings: threshold -6 and auto gain
        // -2 give A = 4, and -6 + 4 = -2 dB before output gain.
        const double A = autoGain == -20.0f ? 0.0 : std::max(double(autoGain) - value(kLimSatThreshold), 0.0);
        const float sum = value(kOutputGain) + value(kLimSatThreshold);
        outputGain_->setDestWithMinPerc(value(kMasterMix) / 100.0 * (double(sum) + A), kMinPerc);
    }
    if (changed(kLimSatOnOff) || changed(kMasterMix))
        postClipAmount_->setDestWithMinPerc(value(kLimSatOnOff) * value(kMasterMix) / 100.0, kMinPerc);

    // Every output channel passes (a mono program feeds two outputs); in
    // normal mode at a gain resting on exactly 1 each sample stays as it is.
    VLMAudioBuffer<double>& work = *scratch_;
    postClipAmount_->vRamp(n);
    outputGain_->vRamp(n);
    // Without oversampling there is no second clip, so at a gain of 1 the output needs no work at
    // all and skips the trip through double.
    const bool unchanged = oversampling < 2 && outputGain_->restsAt(1.0);
    for (unsigned c = 0; c < output->numChannels && c < work.numChannels && !unchanged; ++c) {
        double* x = work.channels[c];
        vd::convert(output->channels[c], x, n);
        if (oversampling >= 2) {
            // process is finished with main_ by now, so its first channel can hold the clipped
            // copy. The clip is repeated because the return to the base rate can lift peaks over
            // the level again.
            double* clipped = main_->channels[0];
            vd::clip(x, -kClipLevel, kClipLevel, clipped, n);
            postClipAmount_->vCrossfade(clipped, x, x, n);
        }
        outputGain_->vMult(x, n);
        vd::convert(x, output->channels[c], n);
    }
    if (VLMSwoopSketchFeed* feed = sketch())
        feed->levelFeed.processAudio(output, n, VLMSwoopSketchFeed::kLevelRange,
                                     VLMSwoopSketchFeed::kOutputLevel);
}
