/*
 * Checks the Fourier set-ups in three ways: against a slow reference transform in long double, one
 * back end against the other, and one call against another that must return equal values. Seeded
 * random signals feed most of the transforms, and errors are measured relative to the largest
 * reference value, under a limit that depends on the sample type and grows with the size. Exact
 * equality is asked for where two calls should do the same arithmetic, such as split against
 * signal-order transforms. Two tests build and run set-ups on several threads and assert only
 * after joining them.
 */
#include "platform/vdsp/dft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace vlm::vdsp;

namespace {

using Spectrum = std::vector<std::complex<long double>>;

// Plain O(n^2) transform in long double: the ground truth.
Spectrum naiveDFT(const Spectrum& x, int sign) {
    // The sum is left unscaled, as the set-ups leave theirs, so callers compare the two directly;
    // they pass -1 for forward and +1 for inverse. The nested loops cost n * n sine and cosine
    // pairs, about a million at n = 1024, so larger sizes need another reference.
    const size_t n = x.size();
    Spectrum out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (size_t m = 0; m < n; ++m) {
            // The product is reduced modulo n before it becomes an angle: whole turns change
            // nothing, and a small angle loses less precision. With n = 8, k = 3 and m = 5 the
            // product 15 becomes 7, so the angle is 7/8 of a turn instead of 15/8.
            const long double angle =
                sign * 2.0L * std::numbers::pi_v<long double> * (long double)((k * m) % n) / n;
            sum += x[m] * std::complex<long double>(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

template <typename T>
std::vector<T> randomSignal(size_t n, unsigned seed) {
    // The generator starts afresh from the seed on each call, so equal arguments give equal
    // signals and a failure can be repeated. Values are drawn as double and then narrowed, so the
    // float signal is the double one rounded.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> v(n);
    for (auto& s : v)
        s = T(dist(rng));
    return v;
}

template <typename T>
double tolerance(unsigned n) {
    // Rounding error builds up over the log2(n) stages of a fast transform, so the limit grows
    // with them: at n = 1024 it is 2e-5 for float and 1e-13 for double. A size of 1 would give a
    // limit of 0, which no error can be below.
    return (std::is_same_v<T, float> ? 2e-6 : 1e-14) * std::log2(double(n));
}

// Largest error relative to the largest reference value.
template <typename A, typename B>
double relativeError(const A& got, const B& want) {
    // The length comes from `want`, so `got` must hold at least as many values. Dividing by the
    // peak and not by each value keeps bins that are nearly zero from turning harmless rounding
    // into a huge error; an all-zero reference falls back to the absolute error.
    long double peak = 0, err = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        peak = std::max(peak, (long double)std::abs(want[i]));
        err = std::max(err, (long double)std::abs((long double)got[i] - want[i]));
    }
    return double(err / (peak > 0 ? peak : 1));
}

// The own transform is in every build, so the list has at least one entry; the library joins it
// only where it was built in, and tests looping over this list need no skip of their own.
std::vector<FFTBackend> backends() {
    std::vector<FFTBackend> all{FFTBackend::own};
    if (fftBackendAvailable(FFTBackend::fftw))
        all.push_back(FFTBackend::fftw);
    return all;
}

template <typename T>
class DFTTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DFTTest, SampleTypes);

}  // namespace

// Both directions use the same comparison, since only the sign of the reference's angle differs.
// The sizes start at 2, the smallest the complex kind accepts.
TYPED_TEST(DFTTest, ComplexMatchesNaiveTransformInBothDirections) {
    using T = TypeParam;
    for (FFTBackend backend : backends()) {
        for (unsigned n : {2u, 8u, 256u, 1024u}) {
            for (DFTDirection dir : {DFTDirection::forward, DFTDirection::inverse}) {
                SCOPED_TRACE(testing::Message()
                             << "backend " << int(backend) << " n " << n << " dir " << int(dir));
                // Neighbouring seeds give the two parts different values. With equal parts, a
                // transform that mixed up real and imaginary input could go unnoticed.
                auto re = randomSignal<T>(n, n), im = randomSignal<T>(n, n + 1);
                Spectrum x(n);
                for (unsigned i = 0; i < n; ++i)
                    x[i] = {re[i], im[i]};
                const Spectrum want = naiveDFT(x, dir == DFTDirection::forward ? -1 : 1);

                ComplexDFT<T> dft(n, dir, backend);
                std::vector<T> outRe(n), outIm(n);
                dft.execute(re.data(), im.data(), outRe.data(), outIm.data());
                std::vector<std::complex<long double>> got(n);
                for (unsigned i = 0; i < n; ++i)
                    got[i] = {outRe[i], outIm[i]};
                double err = 0;
                for (unsigned i = 0; i < n; ++i)
                    err = std::max(err, double(std::abs(got[i] - want[i])));
                double peak = 0;
                for (auto& w : want)
                    peak = std::max(peak, double(std::abs(w)));
                // The error is the distance between complex values, over the largest bin, so a
                // wrong phase counts as much as a wrong magnitude.
                EXPECT_LT(err / peak, tolerance<T>(n));
            }
        }
    }
}

// Packed format: real[0] = 2 DC, imag[0] = 2 Nyquist, bins 1..n/2-1 doubled;
// the inverse returns n times the signal, split into even and odd samples.
TYPED_TEST(DFTTest, RealForwardIsTwiceThePackedDFTAndInverseIsNTimesTheSignal) {
    using T = TypeParam;
    for (FFTBackend backend : backends()) {
        // The size 4 is the smallest the real kind accepts; it leaves a single ordinary bin, k =
        // 1, next to the packed DC and Nyquist pair.
        for (unsigned n : {4u, 16u, 512u}) {
            SCOPED_TRACE(testing::Message() << "backend " << int(backend) << " n " << n);
            const unsigned h = n / 2;
            auto x = randomSignal<T>(n, 7 * n);
            Spectrum xs(n);
            for (unsigned i = 0; i < n; ++i)
                xs[i] = x[i];
            const Spectrum X = naiveDFT(xs, -1);

            std::vector<T> even(h), odd(h), pr(h), pi(h);
            // The real kind's split form: for n = 4, `even` takes x[0] and x[2], `odd` takes x[1]
            // and x[3].
            for (unsigned i = 0; i < h; ++i) {
                even[i] = x[2 * i];
                odd[i] = x[2 * i + 1];
            }
            RealDFT<T>(n, DFTDirection::forward, backend)
                .execute(even.data(), odd.data(), pr.data(), pi.data());

            std::vector<long double> wantRe(h), wantIm(h);
            wantRe[0] = 2 * X[0].real();
            // For a real signal both X[0] and X[n/2] have no imaginary part, so the slot that
            // would hold the zero imaginary part of DC can carry the Nyquist value without losing
            // anything.
            wantIm[0] = 2 * X[h].real();
            for (unsigned k = 1; k < h; ++k) {
                wantRe[k] = 2 * X[k].real();
                wantIm[k] = 2 * X[k].imag();
            }
            EXPECT_LT(relativeError(pr, wantRe), tolerance<T>(n));
            EXPECT_LT(relativeError(pi, wantIm), tolerance<T>(n));

            // Inverse of the true (halved) spectrum, in place.
            for (unsigned k = 0; k < h; ++k) {
                // Takes out the factor 2 of the forward transform. Without this the inverse would
                // return 2n times the signal and miss the expected values below by a factor of
                // two.
                pr[k] *= T(0.5);
                pi[k] *= T(0.5);
            }
            // The same arrays serve as input and output, which the set-ups allow: `pr` goes in as
            // the packed real part and comes out as the even samples, `pi` likewise becomes the
            // odd ones.
            RealDFT<T>(n, DFTDirection::inverse, backend).execute(pr.data(), pi.data(), pr.data(), pi.data());
            std::vector<long double> wantEven(h), wantOdd(h);
            for (unsigned i = 0; i < h; ++i) {
                wantEven[i] = (long double)n * x[2 * i];
                wantOdd[i] = (long double)n * x[2 * i + 1];
            }
            EXPECT_LT(relativeError(pr, wantEven), tolerance<T>(n));
            EXPECT_LT(relativeError(pi, wantOdd), tolerance<T>(n));
        }
    }
}

// The signal-order calls are the split calls without the caller's split or
// join: the same values to the bit, forward and inverse, on every back end.
TYPED_TEST(DFTTest, RealTransformsInSampleOrderEqualTheSplitOnesToTheBit) {
    using T = TypeParam;
    for (FFTBackend backend : backends()) {
        for (unsigned n : {4u, 64u, 1024u}) {
            SCOPED_TRACE(testing::Message() << "backend " << int(backend) << " n " << n);
            const unsigned h = n / 2;
            const auto x = randomSignal<T>(n, 11 * n);
            std::vector<T> even(h), odd(h), splitRe(h), splitIm(h), re(h), im(h);
            for (unsigned i = 0; i < h; ++i) {
                even[i] = x[2 * i];
                odd[i] = x[2 * i + 1];
            }
            // One set-up runs both calls in turn, so the second also has to be unaffected by
            // whatever the first left in the set-up's own arrays.
            RealDFT<T> forward(n, DFTDirection::forward, backend);
            forward.execute(even.data(), odd.data(), splitRe.data(), splitIm.data());
            forward.forwardSignal(x.data(), re.data(), im.data());
            EXPECT_EQ(re, splitRe);
            EXPECT_EQ(im, splitIm);

            RealDFT<T> inverse(n, DFTDirection::inverse, backend);
            std::vector<T> outEven(h), outOdd(h), signal(n);
            // The packed spectrum goes in without halving, so the output is 2n times the signal.
            // That does no harm here, as the two inverse calls are compared only with each other.
            inverse.execute(re.data(), im.data(), outEven.data(), outOdd.data());
            inverse.inverseSignal(re.data(), im.data(), signal.data());
            for (unsigned i = 0; i < h; ++i) {
                EXPECT_EQ(signal[2 * i], outEven[i]) << i;
                EXPECT_EQ(signal[2 * i + 1], outOdd[i]) << i;
            }
        }
    }
}

TYPED_TEST(DFTTest, ConstantSignalHasOnlyDC) {
    using T = TypeParam;
    for (FFTBackend backend : backends()) {
        // Eight ones split into four even and four odd samples. Their DFT is 8 at DC and 0
        // elsewhere, so the packed result is 16 in re[0] and zeros in the rest, including the
        // Nyquist value in im[0].
        std::vector<T> even(4, 1), odd(4, 1), re(4), im(4);
        RealDFT<T>(8, DFTDirection::forward, backend).execute(even.data(), odd.data(), re.data(), im.data());
        EXPECT_NEAR(re[0], 16, 1e-6);  // twice the DFT's 8
        for (unsigned k = 1; k < 4; ++k) {
            EXPECT_NEAR(re[k], 0, 1e-6);
            EXPECT_NEAR(im[k], 0, 1e-6);
        }
        EXPECT_NEAR(im[0], 0, 1e-6);
    }
}

// The Fourier library and the own transform agree at the largest sizes the
// framework uses, where the naive reference would be too slow.
TYPED_TEST(DFTTest, FftwAndOwnAgreeOnEveryKindAtLargeSizes) {
    using T = TypeParam;
    if (!fftBackendAvailable(FFTBackend::fftw))
        GTEST_SKIP() << "built with the own transform only";
    for (unsigned n : {4096u, 32768u}) {
        for (DFTDirection dir : {DFTDirection::forward, DFTDirection::inverse}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " dir " << int(dir));
            auto a = randomSignal<T>(n, 1), b = randomSignal<T>(n, 2);
            std::vector<T> r1(n), i1(n), r2(n), i2(n);
            ComplexDFT<T>(n, dir, FFTBackend::fftw).execute(a.data(), b.data(), r1.data(), i1.data());
            ComplexDFT<T>(n, dir, FFTBackend::own).execute(a.data(), b.data(), r2.data(), i2.data());
            // The own transform's result stands in as the reference, widened to long double so
            // that the subtraction adds no rounding of its own.
            EXPECT_LT(relativeError(r1, std::vector<long double>(r2.begin(), r2.end())), tolerance<T>(n));
            EXPECT_LT(relativeError(i1, std::vector<long double>(i2.begin(), i2.end())), tolerance<T>(n));

            const unsigned h = n / 2;
            // The real kind reads and writes only the first n/2 values of each array, so the
            // n-point vectors of the complex run are used again: as even and odd samples forward,
            // as packed spectrum inverse.
            RealDFT<T>(n, dir, FFTBackend::fftw).execute(a.data(), b.data(), r1.data(), i1.data());
            RealDFT<T>(n, dir, FFTBackend::own).execute(a.data(), b.data(), r2.data(), i2.data());
            // The upper halves still hold results of the complex transform. Left in, they would
            // enter both the peak and the error of the real comparison.
            r1.resize(h);
            i1.resize(h);
            r2.resize(h);
            i2.resize(h);
            EXPECT_LT(relativeError(r1, std::vector<long double>(r2.begin(), r2.end())), tolerance<T>(n));
            EXPECT_LT(relativeError(i1, std::vector<long double>(i2.begin(), i2.end())), tolerance<T>(n));
        }
    }
}

// On split arrays of the set-ups' layout both complex kinds give the bits of
// `execute`, in both directions and on both back ends, and write nothing
// between or after the two parts.
TYPED_TEST(DFTTest, ComplexOnSplitArraysGivesTheBitsOfExecute) {
    using T = TypeParam;
    for (FFTBackend backend : backends())
        for (unsigned n : {2u, 16u, 1024u})
            for (DFTDirection dir : {DFTDirection::forward, DFTDirection::inverse}) {
                SCOPED_TRACE(testing::Message()
                             << "backend " << int(backend) << " n " << n << " dir " << int(dir));
                // For float and n = 16 a cache line holds 16 values, so the stride is 16 rounded
                // up to 16 plus one more line, 32. Each part is then followed by a gap of 16
                // values, which the sentinel check below covers.
                const size_t stride = splitStride<T>(n);
                ASSERT_GE(stride, n);
                const auto re = randomSignal<T>(n, 3 * n), im = randomSignal<T>(n, 3 * n + 1);
                AlignedArray<T> in(2 * stride), out(2 * stride);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(in.data()) % kSplitAlignment, 0u);
                std::copy(re.begin(), re.end(), in.data());
                std::copy(im.begin(), im.end(), in.data() + stride);
                ComplexDFT<T> dft(n, dir, backend);
                std::vector<T> wantRe(n), wantIm(n);
                dft.execute(re.data(), im.data(), wantRe.data(), wantIm.data());
                SplitComplexDFT<T> splitOnly(n, dir, backend);
                for (const bool withCopies : {true, false}) {
                    // No correct output can equal this value: with inputs within -1 to 1 and n at
                    // most 1024, a bin's magnitude stays below about 1449. The value is also exact
                    // in float, so it compares equal when untouched.
                    const T sentinel = T(12345);
                    // Refilled before each of the two runs, so the second cannot pass on values
                    // the first one wrote.
                    std::fill(out.data(), out.data() + out.size(), sentinel);
                    if (withCopies)
                        dft.executeSplit(in.data(), out.data());
                    else
                        splitOnly.executeSplit(in.data(), out.data());
                    EXPECT_EQ(std::vector<T>(out.data(), out.data() + n), wantRe) << withCopies;
                    EXPECT_EQ(std::vector<T>(out.data() + stride, out.data() + stride + n), wantIm)
                        << withCopies;
                    for (size_t i = n; i < stride; ++i) {
                        EXPECT_EQ(out.data()[i], sentinel) << i;
                        EXPECT_EQ(out.data()[stride + i], sentinel) << i;
                    }
                    EXPECT_EQ(std::vector<T>(in.data(), in.data() + n), re);  // the input is kept
                }
            }
}

TEST(DFTSetup, RejectsSizesThatAreNotPowersOfTwo) {
    EXPECT_THROW(ComplexDFT<float>(1000, DFTDirection::forward), std::invalid_argument);
    // The size 2 is a power of two but below the real kind's minimum of 4, so it has to be refused
    // as well.
    EXPECT_THROW(RealDFT<double>(2, DFTDirection::forward), std::invalid_argument);
    EXPECT_EQ(nextPowerOfTwo(3000), 4096u);
    EXPECT_EQ(nextPowerOfTwo(4096), 4096u);
    EXPECT_EQ(log2OfPowerOfTwo(32768), 15u);
}

// Set-ups are made on several non-audio threads at once (each plug-in instance
// builds its own); planning is serialised inside, so every set-up works.
TEST(DFTSetup, SetUpsMadeOnSeveralThreadsAtOnceAllWork) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int round = 0; round < 20; ++round) {
                // The size moves through 64, 128, 256, 512 and 1024 as the rounds go by, each
                // thread starting one step further on: thread 3 in round 4 gets 64 << 2 = 256.
                // Set-ups of different and of equal sizes can thus be made at the same time.
                const unsigned n = 64u << ((t + round) % 5);
                RealDFT<float> fwd(n, DFTDirection::forward), inv(n, DFTDirection::inverse);
                auto even = randomSignal<float>(n / 2, round), odd = randomSignal<float>(n / 2, round + 1);
                std::vector<float> re(n / 2), im(n / 2);
                fwd.execute(even.data(), odd.data(), re.data(), im.data());
                for (unsigned k = 0; k < n / 2; ++k) {
                    re[k] *= 0.5f;
                    im[k] *= 0.5f;
                }
                inv.execute(re.data(), im.data(), re.data(), im.data());
                // Forward with halving and then inverse gives n times the signal, so dividing by n
                // must return the samples that went in.
                for (unsigned i = 0; i < n / 2; ++i)
                    if (std::abs(re[i] / float(n) - even[i]) > 1e-5f ||
                        std::abs(im[i] / float(n) - odd[i]) > 1e-5f)
                        ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Set-ups of one size share the library's plan, each on its own arrays: many
// of them running at once on several threads give, to the bit, what one
// set-up gives alone, in both directions and for both kinds.
TYPED_TEST(DFTTest, SetUpsOfOneSizeRunAtOnceGiveTheBitsOfOneAlone) {
    using T = TypeParam;
    constexpr unsigned n = 512, h = n / 2;
    const auto a = randomSignal<T>(n, 21), b = randomSignal<T>(n, 22);
    struct Result {
        std::vector<T> complexRe, complexIm, realRe, realIm;
        bool operator==(const Result&) const = default;
    };
    // Builds both set-ups anew on each call, on the default back end, so the threads below
    // exercise making, running and destroying them together. The real kind uses only the first h
    // values of `a` and `b`.
    auto run = [&](DFTDirection dir) {
        Result r{std::vector<T>(n), std::vector<T>(n), std::vector<T>(h), std::vector<T>(h)};
        ComplexDFT<T>(n, dir).execute(a.data(), b.data(), r.complexRe.data(), r.complexIm.data());
        RealDFT<T>(n, dir).execute(a.data(), b.data(), r.realRe.data(), r.realIm.data());
        return r;
    };
    for (DFTDirection dir : {DFTDirection::forward, DFTDirection::inverse}) {
        // Computed before any thread starts, so the reference comes from set-ups that ran with
        // nothing beside them.
        const Result alone = run(dir);
        std::atomic<int> differing{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int round = 0; round < 25; ++round)
                    if (!(run(dir) == alone))
                        ++differing;
            });
        // The threads hold `dir`, `alone` and `differing` by reference, and those live only for
        // this pass of the loop; the joins must come before it ends and before the count is read.
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(differing.load(), 0) << int(dir);
    }
}
