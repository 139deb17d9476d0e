/*
 * Checks a tilt equaliser at three levels: the static response calculation, the curve an equaliser
 * object holds once its parameters are set, and the audio it filters. The response tests go
 * through curveFor, which hands back the curve and the compensation separately, so they add the
 * two in dB to get the final gain. The audio tests set parameters first, then process 512-frame
 * blocks and compare the output with curve() or with a second equaliser.
 */
#include "framework/dsp/VLMTiltEQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Mode = VLMTiltEQ_LoudnessMode;

// Runs the double form over the equaliser's own frequency grid. The returned curve does not
// contain the compensation; a caller that wants the final gains passes a pointer and adds the
// value, in dB, to the bins it looks at.
std::vector<double> curveFor(const VLMTiltEQ<float>& eq, float g, float f1, float f2, Mode mode,
                             double* compensation = nullptr) {
    const auto& f = eq.frequencies();
    const int count = int(f.size());
    std::vector<double> weights(count), work(count), out(count);
    for (int i = 0; i < count; ++i)
        weights[i] = VLMTiltEQ<float>::loudnessWeight(f[i]);
    const double c = VLMTiltEQ<float>::calcRespForParams(f.data(), g, f1, f2, mode, weights.data(), nullptr,
                                                         work.data(), out.data(), count);
    if (compensation)
        *compensation = c;
    return out;
}

}  // namespace

TEST(VLMTiltEQ, FirLengthScalesWithTheSampleRate) {
    struct Case {
        double rate;
        unsigned length;
    };
    // The length follows the rate so that the bin spacing stays put: 48000 / 4096, 96000 / 8192
    // and 192000 / 16384 are all about 11.7 Hz. 44100 keeps the requested 4096.
    for (const Case c : {Case{44100, 4096}, Case{48000, 4096}, Case{96000, 8192}, Case{192000, 16384}})
        EXPECT_EQ(VLMTiltEQ<float>(64, 1, c.rate, 4096).length(), c.length) << c.rate;
}

TEST(VLMTiltEQ, ZeroTiltWithoutCompensationIsFlat) {
    VLMTiltEQ<float> eq(256, 2, 48000, 1024);
    eq.setTiltParamsWithLoudnessRef(0, 200, 2000, Mode::none, nullptr);
    for (double v : eq.curve())
        EXPECT_NEAR(v, 0.0, 1e-12);
    // Near-zero values in the curve are not enough: the FIR made from it must also carry the flat
    // flag.
    EXPECT_TRUE(eq.eq().newFir().flat);
}

TEST(VLMTiltEQ, CurveShapeRules) {
    VLMTiltEQ<float> eq(256, 1, 48000, 2048);
    // An upper corner below an octave above the lower one is moved up to it.
    EXPECT_EQ(curveFor(eq, 6, 500, 700, Mode::none), curveFor(eq, 6, 500, 1000, Mode::none));
    // Small tilts keep the 12 dB slope: 3 dB of tilt is half of 6 dB in every bin.
    const auto three = curveFor(eq, 3, 200, 2000, Mode::none), six = curveFor(eq, 6, 200, 2000, Mode::none);
    // Bin 0 is left out here; its value is checked separately below, to 0.01 dB.
    for (size_t k = 1; k < three.size(); ++k)
        ASSERT_NEAR(three[k], 0.5 * six[k], 1e-9) << k;
    // Mode none runs from 0 to 2g, mode minusGain from -g to +g.
    double c = 0;
    EXPECT_NEAR(six[0], 0.0, 0.01);
    EXPECT_NEAR(six.back(), 12.0, 0.2);
    const auto centred = curveFor(eq, 6, 200, 2000, Mode::minusGain, &c);
    // The compensation is exactly -g, while the curve itself still runs from 0 to 12 dB; only the
    // sum is centred on 0.
    EXPECT_EQ(c, -6.0);
    EXPECT_NEAR(centred[0] + c, -6.0, 0.01);
    EXPECT_NEAR(centred.back() + c, 6.0, 0.2);
    // zeroAt20k puts 20 kHz at 0 dB.
    const auto pinned = curveFor(eq, -4, 300, 3000, Mode::zeroAt20k, &c);
    // The bins are 23.4375 Hz apart, so 20000 / 23.4375 = 853.33 rounds to bin 853, at about 19992
    // Hz. The tolerance covers that small offset from 20 kHz.
    const size_t bin20k = size_t(std::lround(20000.0 / (48000.0 / 2048)));
    EXPECT_NEAR(pinned[bin20k] + c, 0.0, 0.01);
}

TEST(VLMTiltEQ, WeightedLoudnessIsRestored) {
    VLMTiltEQ<float> eq(256, 1, 48000, 2048);
    double c = 0;
    const auto curve = curveFor(eq, 5, 150, 4000, Mode::weightedRMS, &c);
    double before = 0, after = 0;
    for (size_t k = 0; k < curve.size(); ++k) {
        const double w = VLMTiltEQ<float>::loudnessWeight(eq.frequencies()[k]);
        // Curve and compensation are dB values, so they are added before the conversion to an
        // amplitude factor. The sums below compare weighted power, which is why weight and factor
        // both enter squared.
        const double m = std::pow(10.0, (curve[k] + c) / 20);
        before += w * w;
        after += w * m * w * m;
    }
    EXPECT_NEAR(after / before, 1.0, 1e-9);
    EXPECT_LT(c, 0.0);  // a rising tilt is turned down
}

TEST(VLMTiltEQ, FloatFormMatchesTheDoubleForm) {
    VLMTiltEQ<float> eq(256, 1, 48000, 1024);
    const auto& fd = eq.frequencies();
    const int count = int(fd.size());
    // Frequencies, weights, work space and output are all float here, so the call below uses the
    // float form. The frequencies and weights are narrowed from the double values, so both forms
    // start from the same grid.
    std::vector<float> f(fd.begin(), fd.end()), w(count), work(count), out(count);
    for (int i = 0; i < count; ++i)
        w[i] = float(VLMTiltEQ<float>::loudnessWeight(fd[i]));
    double cd = 0;
    const auto want = curveFor(eq, -7, 100, 5000, Mode::weightedRMS, &cd);
    const double cf = VLMTiltEQ<float>::calcRespForParams(f.data(), -7, 100, 5000, Mode::weightedRMS,
                                                          w.data(), nullptr, work.data(), out.data(), count);
    EXPECT_NEAR(cf, cd, 1e-3);
    for (int i = 0; i < count; ++i)
        ASSERT_NEAR(out[i], want[i], 1e-3) << i;
}

// End to end: sines at a low and a high frequency come out with the curve's gains.
TEST(VLMTiltEQ, ProcessingAppliesTheTilt) {
    const double fs = 48000;
    VLMTiltEQ<float> eq(512, 1, fs, 2048);
    eq.setTiltParamsWithLoudnessRef(6, 200, 2000, Mode::minusGain, nullptr);
    const double bin = fs / 2048;
    // Both sines sit exactly on bins of the 2048-point grid, so the measured gain can be compared
    // with a single curve value without interpolation.
    for (unsigned k : {8u, 400u}) {  // about 188 Hz and 9.4 kHz
        VLMAudioBuffer<float> buffer(1);
        buffer.alloc(512);
        double peak = 0;
        for (unsigned block = 0; block < 40; ++block) {
            // The phase counts on from block * 512, so the sine has no jumps at block edges.
            for (unsigned i = 0; i < 512; ++i)
                buffer.channels[0][i] =
                    float(std::sin(2 * std::numbers::pi * k * bin * (block * 512 + i) / fs));
            eq.process(&buffer, 512);
            // Measuring starts after 30 * 512 = 15360 samples, over seven FIR lengths, when the
            // onset of the sine has left the filter. The ten blocks that remain hold many full
            // repeats of the sampled sine, so the largest sample is close to its true peak.
            if (block >= 30)
                for (unsigned i = 0; i < 512; ++i)
                    peak = std::max(peak, double(std::abs(buffer.channels[0][i])));
        }
        EXPECT_NEAR(20 * std::log10(peak), eq.curve()[k], 0.15) << "bin " << k;
    }
}

// A design made elsewhere from designCurve and taken up with loadDesign
// filters exactly as the equaliser's own design does.
TEST(VLMTiltEQ, ADesignMadeElsewhereFiltersAsTheOwnOne) {
    const double fs = 48000;
    VLMTiltEQ<float> own(512, 1, fs, 2048), elsewhere(512, 1, fs, 2048);
    own.setTiltParamsWithLoudnessRef(-7.5, 300, 5000, Mode::weightedRMS, nullptr);
    const unsigned bins = elsewhere.length() / 2;
    // The curve has one value for each of the length / 2 bins, while the design's scratch space
    // needs the full FIR length.
    std::vector<double> curve(bins), work(bins), scratch(2 * bins);
    VLMFAMEQDesign<float> design;
    // The design is prepared by the equaliser that will load it, before design() fills it in.
    elsewhere.eq().prepareDesign(design);
    elsewhere.designCurve(-7.5, 300, 5000, Mode::weightedRMS, nullptr, work.data(), curve.data());
    for (unsigned k = 0; k < bins; ++k)
        ASSERT_EQ(curve[k], own.curve()[k]) << k;
    // The same rate, length and minimum phase setting as the equaliser's own design are needed
    // here, since the outputs below are compared for exact equality.
    VLMFR2FIR<double> designer(&fs, 2 * bins, false);
    ASSERT_FALSE(elsewhere.eq().design(designer, curve.data(), scratch.data(), design));
    elsewhere.loadDesign(design);
    VLMAudioBuffer<float> a(1), b(1);
    a.alloc(512);
    b.alloc(512);
    // Eight blocks are 4096 samples, twice the FIR length, so the comparison covers the start of
    // the filtering as well as blocks in which all taps see signal.
    for (unsigned block = 0; block < 8; ++block) {
        for (unsigned i = 0; i < 512; ++i)
            a.channels[0][i] = b.channels[0][i] =
                float(std::sin(0.37 * (block * 512 + i)) * std::cos(0.011 * i));
        own.process(&a, 512);
        elsewhere.process(&b, 512);
        for (unsigned i = 0; i < 512; ++i)
            ASSERT_EQ(a.channels[0][i], b.channels[0][i]) << block << " " << i;
    }
}
