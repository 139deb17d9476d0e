#include "framework/dsp/VLMFastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

// Quads are passed by value only into always-inlined functions here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// |a - b| in steps of the last bit at b.
double ulpsApart(double a, double b) {
    return std::fabs(a - b) / (std::nextafter(std::fabs(b), INFINITY) - std::fabs(b));
}

double relativeError(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

}  // namespace

TEST(VLMFastExp, WithinOneStepOfTheLibraryAndTheArrayFormAgrees) {
    std::mt19937_64 random(7);
    // Spans from the whole inline range down to arguments near 0, where the
    // compressors' smoothing factors sit; an odd count leaves a tail for the
    // array form's one-value path.
    for (const double span : {707.0, 50.0, 1.0, 0.01, 1e-7}) {
        std::uniform_real_distribution<double> draw(-span, span);
        std::vector<double> x(4001), array(4001);
        for (double& v : x)
            v = draw(random);
        VLMFastExp(x.data(), array.data(), static_cast<unsigned>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double one = VLMFastExp(x[i]);
            ASSERT_LE(ulpsApart(one, std::exp(x[i])), 1.0) << x[i];
            ASSERT_EQ(one, array[i]) << x[i];
        }
        EXPECT_EQ(array.back(), VLMFastExp(x.back()));
    }
}

TEST(VLMFastExp, EdgesAndValuesOutsideTheInlineRange) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(VLMFastExp(0.0), 1.0);
    EXPECT_EQ(VLMFastExp(-0.0), 1.0);
    EXPECT_LE(ulpsApart(VLMFastExp(1.0), std::exp(1.0)), 1.0);
    // Near the ends of the inline range, where 2^k has its largest and
    // smallest normal exponents.
    for (const double x : {707.9, 700 * std::log(2.0), -1000 * std::log(2.0), -707.9}) {
        EXPECT_LE(ulpsApart(VLMFastExp(x), std::exp(x)), 1.0) << x;
    }
    // Beyond the inline range (and its edges themselves) the library answers:
    // subnormals, zero, overflow, infinities and NaN.
    const double outside[] = {-708.0, 709.0, -745.0, -800.0, 710.0, 1e300, -inf, inf};
    std::vector<double> x(std::begin(outside), std::end(outside)), out(x.size());
    VLMFastExp(x.data(), out.data(), static_cast<unsigned>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(VLMFastExp(x[i]), std::exp(x[i])) << x[i];
        EXPECT_EQ(out[i], std::exp(x[i])) << x[i];
    }
    EXPECT_TRUE(std::isnan(VLMFastExp(nan)));
    const double mixed[] = {nan, 1.0, -800.0, -1.0, 2.0, inf};  // one lane outside leaves the other as alone
    double mixedOut[std::size(mixed)];
    VLMFastExp(mixed, mixedOut, static_cast<unsigned>(std::size(mixed)));
    EXPECT_TRUE(std::isnan(mixedOut[0]));
    for (std::size_t i = 1; i < std::size(mixed); ++i) {
        EXPECT_EQ(mixedOut[i], VLMFastExp(mixed[i])) << mixed[i];
    }
}

TEST(VLMFastExp, ShortChainFormWithinItsBoundOfTheLibraryAndTheLibraryOutsideItsRange) {
    auto both = [](double a, double b) {
        const VLMDoublePair out = VLMFastExpShortChain(VLMDoublePair{a, b});
        return std::pair{out[0], out[1]};
    };
    std::mt19937_64 random(5);
    // Every table entry's neighbourhood is met many times over at the
    // smaller spans; the largest reaches the range's ends.
    for (const double span : {707.9, 50.0, 1.0, 0.01, 1e-7}) {
        std::uniform_real_distribution<double> draw(-span, span);
        for (int i = 0; i < 20000; ++i) {
            const double a = draw(random), b = draw(random);
            const auto [ea, eb] = both(a, b);
            ASSERT_LE(relativeError(ea, std::exp(a)), 1e-12) << a;
            ASSERT_LE(relativeError(eb, std::exp(b)), 1e-12) << b;
        }
    }
    EXPECT_EQ(both(0.0, -0.0), std::pair(1.0, 1.0));
    // Where 2^m takes its largest and smallest normal exponents.
    for (const double x : {707.99, 700 * std::log(2.0), -1021.9 * std::log(2.0), -707.99}) {
        EXPECT_LE(relativeError(both(x, 0.5).first, std::exp(x)), 1e-12) << x;
    }
    // One lane outside the range leaves both to the library: subnormals,
    // zero, overflow, infinities and NaN.
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double x : {-708.0, 709.0, -745.0, -800.0, 710.0, -inf, inf}) {
        EXPECT_EQ(both(x, 1.0), std::pair(std::exp(x), std::exp(1.0))) << x;
        EXPECT_EQ(both(-3.0, x), std::pair(std::exp(-3.0), std::exp(x))) << x;
    }
    const auto [nanLane, other] = both(std::numeric_limits<double>::quiet_NaN(), 2.0);
    EXPECT_TRUE(std::isnan(nanLane));
    EXPECT_EQ(other, std::exp(2.0));
}

// Four lanes in the range give, lane by lane, the two-lane form's results to
// the bit; one lane outside it leaves all four to the library.
TEST(VLMFastExp, ShortChainFormOfFourLanesIsThePairsLaneByLane) {
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> draw(-707.9, 708.9);
    for (int i = 0; i < 20000; ++i) {
        const VLMDoubleQuad x = {draw(random), draw(random), draw(random), draw(random)};
        const VLMDoubleQuad quad = VLMFastExpShortChain(x);
        for (int lane = 0; lane < 4; ++lane) {
            ASSERT_EQ(quad[lane], VLMFastExpShortChain(VLMDoublePair{x[lane], 0.0})[0]) << x[lane];
        }
    }
    const VLMDoubleQuad mixed = VLMFastExpShortChain(VLMDoubleQuad{1.0, -3.0, 710.0, 0.5});
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(mixed[lane], std::exp(VLMDoubleQuad{1.0, -3.0, 710.0, 0.5}[lane])) << lane;
    }
}

#if defined(__x86_64__)
namespace {
// The instruction forms, in a function built for FMA as their callers are.
struct FusedForms {
    VLMDoublePair pair, pairExp;
    VLMDoubleQuad quad, quadExp;
};
__attribute__((target("avx2,fma"))) void fusedForms(const double* a, const double* b, const double* c,
                                                    FusedForms& out) {
    const VLMDoublePair pa = {a[0], a[1]}, pb = {b[0], b[1]}, pc = {c[0], c[1]};
    const VLMDoubleQuad qa = {a[0], a[1], a[2], a[3]}, qb = {b[0], b[1], b[2], b[3]},
                        qc = {c[0], c[1], c[2], c[3]};
    out.pair = VLMFusedLanes::apply(pa, pb, pc);
    out.pairExp = VLMFastExpShortChain<VLMFusedLanes>(pa);
    out.quad = VLMFusedLanes::apply(qa, qb, qc);
    out.quadExp = VLMFastExpShortChain<VLMFusedLanes>(qa);
}
}  // namespace

// The one instruction gives std::fma's results, also where a b + c rounded
// twice would differ, and so the exps built on it the portable ones'.
TEST(VLMFusedLanes, GiveThePortableFormsResultsToTheBit) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937_64 random(21);
    std::uniform_real_distribution<double> draw(-700.0, 700.0);
    int roundedTwiceDiffers = 0;
    for (int i = 0; i < 20000; ++i) {
        double a[4], b[4], c[4];
        for (int lane = 0; lane < 4; ++lane) {
            a[lane] = draw(random);
            b[lane] = 1.0 + draw(random) * 0x1p-30;
            c[lane] = -a[lane] * b[lane];  // near cancellation: the product's low bits count
        }
        FusedForms out;
        fusedForms(a, b, c, out);
        for (int lane = 0; lane < 4; ++lane) {
            const double fused = std::fma(a[lane], b[lane], c[lane]);
            roundedTwiceDiffers += fused != a[lane] * b[lane] + c[lane];
            ASSERT_EQ(out.quad[lane], fused) << a[lane] << " " << b[lane] << " " << c[lane];
            ASSERT_EQ(out.quadExp[lane], VLMFastExpShortChain(VLMDoubleQuad{a[0], a[1], a[2], a[3]})[lane]);
        }
        for (int lane = 0; lane < 2; ++lane) {
            ASSERT_EQ(out.pair[lane], std::fma(a[lane], b[lane], c[lane]));
            ASSERT_EQ(out.pairExp[lane], VLMFastExpShortChain(VLMDoublePair{a[0], a[1]})[lane]);
        }
    }
    EXPECT_GT(roundedTwiceDiffers, 1000);
}
#endif

TEST(VLMFastLog, WithinOneStepOfTheLibraryOverEveryScaleAndTheLibraryOutsideTheNormalRange) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> mantissa(0.5, 2.0);
    // Meter and detector levels from -300 dB up, the largest magnitudes, and
    // the neighbourhood of 1 and sqrt(2), where the reduction changes sides.
    for (const int exponent : {-1000, -60, -15, -1, 0, 1, 15, 1000}) {
        for (int i = 0; i < 20000; ++i) {
            const double x = std::ldexp(mantissa(random), exponent);
            const double expected = std::log(x);
            if (expected != 0) {
                ASSERT_LE(ulpsApart(VLMFastLog(x), expected), 1.0) << x;
            }
        }
    }
    for (const double x : {1.0, 2.0, 0.5, std::sqrt(2.0), std::nextafter(std::sqrt(2.0), 0.0), std::sqrt(0.5),
                           std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0)}) {
        EXPECT_LE(ulpsApart(VLMFastLog(x), std::log(x)), 1.0) << x;
    }
    EXPECT_EQ(VLMFastLog(1.0), 0.0);
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double x : {0.0, -0.0, 1e-310, std::numeric_limits<double>::max(), inf}) {
        EXPECT_EQ(VLMFastLog(x), std::log(x)) << x;
    }
    for (const double x : {-1.0, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(VLMFastLog(x))) << x;
    }
}

#if defined(__x86_64__)
namespace {
__attribute__((target("avx2"))) void fastLogFour(const double* x, double* out) {
    _mm256_storeu_pd(out, VLMFastLog(_mm256_loadu_pd(x)));
}
}  // namespace

TEST(VLMFastLog, FourSideBySideGiveTheOneValueFormsResultsToTheBit) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2";
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> mantissa(0.5, 2.0);
    std::vector<double> x;
    for (const int exponent : {-1022, -60, -8, 0, 1, 1000})
        for (int i = 0; i < 4000; ++i)
            x.push_back(std::ldexp(mantissa(random), exponent));
    // Lanes outside the normal range, among normal ones.
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double odd : {0.0, 1e-310, -1.0, inf, std::numeric_limits<double>::quiet_NaN()})
        x.insert(x.end(), {0.25, odd, 3.0, 1.0});
    for (std::size_t i = 0; i + 4 <= x.size(); i += 4) {
        double four[4];
        fastLogFour(&x[i], four);
        for (int lane = 0; lane < 4; ++lane) {
            const double one = VLMFastLog(x[i + lane]);
            if (std::isnan(one))
                EXPECT_TRUE(std::isnan(four[lane])) << x[i + lane];
            else
                ASSERT_EQ(four[lane], one) << x[i + lane];
        }
    }
}
#endif

// The array form (four at a time where the processor has AVX2, a tail of
// fewer) gives the one-value form's results, in place too.
TEST(VLMFastLog, ArrayFormGivesTheOneValueFormsResults) {
    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> exponent(-700.0, 700.0);
    std::vector<double> x(1003);
    for (double& v : x)
        v = std::exp(exponent(random));
    x[5] = 0.0;
    x[6] = -2.0;
    x[1001] = std::numeric_limits<double>::infinity();
    std::vector<double> out(x.size());
    VLMFastLog(x.data(), out.data(), static_cast<unsigned>(x.size()));
    std::vector<double> inPlace = x;
    VLMFastLog(inPlace.data(), inPlace.data(), static_cast<unsigned>(inPlace.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double one = VLMFastLog(x[i]);
        if (std::isnan(one)) {
            EXPECT_TRUE(std::isnan(out[i]) && std::isnan(inPlace[i])) << x[i];
        } else {
            ASSERT_EQ(out[i], one) << x[i];
            ASSERT_EQ(inPlace[i], one) << x[i];
        }
    }
}
