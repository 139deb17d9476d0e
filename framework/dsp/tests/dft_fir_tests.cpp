/*
 * Checks the path from a wanted frequency response to FIR taps: the Fourier transforms, the FIR
 * design built from a curve in dB, and the holder that keeps the taps. The transform tests rely on
 * round trips and known spectra, the design tests on an independent direct sum over the taps. Each
 * test builds its own objects, so none depends on another having run.
 */
#include "framework/dsp/VLMDFT.h"
#include "framework/dsp/VLMFIRCoef.h"
#include "framework/dsp/VLMFR2FIR.h"

#include "framework/dsp/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using vlm::testing::whiteNoise;

// |H(f)| of a FIR at f = k * fs / N.
double magnitudeAtBin(const std::vector<double>& taps, unsigned k, unsigned N) {
    // The sum is evaluated term by term instead of with one of the tested transforms, so an error
    // in those cannot hide itself. It costs one pass over the taps for each bin asked for.
    std::complex<double> sum = 0;
    for (size_t m = 0; m < taps.size(); ++m)
        sum += taps[m] * std::polar(1.0, -2.0 * std::numbers::pi * double(k) * double(m) / double(N));
    return std::abs(sum);
}

}  // namespace

TEST(VLMDFT, InverseOfForwardReturnsTheSignalAndNullImaginaryIsZero) {
    const unsigned n = 256;
    // The flag selects the direction. The inverse does its own scaling, so the round trip gives
    // back the signal without a division by n here.
    VLMDFT<double> fwd(n, true), inv(n, false);
    auto x = whiteNoise<double>(n, 3);
    std::vector<double> re(n), im(n), back(n), backIm(n);
    fwd.process(x.data(), nullptr, re.data(), im.data());
    inv.process(re.data(), im.data(), back.data(), backIm.data());
    for (unsigned i = 0; i < n; ++i) {
        EXPECT_NEAR(back[i], x[i], 1e-13);
        EXPECT_NEAR(backIm[i], 0.0, 1e-13);
    }
    // A real signal has a Hermitian spectrum.
    for (unsigned k = 1; k < n; ++k) {
        // The loop starts at 1 because the mirror of bin 0 would be re[n], one past the end. At k
        // = 128 a bin is its own mirror, so the second check demands a zero imaginary part there.
        EXPECT_NEAR(re[k], re[n - k], 1e-12);
        EXPECT_NEAR(im[k], -im[n - k], 1e-12);
    }
}

// The fixture is empty; it only carries the sample type, so the tests below run once for float and
// once for double.
template <typename T>
class VLMDFT2Test : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(VLMDFT2Test, SampleTypes);

TYPED_TEST(VLMDFT2Test, ScaledRealForwardOfConstantIsTheDFT) {
    using T = TypeParam;
    VLMDFT2<T> dft(8, VLMDFT2Type::realForwardInterleaved);
    // Eight real samples need only four complex slots. Bin 0 and the Nyquist bin are both purely
    // real, so im[0] is free to hold the Nyquist value.
    std::vector<T> x(8, T(1)), re(4), im(4);
    dft.process(x.data(), nullptr, re.data(), im.data());
    // Eight ones sum to 8, with no extra factor left over from the real transform, because scaling
    // is on by default.
    EXPECT_FLOAT_EQ(re[0], 8);
    for (unsigned k = 1; k < 4; ++k) {
        EXPECT_NEAR(re[k], 0, 1e-6);
        EXPECT_NEAR(im[k], 0, 1e-6);
    }
    EXPECT_NEAR(im[0], 0, 1e-6);  // Nyquist slot
}

// Every pair of kinds round-trips: scaled gives the signal back, unscaled the
// real kinds give 2n times the signal (the convolver compensates for that).
TYPED_TEST(VLMDFT2Test, RoundTripsOfEveryKind) {
    using T = TypeParam;
    const unsigned n = 64, h = n / 2;
    const double tol = std::is_same_v<T, float> ? 2e-5 : 1e-12;
    auto xd = whiteNoise<double>(n, 9), yd = whiteNoise<double>(n, 10);
    std::vector<T> x(xd.begin(), xd.end()), y(yd.begin(), yd.end());

    {  // complex forward then complex inverse, in place
        // Input and output share the same arrays in both calls, so this also checks that the
        // complex kinds work in place.
        VLMDFT2<T> f(n, VLMDFT2Type::complexForward), i(n, VLMDFT2Type::complexInverse);
        auto a = x, b = y;
        f.process(a.data(), b.data(), a.data(), b.data());
        i.process(a.data(), b.data(), a.data(), b.data());
        for (unsigned k = 0; k < n; ++k) {
            EXPECT_NEAR(a[k], x[k], tol);
            EXPECT_NEAR(b[k], y[k], tol);
        }
    }
    {  // complex forward of a real signal, inverse keeping the real part
        VLMDFT2<T> f(n, VLMDFT2Type::complexForwardOfReal), i(n, VLMDFT2Type::complexInverseRealPart);
        // The inverse is given a null imaginary output below, as this kind delivers the real part
        // alone.
        std::vector<T> re(n), im(n), out(n);
        f.process(x.data(), nullptr, re.data(), im.data());
        i.process(re.data(), im.data(), out.data(), nullptr);
        for (unsigned k = 0; k < n; ++k)
            EXPECT_NEAR(out[k], x[k], tol);
    }
    {  // split forward, interleaved inverse, unscaled: 2n times the signal
        VLMDFT2<T> f(n, VLMDFT2Type::realForwardSplit), i(n, VLMDFT2Type::realInverseInterleaved);
        // Scaling is switched off on both sides. With n = 64 the result is then 128 times the
        // signal, and the tolerance is widened by the same factor.
        f.scale = false;
        i.scale = false;
        std::vector<T> even(h), odd(h), re(h), im(h), out(n);
        // The split form takes the even samples in its first array and the odd ones in its second:
        // x[0], x[2], ... and x[1], x[3], ...
        for (unsigned k = 0; k < h; ++k) {
            even[k] = x[2 * k];
            odd[k] = x[2 * k + 1];
        }
        f.process(even.data(), odd.data(), re.data(), im.data());
        i.process(re.data(), im.data(), out.data(), nullptr);
        for (unsigned k = 0; k < n; ++k)
            EXPECT_NEAR(out[k], 2.0 * n * x[k], tol * 2 * n);
    }
    {  // interleaved forward, split inverse, scaled
        // The layouts are the other way round from the block above, and scaling stays on, so the
        // samples come back at their own level.
        VLMDFT2<T> f(n, VLMDFT2Type::realForwardInterleaved), i(n, VLMDFT2Type::realInverseSplit);
        std::vector<T> re(h), im(h), even(h), odd(h);
        f.process(x.data(), nullptr, re.data(), im.data());
        i.process(re.data(), im.data(), even.data(), odd.data());
        for (unsigned k = 0; k < h; ++k) {
            EXPECT_NEAR(even[k], x[2 * k], tol);
            EXPECT_NEAR(odd[k], x[2 * k + 1], tol);
        }
    }
}

TEST(VLMDFT2, TypeAboveSevenDoesNothing) {
    // The value lies outside the range of kinds. Construction must cope with it, and process must
    // leave the output alone; the fives would reveal a write, even one of zeros.
    VLMDFT2<float> dft(16, static_cast<VLMDFT2Type>(8));
    std::vector<float> a(16, 1), c(16, 5);
    dft.process(a.data(), a.data(), c.data(), c.data());
    for (float v : c)
        EXPECT_EQ(v, 5);
}

TEST(VLMFR2FIR, FlatCurveGivesUnitImpulseAtCentreOrStart) {
    const double fs = 48000;
    for (bool linear : {true, false}) {
        // The requested length is rounded up to a power of two, so callers must size their arrays
        // from length() and bins(), not from the number they asked for.
        VLMFR2FIR<double> design(&fs, 3000, linear);
        ASSERT_EQ(design.length(), 4096u);  // 3000 requested
        std::vector<double> curve(design.bins(), 0.0), taps(design.length());
        design.calcWithKnownFreqs(curve.data(), taps.data());
        // Linear phase delays the impulse by half the length, 4096 / 2 = 2048; minimum phase has
        // no delay.
        const unsigned peak = linear ? 2048 : 0;
        for (unsigned i = 0; i < taps.size(); ++i)
            ASSERT_NEAR(taps[i], i == peak ? 1.0 : 0.0, 1e-9) << "linear " << linear << " tap " << i;
    }
}

// A smooth curve: the designed FIR's response matches it at the grid points.
// (The design mirrors the curve one bin off Hermitian symmetry, which averages
// neighbouring bins; a slowly varying curve keeps that below the tolerance.)
TEST(VLMFR2FIR, DesignsMatchTheRequestedMagnitude) {
    const double fs = 48000;
    const unsigned N = 1024;
    for (bool linear : {true, false}) {
        VLMFR2FIR<double> design(&fs, N, linear);
        std::vector<double> curve(N / 2), taps(N);
        for (unsigned k = 0; k < N / 2; ++k) {
            const double x = double(k) / (N / 2);
            // The curve climbs from -6 dB towards +6 dB with a slow ripple of 3 dB on top. At bin
            // 100, x is about 0.195 and the target about -0.77 dB.
            curve[k] = -6.0 + 12.0 * x + 3.0 * std::sin(3 * std::numbers::pi * x);
        }
        design.calcWithKnownFreqs(curve.data(), taps.data());
        // The chosen bins keep clear of both ends of the curve, bin 0 and bin 511.
        for (unsigned k : {4u, 10u, 21u, 50u, 100u, 300u, 500u}) {
            const double gotDb = 20 * std::log10(magnitudeAtBin(taps, k, N));
            EXPECT_NEAR(gotDb, curve[k], 0.05) << "linear " << linear << " bin " << k;
        }
        if (!linear) {
            // Minimum phase puts the energy at the start.
            double early = 0, total = 0;
            // The first 64 of 1024 taps, a sixteenth of the FIR, must hold over 99 % of the
            // energy.
            for (unsigned i = 0; i < N; ++i) {
                total += taps[i] * taps[i];
                if (i < 64)
                    early += taps[i] * taps[i];
            }
            EXPECT_GT(early / total, 0.99);
        }
    }
}

TEST(VLMFR2FIR, ExtremeValuesAreLimited) {
    const double fs = 48000;
    VLMFR2FIR<double> design(&fs, 256, true);
    // If -1000 dB and -300 dB give identical taps, the lower limit lies at -300 dB or above. Both
    // curves go through the same design object, so the second result must not depend on the first
    // call either.
    std::vector<double> curve(128, -1000.0), limited(128, -300.0), a(256), b(256);
    design.calcWithKnownFreqs(curve.data(), a.data());
    design.calcWithKnownFreqs(limited.data(), b.data());
    EXPECT_EQ(a, b);
    // The minimum phase design is the one to test here, because it works on the logarithm of the
    // magnitude. An infinity from log(0) would spread through the transforms into the taps.
    std::vector<double> zeros(128, 0.0), out(256);
    VLMFR2FIR<double> minimum(&fs, 256, false);
    minimum.calcFromMag(zeros.data(), out.data());  // a zero magnitude never reaches the logarithm
    for (double v : out)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(VLMFIRCoef, FlatAndSet) {
    VLMFIRCoef<float> coef(256);
    EXPECT_TRUE(coef.flat);
    EXPECT_EQ(coef.coefficients[0], 1.0f);
    // True asks for the linear phase form of flat: the single 1 moves from tap 0 to the centre,
    // 256 / 2 = 128, and tap 0 must be cleared.
    coef.setToFlat(true);
    EXPECT_EQ(coef.coefficients[128], 1.0f);
    EXPECT_EQ(coef.coefficients[0], 0.0f);
    std::vector<float> taps(256, 0.5f);
    coef.set(taps.data());
    // Loading taps has to drop the flat flag, or the holder would still claim to be an identity
    // filter.
    EXPECT_FALSE(coef.flat);
    EXPECT_EQ(coef.coefficients, taps);
    EXPECT_EQ(coef.significantLength, 256);
}
