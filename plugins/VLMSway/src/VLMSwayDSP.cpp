/*
 * Pans a stereo signal by running one work buffer in place through five steps in a fixed order:
 * trims and channel swap, then level, delay, spectral and phase panning. Each block advances the
 * master pan once, and the four panning stages multiply that shared ramp by their own amounts, so
 * it has to be ramped before they run. Each panning stage has a cheaper path for when its controls
 * rest. The spectral stage may leave its low-pass work to the phase stage through spectralLowDue_,
 * so those two must run in that order within one block.
 */
#include "plugins/VLMSway/src/VLMSwayDSP.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kRampFraction = 0.25;  // no move shorter than a quarter of its ramp time
constexpr double kStageRampMs = 150.0;
constexpr double kSwitchFadeMs = 100.0;
constexpr double kDryMixRampMs = 50.0;
constexpr double kDecibelsToGain = VLMEasingFloat<double>::kDecibelsToGainFactor;
// theta + sin(theta) at full pan (theta = pi/2): the head model's largest factor.
constexpr double kFullPanHeadFactor = 2.5707963267948966;
// Has to match the largest entry of kMultipliers in delayMultiplier, because init sizes the delay
// ring and the delay clamp from it.
constexpr unsigned kLargestDelayMultiplier = 32;
// The phase stage's dry line holds at most this many frames of delay.
constexpr unsigned kMaxPhaseDryDelay = 16;

// 10^(dB/20) with the product formed in double and the exponential taken in
// single precision, as the trims and the compensation have always been computed.
double gainOfDecibels(double db) noexcept {
    return static_cast<double>(std::exp(static_cast<float>(db * kDecibelsToGain)));
}

// An index past the table gives 0, which multiplies the head delay away and so leaves both
// channels undelayed.
double delayMultiplier(float index) noexcept {
    constexpr double kMultipliers[] = {1, 2, 4, 8, 16, 32};
    const auto i = static_cast<unsigned>(VLMUnsignedIndex(index));
    return i < std::size(kMultipliers) ? kMultipliers[i] : 0.0;
}

// An index other than 0 or 1 gives 0, which process_pPan treats like a stage that is switched off:
// the amount is 0 and the mix goes fully dry.
double phaseMultiplier(float index) noexcept {
    const auto i = static_cast<unsigned>(VLMUnsignedIndex(index));
    return i == 0 ? 1.0 : i == 1 ? 2.0 : 0.0;
}
}  // namespace

// Measured shelf gains, stored rather than computed: a piecewise-cubic curve
// from -27.08 dB (x = -1) through 1 (x = 0) to +6.81 dB (x = +1).
const std::array<double, 201> VLMSwayDSP::kSpectralPanTable = {
    0.0442602577892055,
    0.0452572852750954,
    0.0462589601275314,
    0.0472699297130597,
    0.0482948413982258,
    0.0493383425495761,
    0.0504050805336567,
    0.0514997027170134,
    0.0526268564661927,
    0.0537911891477398,
    0.0549973481282016,
    0.0562499807741237,
    0.0575537344520523,
    0.0589132565285331,
    0.0603331943701126,
    0.0618181953433365,
    0.0633729068147513,
    0.0650020140828653,
    0.0667124783639672,
    0.0685147885469029,
    0.0704197369762221,
    0.0724381159964744,
    0.07458071795221,
    0.0768583351879784,
    0.0792817600483293,
    0.0818617848778129,
    0.0846092020209786,
    0.0875348038223764,
    0.090649382626556,
    0.0939637307780674,
    0.0974886406214601,
    0.101234904501284,
    0.105213314762089,
    0.109434663748425,
    0.113909437508964,
    0.11864456140281,
    0.123644663569986,
    0.128914333863535,
    0.134458162136495,
    0.140280738241907,
    0.146386652032811,
    0.152780493362249,
    0.15946685208326,
    0.166450318048885,
    0.173735481112163,
    0.181326931126136,
    0.189229257943844,
    0.197447051418326,
    0.205984901402624,
    0.214847397749778,
    0.224039130312828,
    0.233562294859664,
    0.243409510817579,
    0.253571003528715,
    0.264036998335213,
    0.274797720579217,
    0.285843395602867,
    0.297164248748307,
    0.308750505357678,
    0.320592390773122,
    0.332680130336781,
    0.345003949390799,
    0.357554073277315,
    0.370320727338474,
    0.383294136916417,
    0.396464527353285,
    0.409822123991222,
    0.423357287867277,
    0.437068521712957,
    0.450966947886179,
    0.465064774304119,
    0.479374208883957,
    0.493907459542868,
    0.508676734198032,
    0.523694240766624,
    0.538972187165823,
    0.554522781312806,
    0.570358231124751,
    0.586490744518835,
    0.602932529412236,
    0.619695793722131,
    0.636792745365697,
    0.654235592260113,
    0.672036542322556,
    0.690205162065412,
    0.708720311670393,
    0.727541040783285,
    0.746626068874275,
    0.765934115413554,
    0.78542389987131,
    0.805054141717731,
    0.824783560423005,
    0.844570875457321,
    0.864374806290869,
    0.884154072393835,
    0.90386739323641,
    0.923473488288781,
    0.942931077021137,
    0.962198878903666,
    0.981235613406558,
    1.0,
    1.01845629688755,
    1.0365909172062,
    1.05439581282634,
    1.07186293561833,
    1.08898423745255,
    1.10575167019936,
    1.12215718572914,
    1.13819273591225,
    1.15385027261908,
    1.16912174771999,
    1.18399911308535,
    1.19847432058554,
    1.21253932209092,
    1.22618606947187,
    1.23940651459876,
    1.25219260934196,
    1.26453663999928,
    1.27645095851511,
    1.28797901858601,
    1.29916694932808,
    1.31006087985744,
    1.32070693929018,
    1.33115125674242,
    1.34143996133025,
    1.3516191821698,
    1.36173504837715,
    1.37183368906842,
    1.38196123335972,
    1.39216381036714,
    1.4024875492068,
    1.4129785789948,
    1.42368302884724,
    1.43464702788024,
    1.44591355436177,
    1.4574889579502,
    1.46935595694289,
    1.4814968757812,
    1.49389403890647,
    1.50652977076004,
    1.51938639578325,
    1.53244623841745,
    1.54569162310399,
    1.5591048742842,
    1.57266831639944,
    1.58636427389104,
    1.60017507120036,
    1.61408303276873,
    1.6280704830375,
    1.64211974644801,
    1.65621314744162,
    1.67033402305625,
    1.68446976071622,
    1.69860876044245,
    1.71273942225584,
    1.72685014617731,
    1.74092933222777,
    1.75496538042812,
    1.76894669079929,
    1.78286166336217,
    1.79669869813768,
    1.81044619514673,
    1.82409255441024,
    1.8376261759491,
    1.85103545978424,
    1.86430880593656,
    1.87743461442698,
    1.89040129937085,
    1.90319812055062,
    1.91581564853268,
    1.92824456663906,
    1.94047555819176,
    1.95249930651279,
    1.96430649492418,
    1.97588780674793,
    1.98723392530606,
    1.99833553392058,
    2.0091833159135,
    2.01976795460684,
    2.03008013332261,
    2.04011053538282,
    2.0498498441095,
    2.05928874282464,
    2.06841791485027,
    2.0772294581066,
    2.08573191521795,
    2.09394443829515,
    2.10188635627381,
    2.10957699808954,
    2.11703569267795,
    2.12428176897466,
    2.13133455591527,
    2.13821338243539,
    2.14493757747063,
    2.1515264699566,
    2.15799938882891,
    2.16437566302317,
    2.170674621475,
    2.17691559311999,
    2.18311790689376,
    2.18930089173193,
};

// An unknown law reports 0 dB, so lPanApplyGains then applies no compensation for it.
double VLMSwayDSP::lawDecibels(int law) noexcept {
    constexpr double kDecibels[] = {0, -2.5, -3, -4.5, -6};
    return law >= 0 && law < 5 ? kDecibels[law] : 0.0;
}

// Example: the -6 dB law has k = 1.99316, and 1.99316 times the -3.0103 dB of cos(pi/4) is -6 dB.
// An unknown law falls back to the exponent of the -3 dB law; law 0 has its own formula in
// lawGains and does not come here.
double VLMSwayDSP::lawExponent(int law) noexcept {
    // |dB| / (20 log10(sqrt 2)): cos(pi/4)^k is the law's centre attenuation.
    constexpr double kExponents[] = {0, 0.83048202372184, 0.996578428466209, 1.494867642699313,
                                     1.993156856932418};
    return law >= 1 && law < 5 ? kExponents[law] : 0.996578428466209;
}

// Returns the left and right gain for a position x, which the caller must keep within -1..+1:
// beyond that the cosine or sine turns negative, and a fractional power of it is NaN.
std::array<double, 2> VLMSwayDSP::lawGains(int law, double x) noexcept {
    // Law 0 leaves the near side at 1 and fades only the far side, by a square: x = 0.5 gives 0.25
    // left and 1 right, and the centre gives 1 on both.
    if (law == 0) {
        const double l = 1.0 - std::max(x, 0.0);
        const double r = 1.0 + std::min(x, 0.0);
        return {l * l, r * r};
    }
    const double k = lawExponent(law);
    // Maps -1..+1 onto 0..pi/2, so x = -1 gives 1 left and 0 right, and x = 0 gives equal gains.
    const double theta = (x + 1.0) * kPi / 4.0;
    return {std::pow(std::cos(theta), k), std::pow(std::sin(theta), k)};
}

// Linear interpolation in the table, whose 201 entries stand 0.01 apart in x. For x = 0.255, q is
// 125.5, so the result lies halfway between entries 125 and 126.
double VLMSwayDSP::spectralWeight(double x) noexcept {
    double q = 100.0 * x + 100.0;
    q = std::clamp(q, 0.0, 200.0);
    const auto i = static_cast<unsigned>(q);
    // The last entry has no right neighbour, so x = +1 must return here before i + 1 is read.
    if (i >= 200)
        return kSpectralPanTable[200];
    const double f = q - i;
    return kSpectralPanTable[i] + f * (kSpectralPanTable[i + 1] - kSpectralPanTable[i]);
}

// The angle is in degrees and the corners are in Hz. At 0 they are about 38, 305, 2064 and 16576
// Hz, and a positive angle lowers them. At +180 the first curve falls just below zero (17.514 -
// 17.530), which setBQCoefFromAPFreqs takes as an absent corner.
std::array<double, 4> VLMSwayDSP::phaseCorners(double a) noexcept {
    // Fitted curves of the four allpass corners over the pan angle.
    return {45.4015973226435 * std::exp(-0.00529196851684759 * a) -
                6.92842397926151 * std::exp(0.00515704151466791 * a),
            305.938809942955 * std::exp(-0.00529718840150787 * a) -
                0.827082300965094 * std::exp(0.00740043447658395 * a),
            2048.53078275491 * std::exp(-0.00527063595555952 * a) +
                15.7857459403904 * std::exp(-0.0137940069751989 * a),
            16261.4119447209 * std::exp(-0.00639063868184977 * a) +
                314.983157175378 * std::exp(-0.0352867258812725 * a)};
}

void VLMSwayDSP::setBQCoefFromAPFreqs(VLMBiquad<double>& filter, const double* fa, const double* fb,
                                      unsigned section, double sr) noexcept {
    constexpr double kAbsentBelowHz = 0.01;
    const double* corners[2] = {fa, fb};
    // Present corners are packed to the front, so the one-corner case finds its corner in
    // present[0] whichever of the two was dropped.
    double present[2];
    unsigned count = 0;
    for (const double* f : corners)
        if (f != nullptr && *f >= kAbsentBelowHz)
            present[count++] = *f;
    double num[3] = {1, 0, 0};
    double den[3] = {1, 0, 0};
    if (count == 2) {
        // Bilinear transform (no prewarping) of two first-order allpasses.
        const double c = sr / (2 * kPi * present[0]);
        const double d = sr / (2 * kPi * present[1]);
        const double norm = 1 + 2 * c + 2 * d + 4 * c * d;
        const double b0 = (1 - 2 * c - 2 * d + 4 * c * d) / norm;
        const double b1 = (2 - 8 * c * d) / norm;
        // The numerator is the denominator in reverse order, which is what keeps the magnitude at
        // 1 for all frequencies; changing one coefficient without its partner would colour the
        // sound.
        num[0] = b0, num[1] = b1, num[2] = 1;
        den[1] = b1, den[2] = b0;
    } else if (count == 1) {
        // The limit of the two-corner section as the dropped corner goes to 0 Hz.
        const double k = sr / (kPi * present[0]);
        // Both numerator terms carry a minus sign compared with a plain first-order allpass. An
        // allpass whose corner sinks to 0 Hz becomes an inversion, so without that sign the
        // polarity would jump as a corner crosses the threshold.
        num[0] = (k - 1) / (k + 1), num[1] = -1;
        den[1] = (1 - k) / (k + 1);
    }
    filter.setCoefFromNumDen(num, den, section);
}

VLMSwayDSP::~VLMSwayDSP() = default;

// Works from maxFrames and sampleRate, so it may be called only after the base class init has set
// them. The span is the width of the controlled range: 2 for the master pan's -1..+1, 1 for the
// others.
std::unique_ptr<VLMEasingFloat<double>> VLMSwayDSP::makeSmoother(double ms, double span) const {
    auto s = std::make_unique<VLMEasingFloat<double>>(maxFrames, &sampleRate);
    s->range = span;
    s->setRampTime(ms);       // held at one sample at the least
    s->jumpNext = true;       // the restored settings are taken at once
    s->keepsRestRamp = true;  // the stages only read the ramps
    return s;
}

void VLMSwayDSP::init(unsigned maxFramesIn, double sr, unsigned numIn, unsigned numOut,
                      unsigned numSidechainsIn, unsigned factor) {
    VLMAbstractDSP::init(maxFramesIn, sr, numIn, numOut, numSidechainsIn, factor);
    // Keeps every buffer at one frame or more, even if the host announces a block size of 0.
    const unsigned frames = std::max(maxFrames, 1u);
    const double rate = sampleRate;
    auto stereo = [frames](unsigned extra = 0) {
        auto b = std::make_unique<VLMAudioBuffer<double>>(2);
        b->alloc(frames + extra);
        return b;
    };
    workBuffer_ = stereo();
    // The power of two nearest to 5 ms, but not under 128 frames. At 48 kHz 5 ms is 240 frames,
    // log2 is 7.91, and that rounds to 8, giving 256; at 96 kHz it gives 512.
    phaseSubBlock_ =
        std::max(1u << static_cast<unsigned>(std::max(0.0, std::round(std::log2(rate * 0.005)))), 128u);
    // Two samples at 44.1 kHz, scaled with the rate and rounded: 2 at 48 kHz, 4 at 96 kHz, 9 at
    // 192 kHz. The cap matches the room reserved in phaseDryLine_.
    phaseDryDelay_ = std::min(static_cast<unsigned>(std::round(static_cast<float>(rate / 44100.0 * 2.0))),
                              kMaxPhaseDryDelay);
    // The sum of two fixed delays in series: process_dPan reads kDelayReadOffset samples behind
    // the newest input even when nothing is delayed, and the phase stage's dry line adds its own.
    // A change to either has to show up here.
    latency = phaseDryDelay_ + kDelayReadOffset;

    masterPan_ = makeSmoother(VLMSwayDescription::kDefaults[kPanGlideTime], 2.0);
    masterPan_->clipLow = masterPan_->clipHigh = true;
    masterPan_->low = -1.0;
    masterPan_->high = 1.0;
    masterPanChanged_ = false;

    for (auto& g : trimGains_)
        g = makeSmoother(kStageRampMs, 1.0);
    lrFlip_ = makeSmoother(kStageRampMs, 1.0);
    prePanBuffer_ = stereo();

    // These are the mode, law and compensation in use, not the live parameters. They start at the
    // defaults and follow the parameters only when process_lPan takes a due switch.
    levelMode_ = VLMSwayDescription::kDefaults[kLevelPanMode];
    levelLaw_ = VLMSwayDescription::kDefaults[kLevelPanLaw];
    levelVolComp_ = VLMSwayDescription::kDefaults[kLevelPanVolComp];
    // The leading number counts the ids after it, and anyChanged walks exactly that many, so both
    // must be edited together.
    levelWatchList_ =
        std::make_unique<VLMParameterList>(3, int(kLevelPanOnOff), int(kLevelPanAmt), int(kLevelPanFlip));
    levelSwitchWatchList_ =
        std::make_unique<VLMParameterList>(3, int(kLevelPanMode), int(kLevelPanLaw), int(kLevelPanVolComp));
    levelAmount_ = makeSmoother(kStageRampMs, 1.0);
    levelSwitch_ = std::make_unique<VLMSwitchFade>(1, frames, &sampleRate);
    levelSwitch_->easing->setRampTime(kSwitchFadeMs);
    levelPositions_ = std::make_unique<double[]>(frames);
    levelGains_ = stereo();
    dualMonoBuffer_ = stereo();
    // One flag for each half of Dual Mono; the stereo mode uses the first.
    gainsValid_[0] = gainsValid_[1] = false;

    delayWatchList_ = std::make_unique<VLMParameterList>(4, int(kDelayPanOnOff), int(kDelayPanAmt),
                                                         int(kDelayPanFlip), int(kDelayPanMult));
    delayAmount_ = makeSmoother(kStageRampMs, 1.0);
    delayOffset_ = makeSmoother(kStageRampMs, 1.0);
    delayMult_ = makeSmoother(kStageRampMs, 1.0);
    delayTotal_ = std::make_unique<double[]>(frames);
    // The head factor is reached at full pan, where theta is pi/2 and its sine is 1. This bound
    // sizes the ring and also clamps each computed delay, so no read can reach further back than
    // the ring's history.
    maxDelay_ = std::ceil(rate * kHeadSeconds * kFullPanHeadFactor) * kLargestDelayMultiplier;
    minDelay_ = -maxDelay_;
    staticDelayValid_ = false;
    staticDelay_ = 0;
    // The interpolator reads two samples before and three after its point,
    // so a delay of maxDelay in a block of maxFrames needs maxDelay + frames +
    // 5 samples of history.
    delayRing_ = std::make_unique<VLMCircularBuffer<double>>(
        2, static_cast<unsigned>(maxDelay_) + frames + kDelayReadOffset + 2, true);
    delayRing_->init();

    spectralWatchList_ = std::make_unique<VLMParameterList>(3, int(kSpectralPanOnOff), int(kSpectralPanAmt),
                                                            int(kSpectralPanFlip));
    for (auto& f : spectralLowPass_)
        f = std::make_unique<VLMBiquad<double>>(1, frames, rate, false);
    spectralLowPass_[0]->setCoefFromSpecs(900.0, 0.0, 0.0, 1.0, VLMBiquadType::lowPass);
    // Both channels share one design; only their filter states differ.
    spectralLowPass_[1]->takePendingFrom(*spectralLowPass_[0]);
    spectralLowBuffer_ = stereo();
    spectralAmount_ = makeSmoother(kStageRampMs, 1.0);
    spectralLowDue_ = false;

    phaseWatchList_ = std::make_unique<VLMParameterList>(4, int(kPhasePanOnOff), int(kPhasePanAmt),
                                                         int(kPhasePanFlip), int(kPhasePanMult));
    for (auto& f : phaseAllpass_) {
        // Two sections per filter hold the four corners that setPBQFromAngle writes in pairs.
        f = std::make_unique<VLMBiquad<double>>(2, frames, rate, true);
        f->setCrossfadeTime(kDryMixRampMs);
    }
    phaseDryMix_ = makeSmoother(kDryMixRampMs, 1.0);
    phaseAmount_ = makeSmoother(kStageRampMs, 1.0);
    // Forces the first block through the redesigning path of process_pPan, so the allpasses get
    // their coefficients even if the pan and the amount never move.
    phaseAmountChanged_ = true;
    // The extra frames in front hold the tail of the previous block.
    phaseDryLine_ = stereo(kMaxPhaseDryDelay);
}

// Releases in the reverse order of init. Afterwards process must not run until init has been
// called again, since it uses these pointers without testing them.
void VLMSwayDSP::cleanup() {
    phaseDryLine_.reset();
    phaseAmount_.reset();
    phaseDryMix_.reset();
    for (auto& f : phaseAllpass_)
        f.reset();
    phaseWatchList_.reset();
    spectralAmount_.reset();
    spectralLowBuffer_.reset();
    for (auto& f : spectralLowPass_)
        f.reset();
    spectralWatchList_.reset();
    delayRing_.reset();
    delayTotal_.reset();
    delayMult_.reset();
    delayOffset_.reset();
    delayAmount_.reset();
    delayWatchList_.reset();
    dualMonoBuffer_.reset();
    levelGains_.reset();
    levelPositions_.reset();
    levelSwitch_.reset();
    levelAmount_.reset();
    levelSwitchWatchList_.reset();
    levelWatchList_.reset();
    prePanBuffer_.reset();
    lrFlip_.reset();
    for (auto& g : trimGains_)
        g.reset();
    masterPan_.reset();
    workBuffer_.reset();
    VLMAbstractDSP::cleanup();
}

void VLMSwayDSP::reset() {
    // A missing ring means that init has not run or cleanup has, so there is no history to clear.
    if (!delayRing_)
        return;
    delayRing_->clear();
    phaseDryLine_->clear();
    for (auto& f : phaseAllpass_)
        f->clear();
}

bool VLMSwayDSP::anyChanged(const VLMParameterList& list) const noexcept {
    for (int i = 0; i < list.count; ++i)
        if (params[list.pids[i]].changed)
            return true;
    return false;
}

// Turns a stage's switch, percentage and flip into one signed factor: 50 % flipped gives -0.5. Off
// gives 0, so switching a stage off glides it to the centre like any other move of the amount.
double VLMSwayDSP::stageAmount(Pid onOff, Pid amount, Pid flip) const noexcept {
    if (value(onOff) != 1.0f)
        return 0.0;
    const double sign = value(flip) == 1.0f ? -1.0 : 1.0;
    return static_cast<double>(value(amount)) * sign * 0.01;
}

// Delay in samples before the multiplier, for a pan of -1..+1. The function is odd: a positive pan
// yields a positive delay, which the delay stage puts on the left channel. At pan 0.5 the factor
// is 0.785 + 0.707 = 1.49, at full pan 2.57.
double VLMSwayDSP::headDelay(double pan) const noexcept {
    const double theta = pan * (kPi / 2);
    return (theta + std::sin(theta)) * sampleRate * kHeadSeconds;
}

void VLMSwayDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, VLMAudioBuffer<float>*,
                         unsigned n, const VLMProcessContext&, bool) noexcept {
    if (n == 0)
        return;
    VLMAudioBuffer<double>* work = workBuffer_.get();
    work->fill(input, n);  // a mono input feeds both channels
    // The new glide time is set before the destination, so a pan move arriving in the same block
    // already uses it.
    if (changed(kPanGlideTime))
        masterPan_->setRampTime(value(kPanGlideTime));
    if (changed(kMasterPan)) {
        masterPan_->setDestWithMinPerc(value(kMasterPan) * 0.01, kRampFraction);
        // The smoother can take a new value at once without ramping. This flag tells the phase
        // stage that its allpasses still need a redesign in that case; it is cleared at the end of
        // the block.
        masterPanChanged_ = true;
    }
    // The only place where the master pan advances. A second call in a stage would make the stages
    // disagree about the position within the block.
    masterPan_->vRamp(n);  // clipped to -1..+1

    process_prePan(work, n);
    process_lPan(work, n);
    process_dPan(work, n);
    process_eqPan(work, n);
    process_pPan(work, n);

    output->fill(work, n);
    // Without a sketch attached there is no goniometer to feed, and the audio is unaffected.
    if (VLMSwaySketchFeed* feed = sketch())
        feed->goniometerFeed.processAudio(output, n, false);
    masterPanChanged_ = false;
}

void VLMSwayDSP::process_prePan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    const Pid trims[2] = {kLeftTrim, kRightTrim};
    const Pid polarities[2] = {kLeftPolarity, kRightPolarity};
    for (unsigned c = 0; c < 2; ++c) {
        if (changed(trims[c]) || changed(polarities[c])) {
            double g = gainOfDecibels(value(trims[c]));
            // Polarity is the sign of the trim gain, so inverting a channel at 0 dB glides from 1
            // through silence to -1 instead of flipping with a click.
            if (value(polarities[c]) == 1.0f)
                g = -g;
            trimGains_[c]->setDestWithMinPerc(g, kRampFraction);
        }
        trimGains_[c]->vRamp(n);
        trimGains_[c]->vMult(buffer->channels[c], n);
    }
    if (changed(kFlipLR))
        lrFlip_->setDestWithMinPerc(value(kFlipLR) == 1.0f ? 1.0 : 0.0, kRampFraction);
    lrFlip_->vRamp(n);
    double* outL = buffer->channels[0];
    double* outR = buffer->channels[1];
    if (lrFlip_->ramping) {
        // The swap reads both trimmed channels while it writes them.
        VLMAudioBuffer<double>* pre = prePanBuffer_.get();
        pre->fill(buffer, n);
        const double* l = pre->channels[0];
        const double* r = pre->channels[1];
        const double* f = lrFlip_->ramp;
        for (unsigned i = 0; i < n; ++i) {
            // A linear crossfade between straight and swapped channels; halfway both outputs carry
            // the mean of the two inputs.
            outL[i] = (1 - f[i]) * l[i] + f[i] * r[i];
            outR[i] = (1 - f[i]) * r[i] + f[i] * l[i];
        }
    } else if (static_cast<float>(lrFlip_->value) == 1.0f) {
        // At rest the swap is exact and needs no scratch copy. With the flip at 0 neither branch
        // runs and the channels stay as they are.
        std::swap_ranges(outL, outL + n, outR);
    }
}

// Ramps the stage's amount, lets the switch fade take over new settings, then applies the law's
// gains. Stereo scales each channel by itself, while Dual Mono can move either input to the other
// side.
void VLMSwayDSP::process_lPan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    if (anyChanged(*levelWatchList_))
        levelAmount_->setDestWithMinPerc(stageAmount(kLevelPanOnOff, kLevelPanAmt, kLevelPanFlip),
                                         kRampFraction);
    levelAmount_->vRamp(n);

    // Mode, law and compensation change only at a silent point.
    VLMSwitchFade& fade = *levelSwitch_;
    if (anyChanged(*levelSwitchWatchList_))
        fade.requestSwitch();
    if (fade.takeDueSwitch()) {
        // The cached gains were computed with the old law, mode and compensation, so they must go
        // before the new ones are used.
        gainsValid_[0] = gainsValid_[1] = false;
        levelMode_ = value(kLevelPanMode);
        levelLaw_ = value(kLevelPanLaw);
        levelVolComp_ = value(kLevelPanVolComp);
    }
    fade.advance(n);
    // The dip is applied before the gains, in the same block in which the settings are swapped, so
    // the jump between two laws is not heard.
    fade.easing->vMult(buffer, n);

    if (levelMode_ == 1.0f) {
        // Dual Mono: each input panned across both outputs, then summed.
        VLMAudioBuffer<double>* left = dualMonoBuffer_.get();
        // The left input has to be copied out first, because further down its channel in the
        // buffer is overwritten with the right input.
        vd::copy(buffer->channels[0], left->channels[0], n);
        vd::copy(buffer->channels[0], left->channels[1], n);
        lPanApplyGains(left, 0, true, n);
        vd::copy(buffer->channels[1], buffer->channels[0], n);
        lPanApplyGains(buffer, 1, true, n);
        for (unsigned c = 0; c < 2; ++c)
            vd::add(buffer->channels[c], left->channels[c], buffer->channels[c], n);
    } else {
        lPanApplyGains(buffer, 0, false, n);
    }
}

// Scales both channels by the law's gains for one position. In Dual Mono, half 0 is the left input
// and half 1 the right, each already copied to both channels; in stereo half is 0.
void VLMSwayDSP::lPanApplyGains(VLMAudioBuffer<double>* buffer, int half, bool dual, unsigned n) noexcept {
    const float index = VLMUnsignedIndex(levelLaw_);
    const int law = index < 5.0f ? static_cast<int>(index) : -1;  // -1: no such law
    const double db = lawDecibels(law);
    // For the listed laws, a centred signal leaves both modes at unity with compensation on and at
    // the law's centre level with it off. With the -3 dB law, stereo with compensation multiplies
    // by 1.413 to undo the centre loss; Dual Mono, whose inputs then sit hard left and right at
    // gain 1, multiplies by 0.708 when compensation is off.
    double c = 1.0;
    if (levelVolComp_ == 1.0f && !dual)
        c = gainOfDecibels(-db);
    else if (levelVolComp_ == 0.0f && dual)
        c = gainOfDecibels(db);
    auto position = [half, dual](double x) {
        // Each input starts at its own side and moves in only when the pan goes towards the other.
        // At x = 0 the halves are at -1 and +1; at x = 0.5 the left input is at the centre and the
        // right one, clamped from 2, stays at +1.
        if (dual)
            x = half == 0 ? 2 * x - 1 : 2 * x + 1;
        return std::clamp(x, -1.0, 1.0);
    };
    double* l = buffer->channels[0];
    double* r = buffer->channels[1];
    // While both factors rest, the powers are computed once and reused block after block; here the
    // compensation is already folded into the cached gains.
    if (!masterPan_->ramping && !levelAmount_->ramping) {
        if (!gainsValid_[half]) {
            const auto g = lawGains(law, position(masterPan_->value * levelAmount_->value));
            cachedGains_[half][0] = g[0] * c;
            cachedGains_[half][1] = g[1] * c;
            gainsValid_[half] = true;
        }
        vd::scale(l, cachedGains_[half][0], l, n);
        vd::scale(r, cachedGains_[half][1], r, n);
        return;
    }
    // Any moving block drops the cache, so the first resting block afterwards computes gains for
    // the place where the ramps ended.
    gainsValid_[half] = false;
    double* x = levelPositions_.get();
    double* gl = levelGains_->channels[0];
    double* gr = levelGains_->channels[1];
    const double* pan = masterPan_->ramp;
    const double* amount = levelAmount_->ramp;  // constant at rest
    for (unsigned i = 0; i < n; ++i) {
        x[i] = position(pan[i] * amount[i]);
        const auto g = lawGains(law, x[i]);
        gl[i] = g[0];
        gr[i] = g[1];
    }
    vd::scale(l, c, l, n);
    vd::scale(r, c, r, n);
    vd::multiply(l, gl, l, n);
    vd::multiply(r, gr, r, n);
}

// Delays one channel against the other according to the sign of the pan. At rest it copies from
// whole-sample positions, and while something moves it interpolates per sample.
void VLMSwayDSP::process_dPan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    VLMCircularBuffer<double>& ring = *delayRing_;
    // Runs before any decision and even when the delay is 0, so that the history is complete as
    // soon as a delay begins.
    ring.fillAndTap(buffer, n, true);
    if (anyChanged(*delayWatchList_)) {
        delayAmount_->setDestWithMinPerc(stageAmount(kDelayPanOnOff, kDelayPanAmt, kDelayPanFlip),
                                         kRampFraction);
        delayMult_->setDestWithMinPerc(delayMultiplier(value(kDelayPanMult)), kRampFraction);
        // The offset lands the interpolated delay on a whole sample when the
        // ramps end. A move of the master pan alone keeps the old offset and
        // may end with a step of up to one sample onto the rounded delay.
        const double d =
            headDelay(masterPan_->destination * delayAmount_->destination) * delayMult_->destination;
        // Example: destinations that give d = 10.4 send the offset to -0.4, so the total settles
        // at 10, the same delay that the resting path rounds to.
        delayOffset_->setDestWithMinPerc(std::round(d) - d, kRampFraction);
    }
    delayAmount_->vRamp(n);
    delayOffset_->vRamp(n);
    delayMult_->vRamp(n);
    const unsigned tap = ring.mAvailFrames - n;  // window index of the block's first new frame
    // The common read point for an undelayed channel. The interpolator looks three samples ahead,
    // so without this offset it would read past the newest frame at the end of the block.
    const double read = static_cast<double>(tap) - kDelayReadOffset;

    // An amount resting at 0 keeps the delay at 0 (and the offset with it)
    // wherever the master pan is.
    const bool panFelt = masterPan_->ramping && delayAmount_->value != 0.0;
    if (!delayAmount_->ramping && !delayOffset_->ramping && !delayMult_->ramping && !panFelt) {
        // The clamp keeps the copy inside the ring's history. The result holds until a moving
        // block clears the flag.
        if (!staticDelayValid_) {
            const double d =
                std::round(headDelay(masterPan_->value * delayAmount_->value) * delayMult_->value);
            staticDelay_ = static_cast<int>(std::clamp(d, minDelay_, maxDelay_));
            staticDelayValid_ = true;
        }
        // The sign picks the channel, so at most one is delayed: 7 gives 7 left and 0 right, -7
        // gives 0 left and 7 right.
        const unsigned dl = static_cast<unsigned>(std::max(staticDelay_, 0));
        const unsigned dr = static_cast<unsigned>(std::max(-staticDelay_, 0));
        vd::copy(ring.readPointers[0] + (tap - kDelayReadOffset - dl), buffer->channels[0], n);
        vd::copy(ring.readPointers[1] + (tap - kDelayReadOffset - dr), buffer->channels[1], n);
        return;
    }

    staticDelayValid_ = false;
    double* total = delayTotal_.get();
    const double* pan = masterPan_->ramp;
    const double* amount = delayAmount_->ramp;
    const double* mult = delayMult_->ramp;
    const double* offset = delayOffset_->ramp;
    for (unsigned i = 0; i < n; ++i)
        total[i] = std::clamp(headDelay(pan[i] * amount[i]) * mult[i] + offset[i], minDelay_, maxDelay_);
    for (unsigned c = 0; c < 2; ++c) {
        const double* y = ring.readPointers[c];
        double* out = buffer->channels[c];
        const double side = c == 0 ? 1.0 : -1.0;  // positive delays the left channel
        if (std::all_of(total, total + n, [side](double t) { return side * t <= 0.0; })) {
            // Not delayed in this block: every read lands on a whole sample.
            vd::copy(y + (tap - kDelayReadOffset), out, n);
            continue;
        }
        for (unsigned i = 0; i < n; ++i) {
            // Splits the read point into a whole sample and a fraction; i is added to the pointer
            // afterwards. With read = 1000 and a delay of 2.25, q is 997.75, so y2 is sample 997 +
            // i, y3 the next one and x = 0.75.
            const double q = read - std::max(side * total[i], 0.0);
            const double whole = std::floor(q);
            const double x = q - whole;
            const double* p = y + static_cast<std::size_t>(whole) + i - 2;
            const double y0 = p[0], y1 = p[1], y2 = p[2], y3 = p[3], y4 = p[4], y5 = p[5];
            // Quintic Hermite between y2 and y3 with five-point derivatives.
            const double c1 = 2 * (y0 - y4) + 16 * (y3 - y1);
            const double c2 = 16 * (y3 + y1) - y0 - 30 * y2 - y4;
            const double c3 = -9 * y0 + 39 * y1 - 70 * y2 + 66 * y3 - 33 * y4 + 7 * y5;
            const double c4 = 13 * y0 - 64 * y1 + 126 * y2 - 124 * y3 + 61 * y4 - 12 * y5;
            const double c5 = 5 * (y5 - y0) + 25 * (y1 - y4) + 50 * (y3 - y2);
            // The constant is 1/24, the common denominator of the coefficients. At x = 0 the
            // result is y2, and at x = 1 the five terms add up to 24 (y3 - y2), giving y3, so the
            // output stays continuous when a moving read point crosses a whole sample.
            out[i] = y2 + x * 0.04166666666 * (c1 + x * (c2 + x * (c3 + x * (c4 + x * c5))));
        }
    }
}

// Pans by scaling only the highs of each channel, using the table's weight; the band below the
// low-pass corner keeps its level.
void VLMSwayDSP::process_eqPan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    if (anyChanged(*spectralWatchList_))
        spectralAmount_->setDestWithMinPerc(stageAmount(kSpectralPanOnOff, kSpectralPanAmt, kSpectralPanFlip),
                                            kRampFraction);
    spectralAmount_->vRamp(n);
    VLMAudioBuffer<double>* low = spectralLowBuffer_.get();
    // The low-passes run in place on this copy. It is also needed on the centred path, where the
    // phase stage filters it later.
    low->fill(buffer, n);
    // An amount resting at 0 keeps the stage centred wherever the master pan is.
    const bool resting = !spectralAmount_->ramping && (!masterPan_->ramping || spectralAmount_->value == 0.0);
    const double p = masterPan_->value * spectralAmount_->value;
    // The left ear sees the mirrored position: p = 1 gives about 0.044 left and 2.19 right.
    const double wl = spectralWeight(-p);
    const double wr = spectralWeight(p);
    // The exact comparison is sound because p = 0 lands on table entry 100, which is 1.0, with an
    // interpolation fraction of 0.
    if (resting && wl == 1.0 && wr == 1.0) {
        // Centred: the input passes exactly. The low-passes still run, to
        // keep their state, but nothing waits on their output: the phase
        // stage runs them beside its allpasses.
        spectralLowDue_ = true;
        return;
    }
    VLMBiquad<double>::processPair(*spectralLowPass_[0], low->channels[0], *spectralLowPass_[1],
                                   low->channels[1], n);
    double* l = buffer->channels[0];
    double* r = buffer->channels[1];
    const double* lowL = low->channels[0];
    const double* lowR = low->channels[1];
    // low + T (in - low): the part above the 900 Hz corner scaled by T.
    if (resting) {
        // The same sum rearranged: T * in + (1 - T) * low.
        vd::scaleBoth(l, wl, lowL, 1 - wl, l, n);
        vd::scaleBoth(r, wr, lowR, 1 - wr, r, n);
        return;
    }
    const double* pan = masterPan_->ramp;
    const double* amount = spectralAmount_->ramp;
    for (unsigned i = 0; i < n; ++i) {
        const double p = pan[i] * amount[i];
        const double wl = spectralWeight(-p);
        const double wr = spectralWeight(p);
        l[i] = l[i] * wl + lowL[i] * (1 - wl);
        r[i] = r[i] * wr + lowR[i] * (1 - wr);
    }
}

// Runs the low-passes only to carry their state forward; the output is dropped. If a centred block
// skipped this, the filters would restart from stale state once the pan leaves the centre.
// Clearing the flag prevents filtering the same block twice.
void VLMSwayDSP::runDueSpectralLowPass(unsigned n) noexcept {
    if (!spectralLowDue_)
        return;
    VLMAudioBuffer<double>* low = spectralLowBuffer_.get();
    VLMBiquad<double>::processPair(*spectralLowPass_[0], low->channels[0], *spectralLowPass_[1],
                                   low->channels[1], n);
    spectralLowDue_ = false;
}

void VLMSwayDSP::setPBQFromAngle(double angle) noexcept {
    for (unsigned c = 0; c < 2; ++c) {
        // The right filter mirrors the left one.
        const auto f = phaseCorners(c == 0 ? angle : -angle);
        // The two lower corners go into section 0 and the two upper ones into section 1.
        setBQCoefFromAPFreqs(*phaseAllpass_[c], &f[0], &f[1], 0, sampleRate);
        setBQCoefFromAPFreqs(*phaseAllpass_[c], &f[2], &f[3], 1, sampleRate);
    }
}

// Runs the allpass pair in place and mixes it with a dry copy that is phaseDryDelay_ frames late.
// A stage with amount 0 fades to that copy, so its output is a pure delay and not the centred
// allpasses.
void VLMSwayDSP::process_pPan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    // The dry line starts with this many frames of the previous block, and the new block is
    // written behind them, so reading from index 0 yields the input this many frames late.
    const unsigned delay = phaseDryDelay_;
    VLMAudioBuffer<double>* dryLine = phaseDryLine_.get();
    for (unsigned c = 0; c < 2; ++c)
        vd::copy(buffer->channels[c], dryLine->channels[c] + delay, n);
    if (anyChanged(*phaseWatchList_)) {
        double amount = 0.0;
        if (value(kPhasePanOnOff) == 1.0f) {
            const double sign = value(kPhasePanFlip) == 1.0f ? -1.0 : 1.0;
            // The multiplier can double the angle: 100 % with a factor of 2 gives 2.0, and at full
            // pan 2.0 * 90 = 180 degrees.
            amount = value(kPhasePanAmt) * sign * 0.01 * phaseMultiplier(value(kPhasePanMult));
        }
        phaseAmount_->setDestWithMinPerc(amount, kRampFraction);
        phaseDryMix_->setDestWithMinPerc(amount == 0.0 ? 1.0 : 0.0, kRampFraction);
        // Set even when the amount is taken at once without a ramp; otherwise the allpasses would
        // keep coefficients for the old amount.
        phaseAmountChanged_ = true;
    }
    // The allpasses run in place; the mix then puts the dry line against them.
    double* wetL = buffer->channels[0];
    double* wetR = buffer->channels[1];
    auto mix = [&](unsigned first, unsigned len) {
        for (unsigned c = 0; c < 2; ++c)
            phaseDryMix_->vCrossfade(dryLine->channels[c] + first, buffer->channels[c] + first,
                                     buffer->channels[c] + first, len);
    };
    const bool panMoves = masterPan_->ramping || masterPanChanged_;
    // With the amount resting at 0 the angle is 0 wherever the pan goes, so a pan move then needs
    // no redesign.
    if (phaseAmount_->ramping || phaseAmountChanged_ || (panMoves && phaseAmount_->value != 0.0)) {
        phaseAmount_->vRamp(n);
        const double oneSampleMs = 1000.0 / sampleRate;
        // Coefficients are designed once per sub-block and not per sample. A 512-frame block with
        // sub-blocks of 256 has two designs; the last sub-block may be shorter.
        for (unsigned first = 0; first < n; first += phaseSubBlock_) {
            const unsigned len = std::min(phaseSubBlock_, n - first);
            const unsigned last = first + len - 1;
            // The design aims at the pan position of the sub-block's last sample, and the filters
            // crossfade to it on the way there.
            setPBQFromAngle(masterPan_->ramp[last] * phaseAmount_->ramp[last] * 90.0);
            // Each call ramps the next len frames, and mix reads them from the start of the ramp,
            // so it must follow in the same pass of the loop.
            phaseDryMix_->vRamp(len);
            // The fade spans len - 1 sample steps, so it ends on the last sample, before the next
            // design arrives: 255 steps at 48 kHz are 5.3 ms. A sub-block of one frame would give
            // 0 and is held at one sample.
            for (unsigned c = 0; c < 2; ++c)
                phaseAllpass_[c]->setCrossfadeTime(std::max((len - 1) * oneSampleMs, oneSampleMs));
            VLMBiquad<double>::processPair(*phaseAllpass_[0], wetL + first, *phaseAllpass_[1], wetR + first,
                                           len);
            mix(first, len);
        }
        phaseAmountChanged_ = false;
    } else if (spectralLowDue_) {
        phaseDryMix_->vRamp(n);
        VLMAudioBuffer<double>* low = spectralLowBuffer_.get();
        // At rest the two waiting low-passes share one pass with the two allpasses, and clearing
        // the flag makes the later call to runDueSpectralLowPass do nothing.
        VLMBiquad<double>::processFour(*phaseAllpass_[0], wetL, *phaseAllpass_[1], wetR, *spectralLowPass_[0],
                                       low->channels[0], *spectralLowPass_[1], low->channels[1], n);
        spectralLowDue_ = false;
        mix(0, n);
    } else {
        phaseDryMix_->vRamp(n);
        VLMBiquad<double>::processPair(*phaseAllpass_[0], wetL, *phaseAllpass_[1], wetR, n);
        mix(0, n);
    }
    // Catches the moving path, which filters in sub-blocks and leaves the low-passes waiting. It
    // must come before the next block refills their buffer.
    runDueSpectralLowPass(n);
    // The last frames become the next block's history (the ranges may overlap).
    for (unsigned c = 0; c < 2; ++c)
        std::copy(dryLine->channels[c] + n, dryLine->channels[c] + n + delay, dryLine->channels[c]);
}
