#include "plugins/VLMIronclad/src/VLMIroncladDSP.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "framework/dsp/VLMLookAheadGain.h"
#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {

constexpr double kRampMs = 150.0;
constexpr double kModeRampMs = 100.0;
const VLMLookAheadGain::Ceiling kCeiling(-0.1);  // dBFS
constexpr double kMinPerc = 0.25;
// A gain-reduction state this close to 0 dB (a gain within about 1e-8 of 1,
// less than half a float sample's step there) is taken as 0 dB when the
// limiter comes to rest; a release would otherwise take it there only
// after many seconds.
constexpr double kRestingDb = 1e-7;
// 20 / ln 10: natural logarithm to dB.
constexpr double kDbPerNeper = 8.685889638065037;

double maxMagnitude(const VLMAudioBuffer<double>& buffer, unsigned n) noexcept {
    double peak = 0;
    for (unsigned c = 0; c < buffer.numChannels; ++c)
        peak = std::max(peak, vd::maxMagnitude(buffer.channels[c], n));
    return peak;
}

// One past the newest of d[floor .. end) above `level`, or floor when none
// is. Quiet stretches are the common case: they are passed over eight
// positions at a time from the newest back, and only the group holding the
// newest loud position is searched one by one.
[[gnu::always_inline]] inline unsigned loudEndLoop(const double* d, unsigned floor, unsigned end,
                                                   double level) noexcept {
    unsigned j = end;
    while (j >= floor + 8) {
        bool above = false;
        for (unsigned k = j - 8; k < j; ++k)
            above |= d[k] > level;
        if (above)
            break;
        j -= 8;
    }
    while (j > floor && !(d[j - 1] > level))
        --j;
    return j;
}

#if defined(__x86_64__)
// The same search with a group of eight in two AVX registers.
__attribute__((target("avx2"))) unsigned loudEndAVX2(const double* d, unsigned floor, unsigned end,
                                                     double level) noexcept {
    const __m256d q = _mm256_set1_pd(level);
    unsigned j = end;
    while (j >= floor + 8) {
        const __m256d a = _mm256_cmp_pd(_mm256_loadu_pd(d + j - 8), q, _CMP_GT_OQ);
        const __m256d b = _mm256_cmp_pd(_mm256_loadu_pd(d + j - 4), q, _CMP_GT_OQ);
        if (_mm256_movemask_pd(_mm256_or_pd(a, b)) != 0)
            break;
        j -= 8;
    }
    return loudEndLoop(d, floor, j, level);
}
#endif

unsigned loudEnd(const double* d, unsigned floor, unsigned end, double level) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return loudEndAVX2(d, floor, end, level);
#endif
    return loudEndLoop(d, floor, end, level);
}

// linkLoop for two channels in one pass, without the link array (x * 1 is x,
// so the side channel is always scaled).
template <bool kMoving>
[[gnu::always_inline]] inline void linkTwo(const double* const* s, double* const* d, double sideScale,
                                           const double* __restrict w, unsigned n) noexcept {
    const double* __restrict in0 = s[0];
    const double* __restrict in1 = s[1];
    double* __restrict x0 = d[0];
    double* __restrict x1 = d[1];
    const double w0 = w[0];
    for (unsigned j = 0; j < n; ++j) {
        const double a = std::fabs(in0[j]);
        const double b = std::fabs(in1[j]) * sideScale;
        const double m = std::max(a, b);
        const double weight = kMoving ? w[j] : w0;
        x0[j] = a + weight * (m - a);
        x1[j] = b + weight * (m - b);
    }
}

// The magnitudes of the detector inputs s into d, those of channels
// 1 .. C - 1 scaled by sideScale, their largest into link, and every
// channel's detector moved toward link by the weight (per position while it
// moves, else w[0]).
[[gnu::always_inline]] inline void linkLoop(const double* const* s, double* const* d, unsigned C,
                                            double* __restrict link, double sideScale,
                                            const double* __restrict w, bool moving, unsigned n) noexcept {
    if (C == 2) {
        if (moving) {
            linkTwo<true>(s, d, sideScale, w, n);
        } else {
            linkTwo<false>(s, d, sideScale, w, n);
        }
        return;
    }
    {
        const double* __restrict in = s[0];
        double* __restrict x = d[0];
        for (unsigned j = 0; j < n; ++j)
            link[j] = x[j] = std::fabs(in[j]);
    }
    for (unsigned c = 1; c < C; ++c) {
        const double* __restrict in = s[c];
        double* __restrict x = d[c];
        if (sideScale != 1.0) {
            for (unsigned j = 0; j < n; ++j) {
                x[j] = std::fabs(in[j]) * sideScale;
                link[j] = std::max(link[j], x[j]);
            }
        } else {
            for (unsigned j = 0; j < n; ++j) {
                x[j] = std::fabs(in[j]);
                link[j] = std::max(link[j], x[j]);
            }
        }
    }
    for (unsigned c = 0; c < C; ++c) {
        double* __restrict x = d[c];
        if (moving) {
            for (unsigned j = 0; j < n; ++j)
                x[j] += w[j] * (link[j] - x[j]);
        } else {
            const double w0 = w[0];
            for (unsigned j = 0; j < n; ++j)
                x[j] += w0 * (link[j] - x[j]);
        }
    }
}

#if defined(__x86_64__)
// The same loops in the AVX2 registers, chosen per call.
__attribute__((target("avx2"))) void linkAVX2(const double* const* s, double* const* d, unsigned C,
                                              double* link, double sideScale, const double* w, bool moving,
                                              unsigned n) noexcept {
    linkLoop(s, d, C, link, sideScale, w, moving, n);
}
#endif

void linkDetectors(const double* const* s, double* const* d, unsigned C, double* link, double sideScale,
                   const double* w, bool moving, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return linkAVX2(s, d, C, link, sideScale, w, moving, n);
#endif
    linkLoop(s, d, C, link, sideScale, w, moving, n);
}

float toDb(double linear, VLMFloat32Range range) noexcept {
    const double db = linear > 0 ? kDbPerNeper * std::log(linear) : double(range.min);
    return float(std::clamp(db, double(range.min), double(range.max)));
}

}  // namespace

VLMIroncladDSP::~VLMIroncladDSP() = default;

unsigned VLMIroncladDSP::lookAheadForRate(double sampleRate) noexcept {
    if (sampleRate <= 48000)
        return 512;
    if (sampleRate <= 96000)
        return 1024;
    return 2048;
}

unsigned VLMIroncladDSP::lookAheadOffset(double attack, unsigned L) noexcept {
    const double position = (std::log2(std::clamp(attack, 0.125, 8.0)) + 3.0) / 6.0;
    return unsigned(std::trunc(std::sin(position * std::numbers::pi / 2) * 0.7071067811865476 * double(L)));
}

double VLMIroncladDSP::ratioFactor(float ratio) noexcept {
    // Cut toward zero, then held to 0..3 (NaN and negatives read 2:1),
    // without converting a float that may not fit an int.
    static constexpr float kFactors[] = {0.5f, 0.75f, 0.875f, 0.95f};
    const int index = ratio >= 3 ? 3 : ratio >= 2 ? 2 : ratio >= 1 ? 1 : 0;
    return kFactors[index];
}

std::unique_ptr<VLMAudioBuffer<double>> VLMIroncladDSP::makeBuffer(unsigned channels, unsigned frames) {
    auto buffer = std::make_unique<VLMAudioBuffer<double>>(channels);
    buffer->alloc(frames);
    return buffer;
}

std::unique_ptr<VLMIroncladDSP::Smoother> VLMIroncladDSP::makeSmoother(unsigned frames, double range,
                                                                       double ms) {
    auto s = std::make_unique<Smoother>(frames, &sampleRate);
    s->range = range;
    s->setRampTime(ms);
    s->jumpNext = true;       // the first destination after init is taken at once
    s->keepsRestRamp = true;  // the stages only read the ramps
    return s;
}

void VLMIroncladDSP::init(unsigned frames, double sr, unsigned numIn, unsigned numOut, unsigned numSidechains,
                          unsigned factor) {
    VLMAbstractDSP::init(frames, sr, numIn, numOut, numSidechains, factor);
    try {
        allocate();
    } catch (const std::bad_alloc&) {
        // Without its buffers the instance stays silent (process checks).
        release();
        latency = 0;
        results = false;
    }
}

void VLMIroncladDSP::allocate() {
    const unsigned n = std::max(maxFrames, 1u);
    L_ = lookAheadForRate(sampleRate);
    halfL_ = L_ / 2;
    latency = L_;
    channels_ = std::max(numInputs, 1u);
    const unsigned C = channels_;

    work_ = makeBuffer(C, n);
    sidechain_ = makeBuffer(C, n);
    gain1_ = makeBuffer(C, n);
    gain2_ = makeBuffer(C, n);
    meter_ = makeBuffer(C, n);
    detector_ = makeBuffer(C, L_ + n);
    lowBand_ = makeBuffer(C, n);
    pair_ = makeBuffer(2, n);
    firBuffer_ = std::make_unique<VLMAudioBuffer<float>>(C);
    firBuffer_->alloc(n);
    link_.assign(L_ + n, 0.0);
    detectorInputs_.assign(C, nullptr);
    programWindow_ = std::make_unique<VLMCircularBuffer<double>>(C, 2 * L_ + n, true);
    detectorWindow_ = std::make_unique<VLMCircularBuffer<double>>(C, 2 * L_ + n, true);
    linkedWindow_ = std::make_unique<VLMCircularBuffer<double>>(C, L_ + n, true);
    if (!programWindow_->init() || !detectorWindow_->init() || !linkedWindow_->init())
        throw std::bad_alloc();
    windows_.clear();
    for (unsigned c = 0; c < C; ++c) {
        windows_.emplace_back(L_);
        windows_.emplace_back(halfL_);
    }
    startDetectorOver();

    // The band split: -10 log10(1 + f / 300) dB, minimum phase, designed now.
    split_ = std::make_unique<VLMFAMEQ<float>>();
    split_->init(n, sampleRate, C, L_, false);
    std::vector<double> curve(split_->bins());
    for (unsigned k = 0; k < curve.size(); ++k)
        curve[k] = -10.0 * std::log10(1.0 + double(k) * sampleRate / double(split_->length()) / 300.0);
    split_->calcCurveWithKnownFreqs(curve.data(), unsigned(curve.size()));
    // Taken up here rather than in the first block (as that block would, at
    // once): loading the FIR's partitions is the costliest step of the start.
    split_->moveNewFirIntoPlace(false);

    peaks_.assign(n, 0.0);
    targets_.assign(2 * std::size_t(C) * n, 0.0);
    crests_.assign(2 * std::size_t(C) * n, 0.0);
    chains_.assign(2 * C, GainChain{});
    msScratch_.assign(n, 0.0);
    state_.assign(C, ChannelState{});
    numericMeter_ = 0.0f;
    rf_ = 1.0;
    external_ = false;
    quietRun_ = 0;
    resting_ = false;

    clipSplit_.clear();
    sidechainHighPass_.clear();
    for (unsigned c = 0; c < C; ++c) {
        clipSplit_.push_back(std::make_unique<VLMBiquad<double>>(1, n, sampleRate, true));
        clipSplit_.back()->setCoefFromSpecs(125, 0, 0, 1, VLMBiquadType::lowPass);
        sidechainHighPass_.push_back(std::make_unique<VLMBiquad<double>>(1, n, sampleRate, true));
        sidechainHighPass_.back()->setCoefFromSpecs(20, 0, 0, 2, VLMBiquadType::highPass);
    }
    saturation_ = std::make_unique<VLMAnalogSaturation>(C, n, sampleRate);

    mix_ = makeSmoother(n, 1, kRampMs);
    drive_ = makeSmoother(n, 12, kRampMs);
    drive_->functionKinds[drive_->functionCount++] = Smoother::kDecibelsToGain;
    clipAmount_ = makeSmoother(n, 1, kRampMs);
    saturationAmount_ = makeSmoother(n, 1, kRampMs);
    outputGain_ = makeSmoother(n, 12, kRampMs);
    outputGain_->functionKinds[outputGain_->functionCount++] = Smoother::kDecibelsToGain;
    linkAmount_ = makeSmoother(L_ + n, 1, kRampMs);
    trim_ = makeSmoother(n, 1, kRampMs);
    listen_ = makeSmoother(n, 1, kRampMs);
    ratioRamp_ = makeSmoother(n, 100, kModeRampMs);
    // Like every smoother, the mode takes its first value (the first block's
    // Link Mode) at once: an instance starts in its own mode, with no
    // change-over through silence at the start.
    mode_ = makeSmoother(n, 1, kModeRampMs);
    midSideOn_ = false;

    inputPeak_ = 0;
    processedPeak_ = outputPeak_ = 0;
    sidechainHistory_.fill(VLMIroncladSketchFeed::kSidechainRange.min);
    inputHistory_.fill(0);
    processedHistory_.fill(0);
    sidechainClock_ = inOutClock_ = 0;
}

void VLMIroncladDSP::cleanup() {
    release();
    VLMAbstractDSP::cleanup();
}

void VLMIroncladDSP::release() noexcept {
    mode_.reset();
    ratioRamp_.reset();
    listen_.reset();
    trim_.reset();
    linkAmount_.reset();
    outputGain_.reset();
    saturationAmount_.reset();
    clipAmount_.reset();
    drive_.reset();
    mix_.reset();
    saturation_.reset();
    sidechainHighPass_.clear();
    clipSplit_.clear();
    split_.reset();
    linkedWindow_.reset();
    detectorWindow_.reset();
    programWindow_.reset();
    windows_.clear();
    firBuffer_.reset();
    for (auto* b : {&work_, &sidechain_, &gain1_, &gain2_, &meter_, &detector_, &lowBand_, &pair_})
        b->reset();
    std::vector<double>().swap(link_);
    std::vector<const double*>().swap(detectorInputs_);
    std::vector<double>().swap(peaks_);
    std::vector<double>().swap(msScratch_);
    std::vector<double>().swap(targets_);
    std::vector<double>().swap(crests_);
    state_.clear();
    chains_.clear();
}

void VLMIroncladDSP::reset() {
    if (!work_)
        return;
    programWindow_->clear();
    detectorWindow_->clear();
    startDetectorOver();
    for (auto& f : sidechainHighPass_)
        f->clear();
    for (auto& s : state_)
        s.band1 = s.band2 = 0;
    split_->reset();
    saturation_->clear();
}

void VLMIroncladDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                             VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext&,
                             bool sidechainActive) noexcept {
    if (!work_) {
        for (unsigned c = 0; c < output->numChannels; ++c)
            vd::clear(output->channels[c], frames);
        return;
    }
    if (frames == 0)
        return;
    const unsigned n = std::min(frames, maxFrames);
    // The sketch is read once per block: every meter below writes to this one
    // (or, without an editor, none does).
    VLMIroncladSketchFeed* feed = sketch();
    VLMAudioBuffer<double>& work = *work_;

    external_ =
        sidechainActive && sidechain != nullptr && numSidechains > 0 && value(kSidechainSource) == 1.0f;
    if (changed(kThreshold))
        drive_->setDestWithMinPerc(-value(kThreshold), kMinPerc);
    if (changed(kMasterMix))
        mix_->setDestWithMinPerc(value(kMasterMix) / 100.0, kMinPerc);
    mix_->vRamp(n);

    if (feed) {
        float peak = 0;
        for (unsigned c = 0; c < input->numChannels; ++c)
            peak = std::max(peak, vd::maxMagnitude(input->channels[c], n));
        inputPeak_ = peak;
    }
    work.fill(input, n);
    drive_->vRamp(n);

    if (changed(kColor) || changed(kMasterMix)) {
        const double c = double(value(kMasterMix)) * (double(value(kColor)) * 0.01 * 0.5) * 0.01;
        clipAmount_->setDestWithMinPerc(c * c / 2, kMinPerc);
        saturationAmount_->setDestWithMinPerc(2 * c * c, kMinPerc);
    }
    clipAmount_->vRamp(n);
    saturationAmount_->vRamp(n);

    drive_->vMult(&work, n);
    if (external_) {
        sidechain_->fill(sidechain, n);
        drive_->vMult(sidechain_.get(), n);
    }

    // Listen's fade is known before the limiter, which keeps the detector
    // signal for it only while it is heard.
    if (changed(kSidechainListen))
        listen_->setDestWithMinPerc(value(kSidechainListen) == 1.0f ? 1 : 0, kMinPerc);
    listen_->vRamp(n);

    process_analogColour(n);
    process_limiter(feed, n);
    if (feed)
        processedPeak_ = maxMagnitude(work, n);

    if (changed(kOutputGain) || changed(kThreshold) || changed(kAutoGain) || changed(kRatio) ||
        changed(kMasterMix)) {
        const double m = value(kMasterMix) / 100.0;
        double db = double(value(kOutputGain)) * m + double(value(kThreshold));
        if (value(kAutoGain) != -20.0f)
            db += m * std::max(double(value(kAutoGain)) - double(value(kThreshold)) * rf_, 0.0);
        outputGain_->setDestWithMinPerc(db, kMinPerc);
    }
    outputGain_->vRamp(n);
    outputGain_->vMult(&work, n);

    if (feed)
        process_outputMeter(feed, n);
    process_scListen(n);
    output->fill(&work, n);
}

// Lows (below the 125 Hz split) pass; the highs go through the clip curve;
// the shaped sum is mixed in by the clip amount. Then the saturation: the
// stage runs the split beside its own filters.
void VLMIroncladDSP::process_analogColour(unsigned n) noexcept {
    saturation_->processAfterClipSplit(work_->channels, channels_, clipSplit_, *clipAmount_,
                                       *saturationAmount_, n);
}

bool VLMIroncladDSP::midSideActive(const VLMAudioBuffer<double>& buffer) const noexcept {
    return buffer.numChannels == 2 && (midSideOn_ || mode_->isMoving());
}

void VLMIroncladDSP::encodeMidSide(VLMAudioBuffer<double>& buffer, unsigned n) noexcept {
    if (!midSideActive(buffer))
        return;
    double* x0 = buffer.channels[0];
    double* x1 = buffer.channels[1];
    double* mid = pair_->channels[0];
    double* side = pair_->channels[1];
    vd::add(x0, x1, mid, n);
    vd::scale(mid, 0.5, mid, n);
    vd::subtract(x0, x1, side, n);
    vd::scale(side, 0.5, side, n);
    mode_->vFadeInFadeOut(msScratch_.data(), mid, x0, x0, n);
    mode_->vFadeInFadeOut(msScratch_.data(), side, x1, x1, n);
}

void VLMIroncladDSP::decodeMidSide(VLMAudioBuffer<double>& buffer, unsigned n) noexcept {
    if (!midSideActive(buffer))
        return;
    double* x0 = buffer.channels[0];
    double* x1 = buffer.channels[1];
    double* left = pair_->channels[0];
    double* right = pair_->channels[1];
    vd::add(x0, x1, left, n);
    vd::subtract(x0, x1, right, n);
    mode_->vFadeInFadeOut(msScratch_.data(), left, x0, x0, n);
    mode_->vFadeInFadeOut(msScratch_.data(), right, x1, x1, n);
}

void VLMIroncladDSP::removeDrive(VLMAudioBuffer<double>& buffer, unsigned n) noexcept {
    for (unsigned c = 0; c < buffer.numChannels; ++c) {
        double* x = buffer.channels[c];
        if (drive_->isMoving()) {
            for (unsigned i = 0; i < n; ++i)
                x[i] /= drive_->ramp[i];
        } else {
            vd::scale(x, 1.0 / drive_->ramp[0], x, n);
        }
    }
}

void VLMIroncladDSP::process_limiter(VLMIroncladSketchFeed* feed, unsigned n) noexcept {
    VLMAudioBuffer<double>& work = *work_;
    VLMAudioBuffer<double>& sc = *sidechain_;
    const unsigned C = channels_;
    const unsigned L = L_;

    if (changed(kSidechainHPF)) {
        const float f = value(kSidechainHPF);
        if (f != 20.0f) {
            sidechainHighPass_[0]->setCoefFromSpecs(f, 0, 0, 2, VLMBiquadType::highPass);
        } else {
            sidechainHighPass_[0]->resetCoef();  // pass-through
        }
        for (unsigned c = 1; c < C; ++c)
            sidechainHighPass_[c]->takePendingFrom(*sidechainHighPass_[0]);
    }
    if (changed(kLinkMode)) {
        midSideOn_ = value(kLinkMode) == 1.0f;
        mode_->setDestWithMinPerc(midSideOn_ ? 1 : 0, kMinPerc);
    }
    if (changed(kLinkAmount))
        linkAmount_->setDestWithMinPerc(value(kLinkAmount) / 100.0, kMinPerc);
    if (changed(kSidechainTrim))
        trim_->setDestWithMinPerc(std::pow(10.0f, value(kSidechainTrim) / 20.0f), kMinPerc);
    // While it moves, the link weight's ramp runs over the whole detector
    // window; at rest only its value is read.
    linkAmount_->vRamp(linkAmount_->isMoving() ? L + n : n);
    if (changed(kRatio)) {
        if (!ratioRamp_->jumpNext) {
            // Starts flat at 100 ms and falls back to 0 over 100 ms.
            ratioRamp_->value = ratioRamp_->destination = ratioRamp_->previousValue = 100;
            ratioRamp_->ramping = false;
        }
        ratioRamp_->setDestWithMinPerc(0, kMinPerc);
        rf_ = ratioFactor(value(kRatio));
    }
    ratioRamp_->vRamp(n);
    mode_->vRamp(n);

    // Detector and delay. Past the program window the work buffer is free
    // until the bands fill it: the internal detector signal is made there,
    // and copied to the side-chain buffer only while Listen plays it.
    encodeMidSide(work, n);
    programWindow_->fillAndTap(&work, n, true);
    VLMAudioBuffer<double>& filtered = external_ ? sc : work;
    VLMBiquad<double>::processChannels(sidechainHighPass_, filtered.channels, C, n);
    if (external_) {
        encodeMidSide(sc, n);
    } else if (listening()) {
        sc.fill(&work, n);
    }
    VLMAudioBuffer<double>& detector = external_ || listening() ? sc : work;
    trim_->vRamp(n);
    trim_->vMult(&detector, n);
    detectorWindow_->fillAndTap(&detector, n, true);

    process_detector(n);
    process_sidechainMeter(feed, n);

    const unsigned programStart = programWindow_->tapIndex[0] - L;
    const bool atRest = quietRun_ >= L + n && n >= L / 8 &&
                        std::all_of(state_.begin(), state_.end(), [](const ChannelState& s) {
                            return std::abs(s.band1) < kRestingDb && std::abs(s.band2) < kRestingDb;
                        });
    if (atRest) {
        resting_ = true;
        for (unsigned c = 0; c < C; ++c) {
            ChannelState& s = state_[c];
            s.band1 = s.band2 = 0;
            s.band1Rests = s.band2Rests = true;
            s.blockMinimum = 0.0f;
            vd::copy(programWindow_->readPointers[c] + programStart, work.channels[c], n);
        }
    } else {
        if (resting_)
            wake(programStart, n);
        process_bands(n, programStart);
    }
    decodeMidSide(work, n);

    // Meters.
    float sum = 0;
    for (unsigned c = 0; c < C; ++c) {
        sum += state_[c].blockMinimum;
        numericMeter_ = std::min(numericMeter_, state_[c].blockMinimum);
    }
    if (feed) {
        feed->historyFeed.processAudio(sum / float(C), true);
        feed->numericMeterValue.store(std::round(numericMeter_ * 10.0f) / 10.0f + 0.0f,
                                      std::memory_order_relaxed);
    }
}

void VLMIroncladDSP::process_bands(unsigned n, unsigned programStart) noexcept {
    VLMAudioBuffer<double>& work = *work_;
    const unsigned C = channels_;
    // Gains.
    const double warmth = value(kWarmth);
    const double K = (warmth * 0.005 + 0.5) * (warmth * 0.005 + 0.5);
    const unsigned stride = maxFrames;
    for (unsigned c = 0; c < C; ++c) {
        ChannelState& s = state_[c];
        // The positions the block's windows end with.
        const double* d = linkedWindow_->readPointers[c] + linkedWindow_->mAvailFrames - n - 1;
        double* target = targets_.data() + 2 * c * stride;
        double* crest = crests_.data() + 2 * c * stride;
        chains_[2 * c] = {15,     150,  15, d, &windows_[2 * c], &s.band1, &s.band1Rests, gain1_->channels[c],
                          target, crest};
        chains_[2 * c + 1] = {(2 - 1.9 * K) * 15,   (0.5 + 3.5 * K) * 150,
                              0.5 + 19.5 * K,       d,
                              &windows_[2 * c + 1], &s.band2,
                              &s.band2Rests,        gain2_->channels[c],
                              target + stride,      crest + stride};
    }
    limiterCalcGr(chains_.data(), 2 * C, n);
    for (unsigned c = 0; c < C; ++c) {
        ChannelState& s = state_[c];
        double* g1 = gain1_->channels[c];
        double* g2 = gain2_->channels[c];
        if (s.band1Rests && s.band2Rests) {
            s.blockMinimum = 0.0f;
            vd::fill(1.0, g1, n);
            vd::fill(1.0, g2, n);
        } else {
            if (s.band1Rests)
                vd::clear(g1, n);
            if (s.band2Rests)
                vd::clear(g2, n);
            mix_->vMult(g1, n);
            mix_->vMult(g2, n);
            double lowest = 0;
            for (unsigned i = 0; i < n; ++i)
                lowest = std::min({lowest, g1[i], g2[i]});
            s.blockMinimum = float(lowest);
            VLMLookAheadGain::toGain(g1, n, VLMLookAheadGain::GainExp::inlined);
            VLMLookAheadGain::toGain(g2, n, VLMLookAheadGain::GainExp::inlined);
        }
        vd::convert(programWindow_->readPointers[c] + programStart, firBuffer_->channels[c], n);
    }

    // Band split: low = FIR(P), high = P - low; out = low g1 + high g2.
    split_->performFir(firBuffer_.get(), n);
    lowBand_->fill(firBuffer_.get(), n);
    for (unsigned c = 0; c < C; ++c) {
        const double* low = lowBand_->channels[c];
        const double* p = programWindow_->readPointers[c] + programStart;
        const double* g1 = gain1_->channels[c];
        const double* g2 = gain2_->channels[c];
        double* out = work.channels[c];
        for (unsigned i = 0; i < n; ++i)
            out[i] = low[i] * g1[i] + (p[i] - low[i]) * g2[i];
    }
}

bool VLMIroncladDSP::findTargets(const GainChain& chain, unsigned n) noexcept {
    // The window peaks give the targets; the window RMS, scaled so that a
    // sine filling the window reads its peak, gives the crest weight.
    double* peaks = peaks_.data();
    double* crest = chain.crest;
    chain.window->process(chain.detector, n, peaks, crest);
    VLMLookAheadGain::peakTargets(peaks, kCeiling, rf_, chain.target, n);
    // A state at 0 dB that no target moves stays there (0 a + 0 (1 - a) is
    // 0 for any coefficient): the crest weights are not needed.
    if (*chain.state == 0.0 && std::all_of(chain.target, chain.target + n, [](double t) { return t == 0.0; }))
        return false;
    const double scale = 2.0 / double(chain.window->window());
    for (unsigned i = 0; i < n; ++i) {
        const double rms = std::sqrt(std::max(scale * crest[i], 0.0));
        crest[i] = std::clamp(rms / (peaks[i] + 0.0001), 0.25, 1.0);
    }
    return true;
}

void VLMIroncladDSP::limiterCalcGr(GainChain* chains, unsigned count, unsigned n) noexcept {
    if (n == 0)
        return;
    // Chains at rest give a flat 0 dB curve (left to the caller); the others
    // move on together.
    unsigned moving = 0;
    for (unsigned k = 0; k < count; ++k) {
        const bool moves = findTargets(chains[k], n);
        *chains[k].rests = !moves;
        if (moves) {
            chains[moving++] = chains[k];
        } else {
            *chains[k].state = 0.0;
        }
    }
    count = moving;

    static const double kLog2Of085 = std::log2(0.85);
    const double release = double(value(kReleaseTimeConstant));
    const StepLaws laws{1000.0 / sampleRate,
                        std::clamp(double(value(kAttackTimeConstant)), 1.0, 8.0),
                        release,
                        std::log2(std::clamp(0.25 + release, 0.0, 1.0)),
                        kLog2Of085,
                        ratioRamp_->isMoving() ? ratioRamp_->ramp : nullptr,
                        ratioRamp_->ramp[0]};
    // At a release law of 1 a release step does not depend on the state:
    // its coefficients are found for the whole block first.
    const bool fixedRelease = laws.log2k == 0.0;
    if (fixedRelease)
        for (unsigned k = 0; k < count; ++k)
            releaseCoefficients(chains[k], laws, n);
    // Up to four chains at a time, their states held in registers: the
    // chains' long dependent steps overlap.
    for (unsigned k = 0; k < count; k += 4) {
        const GainChain* g = chains + k;
        switch (std::min(count - k, 4u) + (fixedRelease ? 4 : 0)) {
        case 1:
            stepChains<1, false>(g, laws, n);
            break;
        case 2:
            stepChains<2, false>(g, laws, n);
            break;
        case 3:
            stepChains<3, false>(g, laws, n);
            break;
        case 4:
            stepChains<4, false>(g, laws, n);
            break;
        case 5:
            stepChains<1, true>(g, laws, n);
            break;
        case 6:
            stepChains<2, true>(g, laws, n);
            break;
        case 7:
            stepChains<3, true>(g, laws, n);
            break;
        default:
            stepChains<4, true>(g, laws, n);
            break;
        }
    }
}

void VLMIroncladDSP::releaseCoefficients(const GainChain& chain, const StepLaws& laws, unsigned n) noexcept {
    // The time constant as the step takes it (a power of exactly 1), then
    // the series over the block, and e^x where the series would reach 1.
    const double base = std::max(chain.releaseMs * laws.release * 1.0, chain.minReleaseMs);
    const double minusT = -laws.T;
    double* x = peaks_.data();
    double* c = chain.crest;
    if (laws.ratioRamp) {
        for (unsigned i = 0; i < n; ++i)
            x[i] = minusT / std::max(base * c[i] * c[i] + laws.ratioRamp[i], 1e-9);
    } else {
        for (unsigned i = 0; i < n; ++i)
            x[i] = minusT / std::max(base * c[i] * c[i] + laws.ratioExtra, 1e-9);
    }
    for (unsigned i = 0; i < n; ++i)
        c[i] = VLMLookAheadGain::smoothingSeries(x[i]);
    for (unsigned i = 0; i < n; ++i)
        if (!(c[i] < 1.0))
            c[i] = std::exp(x[i]);
}

template <unsigned K, bool kFixedRelease>
void VLMIroncladDSP::stepChains(const GainChain* chains, const StepLaws& laws, unsigned n) noexcept {
    double F[K];
    for (unsigned k = 0; k < K; ++k)
        F[k] = *chains[k].state;
    for (unsigned i = 0; i < n; ++i) {
        [[maybe_unused]] const double ratioExtra = laws.ratioRamp ? laws.ratioRamp[i] : laws.ratioExtra;
        for (unsigned k = 0; k < K; ++k) {
            const GainChain& g = chains[k];
            const double E = g.target[i];
            double coefficient;
            if (F[k] - E > 0) {
                const double tau = g.attackMs * std::exp2((F[k] - E) * laws.log2Attack) * laws.attackScale;
                // A time constant of 0 would make the step -infinity.
                coefficient = VLMLookAheadGain::smoothingCoefficient(-laws.T / std::max(tau, 1e-9));
            } else if constexpr (kFixedRelease) {
                coefficient = g.crest[i];  // the release coefficient
            } else {
                const double power = std::exp2(-(F[k] - E) * laws.log2k);
                const double tau =
                    std::max(g.releaseMs * laws.release * power, g.minReleaseMs) * g.crest[i] * g.crest[i] +
                    ratioExtra;
                coefficient = VLMLookAheadGain::smoothingCoefficient(-laws.T / std::max(tau, 1e-9));
            }
            F[k] = F[k] * coefficient + E * (1 - coefficient);
            g.out[i] = F[k];
        }
    }
    for (unsigned k = 0; k < K; ++k)
        *chains[k].state = F[k];
}

void VLMIroncladDSP::process_detector(unsigned n) noexcept {
    const unsigned C = channels_;
    const unsigned L = L_;
    const bool linked = numInputs > 1 && C > 1;
    const unsigned a = lookAheadOffset(value(kAttackTimeConstant), L);
    const double sideScale =
        linked && value(kLinkMode) == 1.0f ? double(std::pow(10.0f, value(kLinkSideGain) / 20.0f)) : 1.0;
    const double* w = linkAmount_->ramp;
    const bool again =
        a != detectorOffset_ ||
        (linked && (linkAmount_->isMoving() || w[0] != linkWeight_ || sideScale != sideScale_));
    detectorOffset_ = a;
    linkWeight_ = w[0];
    sideScale_ = sideScale;

    // The magnitudes a samples behind the newest input: the n new ones, or
    // the whole window of L + n.
    const unsigned count = again ? L + n : n;
    const unsigned start = detectorWindow_->mAvailFrames - a - count;
    if (linked) {
        for (unsigned c = 0; c < C; ++c)
            detectorInputs_[c] = detectorWindow_->readPointers[c] + start;
        linkDetectors(detectorInputs_.data(), detector_->channels, C, link_.data(), sideScale, w,
                      linkAmount_->isMoving(), count);
    } else {
        for (unsigned c = 0; c < C; ++c)
            vd::absolute(detectorWindow_->readPointers[c] + start, detector_->channels[c], count);
    }
    // The quiet run: the new positions up to the newest loud one end it.
    unsigned loud = 0;
    for (unsigned c = 0; c < C; ++c)
        loud = loudEnd(detector_->channels[c], loud, count, kCeiling.quiet);
    const unsigned before = again ? 0 : quietRun_;
    quietRun_ = loud == 0 ? std::min(before + count, L + maxFrames) : count - loud;
    linkedWindow_->fillAndTap(detector_.get(), count, true);
    if (again)
        restartWindows(n);
}

void VLMIroncladDSP::restartWindows(unsigned n) noexcept {
    // The window of the block's first gain ends one position before the
    // newest of the previous block: started over, the windows take the L - 1
    // positions up to there.
    const unsigned L = L_;
    for (unsigned c = 0; c < channels_; ++c) {
        for (unsigned k = 2 * c; k < 2 * c + 2; ++k) {
            windows_[k].clear();
            windows_[k].process(linkedWindow_->readPointers[c] + linkedWindow_->mAvailFrames - (L + n), L - 1,
                                nullptr, nullptr);
        }
    }
}

void VLMIroncladDSP::wake(unsigned programStart, unsigned n) noexcept {
    resting_ = false;
    restartWindows(n);
    // The split's FIR is L taps long: the L samples before the block are all
    // of its memory. Run through them in pieces the split's buffer holds.
    split_->reset();
    const unsigned L = L_;
    for (unsigned done = 0; done < L;) {
        const unsigned m = std::min(L - done, maxFrames);
        for (unsigned c = 0; c < channels_; ++c)
            vd::convert(programWindow_->readPointers[c] + programStart - L + done, firBuffer_->channels[c],
                        m);
        split_->performFir(firBuffer_.get(), m);
        done += m;
    }
}

void VLMIroncladDSP::process_sidechainMeter(VLMIroncladSketchFeed* feed, unsigned n) noexcept {
    // Without an editor there is nothing to show and no history to keep.
    if (!feed)
        return;
    // The oldest n positions of the linked window.
    VLMAudioBuffer<double>& meter = *meter_;
    const unsigned start = linkedWindow_->mAvailFrames - (L_ + n);
    for (unsigned c = 0; c < channels_; ++c)
        vd::copy(linkedWindow_->readPointers[c] + start, meter.channels[c], n);
    removeDrive(meter, n);
    const float level = toDb(maxMagnitude(meter, n), VLMIroncladSketchFeed::kSidechainRange);
    feed->sidechainFeed.setLevel(VLMIroncladSketchFeed::kDetectorLevel, level);
    sidechainClock_ += n / sampleRate;
    if (sidechainClock_ <= 0.25) {
        sidechainHistory_[0] = std::max(sidechainHistory_[0], level);
    } else {
        std::copy_backward(sidechainHistory_.begin(), sidechainHistory_.end() - 1, sidechainHistory_.end());
        sidechainHistory_[0] = level;
        sidechainClock_ = 0;
        feed->sidechainFeed.setLevel(VLMIroncladSketchFeed::kPeakPointer,
                                     *std::max_element(sidechainHistory_.begin(), sidechainHistory_.end()));
    }
}

void VLMIroncladDSP::process_outputMeter(VLMIroncladSketchFeed* feed, unsigned n) noexcept {
    constexpr VLMFloat32Range range = VLMIroncladSketchFeed::kInOutRange;
    outputPeak_ = maxMagnitude(*work_, n);
    feed->inOutFeed.setLevel(VLMIroncladSketchFeed::kInputLevel, toDb(inputPeak_, range));
    feed->inOutFeed.setLevel(VLMIroncladSketchFeed::kOutputLevel, toDb(outputPeak_, range));
    inOutClock_ += n / sampleRate;
    if (inOutClock_ <= 0.25) {
        inputHistory_[0] = std::max(inputHistory_[0], inputPeak_);
        processedHistory_[0] = std::max(processedHistory_[0], float(processedPeak_));
        return;
    }
    std::copy_backward(inputHistory_.begin(), inputHistory_.end() - 1, inputHistory_.end());
    std::copy_backward(processedHistory_.begin(), processedHistory_.end() - 1, processedHistory_.end());
    inputHistory_[0] = inputPeak_;
    processedHistory_[0] = float(processedPeak_);
    inOutClock_ = 0;
    auto rmsDb = [](const std::array<float, 6>& h) {
        double s = 0;
        for (float v : h)
            s += double(v) * v;
        const double rms = std::sqrt(s / 6.0);
        return rms > 0 ? kDbPerNeper * std::log(rms) : -std::numeric_limits<double>::infinity();
    };
    const double I = rmsDb(inputHistory_);
    const double P = std::max(rmsDb(processedHistory_), -96.0);
    if (I > -96) {
        const double match = value(kOutputGain) + (I - P) - outputGain_->destination;
        feed->inOutFeed.setLevel(
            VLMIroncladSketchFeed::kMatchPointer,
            float(std::ceil(2 * std::clamp(match, double(range.min), double(range.max))) / 2));
    }
}

void VLMIroncladDSP::process_scListen(unsigned n) noexcept {
    if (!listening())
        return;
    VLMAudioBuffer<double>& sc = *sidechain_;
    removeDrive(sc, n);
    decodeMidSide(sc, n);
    for (unsigned c = 0; c < channels_; ++c)
        listen_->vCrossfade(sc.channels[c], work_->channels[c], work_->channels[c], n);
}
