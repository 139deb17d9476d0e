// Everything the building blocks do per block, and every design they run
// between blocks on the audio thread, neither allocates nor locks.

#include "framework/dsp/VLMBiquadS.h"
#include "framework/dsp/VLMDelay.h"
#include "framework/dsp/VLMPanner.h"
#include "framework/dsp/VLMSRC.h"
#include "framework/dsp/VLMSTFT.h"
#include "framework/dsp/VLMTiltEQ.h"
#include "framework/dsp/tests/TestSignals.h"
#include "framework/testing/VLMAudioThreadMonitor.h"

#include <gtest/gtest.h>

#include <vector>

using vlm::testing::AudioThreadMonitor;

namespace {

constexpr double fs = 48000;
constexpr unsigned maxFrames = 512;

// Refills a buffer from noise made before the audio thread starts (making it
// there would allocate); the round picks a different stretch each time.
template <typename T>
void fillNoise(VLMAudioBuffer<T>& buffer, unsigned round) {
    // A static in a template is made once per T, on the first call for that T, so float and double
    // each have their own noise. A test therefore has to call this once for every T it uses before
    // its monitored run. The index wraps round the 2048 values: at i = 511, round 19 and channel 1
    // it is 2385 % 2048 = 337.
    static const auto noise = vlm::testing::whiteNoise<double>(4 * maxFrames, 11);
    for (unsigned c = 0; c < buffer.numChannels; ++c)
        for (unsigned i = 0; i < buffer.numFrames; ++i)
            buffer.channels[c][i] = T(noise[(i + 97 * round + 31 * c) % noise.size()]);
}

// No size may exceed maxFrames, which the buffers and set-ups below are made for. Round r uses
// entry r % 7, so 20 rounds go through the list almost three times.
const unsigned blockSizes[] = {512, 1, 127, 128, 129, 300, 64};

}  // namespace

TEST(BuildingBlocksRealTime, ConvertersConvolversAndEqualisers) {
    VLMSRC<float> up, down, fractional;
    // `down` takes what `up` puts out at twice the rate, so its longest input is 2 x 512 = 1024
    // frames.
    const unsigned frames = maxFrames, hqFrames = 2 * maxFrames;
    ASSERT_EQ(up.setup(fs, &frames, 2 * fs, nullptr, 2, VLMSRCQuality0, VLMSRCFilterType::linearPhase), 0);
    ASSERT_EQ(down.setup(2 * fs, &hqFrames, fs, nullptr, 2, VLMSRCQuality0, VLMSRCFilterType::linearPhase),
              0);
    ASSERT_EQ(fractional.setup(44100, &frames, fs, nullptr, 2, VLMSRCQuality0, VLMSRCFilterType::linearPhase),
              0);
    VLMAudioBuffer<float> in(2), hq(2), out(2);
    in.alloc(maxFrames);
    // Both output sizes are read from the converters, so these two come after setup. 512 frames at
    // 44100 Hz become about 557 at 48000 Hz, more than maxFrames.
    hq.alloc(up.maxOutFrames);
    out.alloc(fractional.maxOutFrames + maxFrames);
    fillNoise(in, 1);

    VLMTiltEQ<float> tilt(maxFrames, 2, fs, 1024);
    VLMFAMEQ<float> linear;
    linear.init(maxFrames, fs, 2, 1024, true);
    std::vector<double> curve(linear.bins(), 3.0);

    fillNoise(out, 0);  // makes the noise outside the audio thread
    AudioThreadMonitor monitor;
    monitor.run([&] {
        for (unsigned round = 0; round < 20; ++round) {
            const unsigned n = blockSizes[round % std::size(blockSizes)];
            unsigned produced = 0, back = 0;
            // The count `up` writes to `produced` is the length `down` reads from hq, so these two
            // stay in this order. The third call then reuses `produced` and `out`; the audio
            // itself is not checked here.
            up.processSrc(&in, n, &hq, produced);
            down.processSrc(&hq, produced, &out, back);
            fractional.processSrc(&in, n, &out, produced);
            if (round == 3) {
                tilt.setTiltParamsWithLoudnessRef(4, 200, 3000, VLMTiltEQ_LoudnessMode::weightedRMS, nullptr);
                linear.calcCurveWithKnownFreqs(curve.data(), linear.bins());
            }
            if (round == 5)
                linear.calcCurveWithKnownFreqs(curve.data(), linear.bins());  // during the fade
            // The resets run inside the monitored run as well, and five more rounds follow, so the
            // first blocks after a reset are covered too. Round 15 is a block of a single frame
            // (15 % 7 = 1).
            if (round == 15) {
                up.clear();
                linear.reset();
                tilt.reset();
            }
            fillNoise(out, round);
            tilt.process(&out, n);
            linear.performFir(&out, n);
        }
    });
    EXPECT_TRUE(monitor.clean());
}

TEST(BuildingBlocksRealTime, FiltersDelaysPannerAndSTFT) {
    VLMBiquad<float> pliable(4, maxFrames, fs, true);
    VLMBiquadS<double> smooth(4, 2, maxFrames, fs);
    VLMVSButterworth<float> slope(2, 8, maxFrames, fs, true, false);
    VLMInterpolatedDelay<double> delay;
    ASSERT_TRUE(delay.init(VLMInterpolator_6p5o_2x, 2, maxFrames, 100, 2 * fs, 2));
    VLMPanner<double> panner;
    panner.init(maxFrames, fs);
    VLMSTFT stft(2, 1024);
    VLMAudioBuffer<float> f(2), mag0(2), mag1(2), ph0(2), ph1(2);
    VLMAudioBuffer<double> d(2);
    f.alloc(maxFrames);
    d.alloc(maxFrames);
    // forward fills these buffers and inverse reads them back, so they are sized from the STFT and
    // allocated before the run.
    for (auto* b : {&mag0, &mag1, &ph0, &ph1})
        b->alloc(stft.blockSize());
    VLMAudioBuffer<float>* mags[] = {&mag0, &mag1};
    VLMAudioBuffer<float>* phases[] = {&ph0, &ph1};
    std::vector<double> delays(maxFrames, 12.5), read(maxFrames);

    // One call for each sample type, as double and float have separate noise.
    fillNoise(d, 0);  // makes the noise outside the audio thread
    fillNoise(f, 0);
    AudioThreadMonitor monitor;
    monitor.run([&] {
        for (unsigned round = 0; round < 20; ++round) {
            fillNoise(f, round);
            fillNoise(d, round);
            // Every round asks for new settings, so a design runs in front of each block: here the
            // frequency climbs from 300 to 2200 Hz over the 20 rounds.
            pliable.setCoefFromSpecs(300.0 + 100 * round, 3, 0.7, 0, VLMBiquadType::peaking);
            pliable.process(f.channels[0], maxFrames);
            smooth.setFromSpecs(500.0 + 50 * round, 0, 0, 1.5 + round % 5, VLMBiquadSType::lowPass);
            smooth.process(&d, maxFrames);
            slope.setFromSpecs(1000, 2.5 + round % 4);
            slope.process(&f, maxFrames);
            // The block goes into the delay before the read, which starts at the blockStart of the
            // same length and takes channel 1 only.
            delay.fill(&d, int(maxFrames));
            delay.processDelaysForCh(1, delay.blockStart(int(maxFrames)), delays.data(), read.data(),
                                     int(maxFrames));
            // The target changes sides every round, so the panner has a new position to move to in
            // each block.
            panner.position->setDestWithMinPerc(round % 2 ? -0.5 : 0.5, 0.25);
            panner.process(&d, maxFrames);
            stft.forward(&f, 0, mags, phases);
            stft.inverse(&f, 0, mags, phases, true);
        }
        stft.reset();
        delay.clear();
    });
    EXPECT_TRUE(monitor.clean());
}
