/*
 * Runs the vector routines on float and double arrays and compares them with scalar formulas or
 * hand-worked values. Many comparisons ask for exact equality, so a reference has to round at the
 * same steps as the routine; where this matters, intermediate results go through volatile
 * variables. Lengths are chosen to reach both the vector loops and the elements left over after
 * them. Other cases cover in-place use, empty input, NaN and positions outside a table.
 */
#include "platform/vdsp/complex_vector.h"
#include "platform/vdsp/vdsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vdsp = vlm::vdsp;

template <class T>
class VdspTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(VdspTest, SampleTypes);

// Lengths that are not multiples of any vector width, so the tails of the
// vectorised loops are exercised too.
constexpr std::size_t kOddLength = 37;

TYPED_TEST(VdspTest, ElementwiseOperationsWorkInPlace) {
    using T = TypeParam;
    // The inputs are small whole numbers and the constants simple binary fractions, so each result
    // below is exact in float as well as double and can be compared with equality. `a` runs from
    // -10 to 26 and `b` cycles through 1 to 5.
    std::vector<T> a(kOddLength), b(kOddLength), c(kOddLength);
    for (std::size_t i = 0; i < kOddLength; ++i) {
        a[i] = static_cast<T>(i) - 10;
        b[i] = static_cast<T>(i % 5) + 1;
        c[i] = static_cast<T>(0.5);
    }
    // Pairs a routine with the scalar formula it must follow. The lambdas capture nothing, so they
    // convert to plain function pointers; `x` is both an input and the output of each `run`.
    struct Case {
        const char* name;
        void (*run)(std::vector<T>& x, const std::vector<T>& b, const std::vector<T>& c);
        T (*expect)(T x, T b, T c);
    };
    const Case cases[] = {
        {"scale", [](auto& x, auto&, auto&) { vdsp::scale<T>(x.data(), T(3), x.data(), x.size()); },
         [](T x, T, T) { return x * T(3); }},
        {"scalarAdd", [](auto& x, auto&, auto&) { vdsp::scalarAdd<T>(x.data(), T(2), x.data(), x.size()); },
         [](T x, T, T) { return x + T(2); }},
        {"add", [](auto& x, auto& b, auto&) { vdsp::add<T>(x.data(), b.data(), x.data(), x.size()); },
         [](T x, T b, T) { return x + b; }},
        {"subtract",
         [](auto& x, auto& b, auto&) { vdsp::subtract<T>(x.data(), b.data(), x.data(), x.size()); },
         [](T x, T b, T) { return x - b; }},
        {"multiply",
         [](auto& x, auto& b, auto&) { vdsp::multiply<T>(x.data(), b.data(), x.data(), x.size()); },
         [](T x, T b, T) { return x * b; }},
        {"multiplyAdd",
         [](auto& x, auto& b, auto& c) {
             vdsp::multiplyAdd<T>(x.data(), b.data(), c.data(), x.data(), x.size());
         },
         [](T x, T b, T c) { return x * b + c; }},
        {"scaleAdd",
         [](auto& x, auto& b, auto&) { vdsp::scaleAdd<T>(x.data(), T(0.25), b.data(), x.data(), x.size()); },
         [](T x, T b, T) { return x * T(0.25) + b; }},
        {"negate", [](auto& x, auto&, auto&) { vdsp::negate<T>(x.data(), x.data(), x.size()); },
         [](T x, T, T) { return -x; }},
        {"absolute", [](auto& x, auto&, auto&) { vdsp::absolute<T>(x.data(), x.data(), x.size()); },
         [](T x, T, T) { return std::fabs(x); }},
        {"clip", [](auto& x, auto&, auto&) { vdsp::clip<T>(x.data(), T(-3), T(4), x.data(), x.size()); },
         [](T x, T, T) { return x < T(-3) ? T(-3) : (x > T(4) ? T(4) : x); }},
    };
    for (const Case& tc : cases) {
        // Each case starts from a fresh copy, because `run` overwrites it; the expected value is
        // worked out from the untouched `a`.
        std::vector<T> x = a;
        tc.run(x, b, c);
        for (std::size_t i = 0; i < kOddLength; ++i)
            ASSERT_EQ(x[i], tc.expect(a[i], b[i], c[i])) << tc.name << " at " << i;
    }
}

TYPED_TEST(VdspTest, CopyFillClearAndRamp) {
    using T = TypeParam;
    // One element more than the routines are told about, holding 9, shows whether `copy` writes
    // too far.
    std::vector<T> src(kOddLength), dst(kOddLength + 1, T(9));
    // The ramp goes from 1 to 1 + 36 * 0.5 = 19 in steps of a half. These values are exact in both
    // types, so multiplying the index or adding step by step gives the same numbers.
    vdsp::ramp<T>(T(1), T(0.5), src.data(), kOddLength);
    for (std::size_t i = 0; i < kOddLength; ++i)
        EXPECT_EQ(src[i], T(1) + static_cast<T>(i) * T(0.5));

    vdsp::copy<T>(src.data(), dst.data(), kOddLength);
    EXPECT_EQ(std::vector<T>(dst.begin(), dst.end() - 1), src);
    EXPECT_EQ(dst.back(), T(9)) << "copy wrote past n";

    // The fill covers elements 0 to 2 and the clear 3 and 4. The checks look at the last element
    // of each range and at element 5, which must still hold the copied 3.5.
    vdsp::fill<T>(T(-2), dst.data(), 3);
    vdsp::clear<T>(dst.data() + 3, 2);
    EXPECT_EQ(dst[2], T(-2));
    EXPECT_EQ(dst[4], T(0));
    EXPECT_EQ(dst[5], src[5]);
}

TYPED_TEST(VdspTest, Reductions) {
    using T = TypeParam;
    const std::vector<T> a = {3, -4, 1, 2};
    const std::vector<T> b = {1, 2, 3, 4};
    // Worked by hand: the sum is 3 - 4 + 1 + 2 = 2, the squares 9 + 16 + 1 + 4 = 30, and their
    // mean 7.5 under the root gives the RMS. The largest magnitude, 4, comes from the negative
    // entry.
    EXPECT_EQ(vdsp::sum(a.data(), a.size()), T(2));
    EXPECT_EQ(vdsp::dot(a.data(), b.data(), a.size()), T(3 - 8 + 3 + 8));
    EXPECT_EQ(vdsp::sumOfSquares(a.data(), a.size()), T(30));
    EXPECT_NEAR(vdsp::rms(a.data(), a.size()), std::sqrt(T(7.5)), 1e-6);
    EXPECT_EQ(vdsp::maxMagnitude(a.data(), a.size()), T(4));
    // With a count of zero the pointer may be null and the result is 0, so the RMS must not divide
    // by the count here.
    EXPECT_EQ(vdsp::rms<T>(nullptr, 0), T(0));
    EXPECT_EQ(vdsp::maxMagnitude<T>(nullptr, 0), T(0));
}

// The largest magnitude wherever it sits (every lane of the running maxima,
// the tail past them) and at every length around the lanes' multiples; a NaN
// is passed over.
TYPED_TEST(VdspTest, MaxMagnitudeFindsTheLargestAnywhereAndPassesOverNaN) {
    using T = TypeParam;
    for (std::size_t n : {1u, 7u, 15u, 16u, 17u, 33u, 40u}) {
        for (std::size_t at = 0; at < n; ++at) {
            std::vector<T> a(n);
            for (std::size_t i = 0; i < n; ++i)
                a[i] = T(i % 2 ? -0.25 : 0.5) * T(i % 3);
            // The other values have magnitudes of at most 1, so the 7 is the only possible answer.
            // Its sign alternates with the position, so a maximum taken without the absolute value
            // would fail at odd positions.
            a[at] = at % 2 ? T(-7) : T(7);
            // The NaN sits directly after the peak, or at index 0 when the peak is last: for n = 7
            // and at = 6 it lands on element 0. With n = 1 it would overwrite the peak itself, so
            // it is left out.
            if (n > 1)
                a[(at + 1) % n] = std::numeric_limits<T>::quiet_NaN();
            ASSERT_EQ(vdsp::maxMagnitude(a.data(), n), T(7)) << n << " " << at;
        }
    }
    // With nothing but NaN to look at, the result is the starting value 0, the same as for an
    // empty array.
    const std::vector<T> onlyNaN(20, std::numeric_limits<T>::quiet_NaN());
    EXPECT_EQ(vdsp::maxMagnitude(onlyNaN.data(), onlyNaN.size()), T(0));
}

// Against the plain definition, with runs shorter than, equal to and longer
// than the window, ties, a lone peak and negative values.
TYPED_TEST(VdspTest, SlidingMaximumIsTheLargestOfEachWindow) {
    using T = TypeParam;
    const struct {
        std::size_t window, n;
    } cases[] = {{1, 7}, {0, 5}, {4, 1}, {4, 3}, {4, 4}, {4, 9}, {5, 12}, {16, 37}, {37, 16}, {64, 64}};
    for (const auto& tc : cases) {
        // A window of 0 counts as 1, so the routine must then copy its input. The raw `tc.window`
        // is what goes into the call; `w` serves only the reference and the array size.
        const std::size_t w = std::max<std::size_t>(tc.window, 1);
        // Each of the n outputs looks at w inputs from its own position on, so the last one
        // reaches index n + w - 2. For a window of 4 and n = 9 that takes 12 inputs, and out[8]
        // covers a[8] to a[11].
        std::vector<T> a(tc.n + w - 1);
        // The values run from -15 to 7 in a scattered order, beginning -15, -8, -1, 6, -10, and
        // repeat after 23 entries, so only the longer windows can hold equal values.
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = static_cast<T>(int((i * 7919) % 23) - 15);  // ties and negatives
        // One peak far above the rest must show in each window that contains it and vanish from
        // the output as soon as the window has moved past it.
        a[a.size() / 2] = 100;
        std::vector<T> out(tc.n, T(-999));
        vdsp::slidingMaximum(a.data(), tc.window, out.data(), tc.n);
        for (std::size_t i = 0; i < tc.n; ++i)
            EXPECT_EQ(out[i], *std::max_element(a.begin() + i, a.begin() + i + w))
                << "window " << tc.window << " n " << tc.n << " at " << i;
    }
}

TYPED_TEST(VdspTest, LookupInterpolatesAndNeverLeavesTheTable) {
    using T = TypeParam;
    // Positions count in table entries: 2.25 lies a quarter of the way from 20 to 40 and gives 25.
    // Below 0 the first entry is returned, past 3 the last one, and NaN counts as the start of the
    // table.
    const std::vector<T> table = {0, 10, 20, 40};
    const T nan = std::numeric_limits<T>::quiet_NaN();
    struct Case {
        T position;
        T expected;
    };
    const Case cases[] = {
        {0, 0},    {0.5, 5},  {1, 10}, {2.25, 25}, {2.75, 35}, {3, 40},
        {3.5, 40}, {1e9, 40}, {-1, 0}, {-1e9, 0},  {nan, 0},
    };
    for (const Case& tc : cases) {
        // No expected value is negative, so an output that was not written shows up.
        T out = -1;
        vdsp::lookupLinear(table.data(), table.size(), &tc.position, &out, 1);
        EXPECT_EQ(out, tc.expected) << "position " << tc.position;
    }
    // All at once, and shifted by one, two and three places: positions met
    // four at a time (where the processor has a vector version) and one by one.
    for (std::size_t shift = 0; shift < 4; ++shift) {
        // The first `shift` positions are fillers whose outputs are not checked. They move each
        // case to another place within a group of four, so that over the four shifts it is met in
        // different lanes or in the rest.
        std::vector<T> positions(shift, T(1)), out(std::size(cases) + shift, -1);
        for (const Case& tc : cases)
            positions.push_back(tc.position);
        vdsp::lookupLinear(table.data(), table.size(), positions.data(), out.data(), positions.size());
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(out[i + shift], cases[i].expected)
                << "position " << cases[i].position << " shift " << shift;
    }
    // A one-entry table is read at its entry whatever the position.
    const T only = 7;
    // With a single entry there is no right-hand neighbour to interpolate towards, so reading
    // entry k + 1 would leave the table even for position 0.
    std::vector<T> anywhere = {0, 0.5, 3, -2, nan}, got(anywhere.size(), -1);
    vdsp::lookupLinear(&only, 1, anywhere.data(), got.data(), anywhere.size());
    for (T v : got)
        EXPECT_EQ(v, only);
    // The pointer is valid but the length given is 0, so the result must be 0 without any entry
    // being read; position 1 would otherwise return 10.
    T position = 1, out = -1;
    vdsp::lookupLinear<T>(table.data(), 0, &position, &out, 1);
    EXPECT_EQ(out, T(0)) << "empty table";
}

TYPED_TEST(VdspTest, ScaledLookupReadsWhereScaleAndAddWouldPointIt) {
    using T = TypeParam;
    // The uneven steps between entries, from 20 down to 2, make a read from the wrong interval
    // give a visibly different value.
    const std::vector<T> table = {0, 10, 20, 40, 45, 47};
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const T s = T(1.7), offset = T(2.3);
    // Inside, between entries, on the ends, beyond them and NaN, enough of
    // them for four-at-a-time reads and a tail.
    const std::vector<T> a = {-3, -1.35, -1, 0, 0.1, 0.77, 1, 1.5, 1.6470588, 2, 1e9, -1e9, nan};
    std::vector<T> positions(a.size()), expected(a.size()), got(a.size(), -1);
    // The reference takes three separate passes, so the product is rounded before the offset is
    // added. The scaled lookup must round in the same two steps: one fused operation could give a
    // slightly different position and fail the equality below. For input 0.1 the position is about
    // 2.47, between the entries 20 and 40.
    vdsp::scale(a.data(), s, positions.data(), a.size());
    vdsp::scalarAdd(positions.data(), offset, positions.data(), a.size());
    vdsp::lookupLinear(table.data(), table.size(), positions.data(), expected.data(), a.size());
    vdsp::lookupLinearScaled(table.data(), table.size(), a.data(), s, offset, got.data(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << "input " << a[i];
    T out = -1;
    vdsp::lookupLinearScaled<T>(table.data(), 0, a.data(), s, offset, &out, 1);
    EXPECT_EQ(out, T(0)) << "empty table";
}

TEST(VdspConvert, WidensExactlyAndNarrowsToNearest) {
    // Floats all have an exact double, so widening must lose nothing. The last literal is 2^24 +
    // 1, which float cannot hold; it is already rounded to 16777216 before the conversion sees it.
    const std::vector<float> f = {0.1f, -3.5f, 1e-30f, 16777217.0f};
    std::vector<double> d(f.size());
    vdsp::convert(f.data(), d.data(), f.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        EXPECT_EQ(d[i], static_cast<double>(f[i]));

    // Narrowing rounds to the nearest float: 1 + 1e-12 becomes 1, since floats just above 1 are
    // about 1.2e-7 apart, and 1e300 is beyond the float range and becomes infinity.
    const std::vector<double> wide = {0.1, 1.0 + 1e-12, -2.0000001, 1e300};
    std::vector<float> narrow(wide.size());
    vdsp::convert(wide.data(), narrow.data(), wide.size());
    EXPECT_EQ(narrow[0], 0.1f);
    EXPECT_EQ(narrow[1], 1.0f);
    EXPECT_EQ(narrow[2], -2.0000001f);
    EXPECT_TRUE(std::isinf(narrow[3]));
}

// The complex multiply-add gives, at every length (vector bodies and tails)
// and into its accumulator or a separate output, what the formula in its
// header gives element by element, to the bit: no fused multiply-add.
TYPED_TEST(VdspTest, ComplexMultiplyAddFollowsItsFormulaToTheBit) {
    using T = TypeParam;
    // Zero checks that nothing is touched, the lengths around 8 and 33 the change from vector loop
    // to rest, and 1025 a long run with one element over.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(9),
                          std::size_t(33), std::size_t(1025)}) {
        std::vector<T> aRe(n), aIm(n), bRe(n), bIm(n), cRe(n), cIm(n);
        for (std::size_t i = 0; i < n; ++i) {
            aRe[i] = static_cast<T>(std::sin(0.37 * double(i)) * 1.1);
            aIm[i] = static_cast<T>(std::cos(0.91 * double(i)) / 3);
            bRe[i] = static_cast<T>(std::sin(1.3 * double(i) + 0.2) / 7);
            bIm[i] = static_cast<T>(std::cos(0.11 * double(i)) * 0.9);
            cRe[i] = static_cast<T>(std::sin(2.9 * double(i)) / 5);
            cIm[i] = static_cast<T>(std::cos(1.7 * double(i)) * 0.3);
        }
        std::vector<T> wantRe(n), wantIm(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Storing each product and then their difference in a volatile variable forces a
            // rounding at each step and keeps the compiler from joining them into a fused
            // multiply-add, which would change the last bits of the reference.
            const volatile T rr = aRe[i] * bRe[i], ii = aIm[i] * bIm[i];
            const volatile T ri = aRe[i] * bIm[i], ir = aIm[i] * bRe[i];
            const volatile T re = rr - ii, im = ri + ir;
            wantRe[i] = cRe[i] + re;
            wantIm[i] = cIm[i] + im;
        }
        std::vector<T> outRe(n), outIm(n);
        vdsp::complexMultiplyAdd(aRe.data(), aIm.data(), bRe.data(), bIm.data(), cRe.data(), cIm.data(),
                                 outRe.data(), outIm.data(), n);
        EXPECT_EQ(outRe, wantRe) << n;
        EXPECT_EQ(outIm, wantIm) << n;
        // The in-place run has to come last, because it overwrites `cRe` and `cIm`, which the call
        // before it still reads as the accumulator.
        vdsp::complexMultiplyAdd(aRe.data(), aIm.data(), bRe.data(), bIm.data(), cRe.data(), cIm.data(),
                                 cRe.data(), cIm.data(), n);
        EXPECT_EQ(cRe, wantRe) << n << " in place";
        EXPECT_EQ(cIm, wantIm) << n << " in place";
    }
}

// Accumulating many products gives, at every length and product count, what
// as many in-place multiply-adds give, to the bit; from zero as from an
// accumulator of zeros.
TYPED_TEST(VdspTest, ComplexMultiplyAccumulateMatchesRepeatedMultiplyAdds) {
    using T = TypeParam;
    for (std::size_t n :
         {std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(17), std::size_t(33), std::size_t(256)})
        for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(30)})
            for (bool fromZero : {false, true}) {
                // Product j takes four neighbouring arrays, v[4j] to v[4j + 3], as the real and
                // imaginary parts of its two factors; 30 products need 120 arrays. `v` is not
                // resized afterwards, so the pointers collected below stay valid.
                std::vector<std::vector<T>> v(4 * count, std::vector<T>(n));
                for (std::size_t k = 0; k < v.size(); ++k)
                    for (std::size_t i = 0; i < n; ++i)
                        v[k][i] = static_cast<T>(std::sin((0.37 + 0.41 * double(k)) * double(i) + double(k)) *
                                                 (1 + double(k % 5)) / 3);
                std::vector<const T*> aRe, aIm, bRe, bIm;
                for (std::size_t j = 0; j < count; ++j) {
                    aRe.push_back(v[4 * j].data());
                    aIm.push_back(v[4 * j + 1].data());
                    bRe.push_back(v[4 * j + 2].data());
                    bIm.push_back(v[4 * j + 3].data());
                }
                std::vector<T> wantRe(n), wantIm(n);
                // From zero, the loop does not run and the reference keeps the zeros it was
                // created with.
                for (std::size_t i = 0; i < n && !fromZero; ++i) {
                    wantRe[i] = static_cast<T>(std::cos(0.7 * double(i)));
                    wantIm[i] = static_cast<T>(std::sin(0.3 * double(i)) / 2);
                }
                std::vector<T> accRe = wantRe, accIm = wantIm;
                // If the routine read the old contents in this mode, 99 and -99 would shift the
                // result. With a count of 0 it must still write zeros over them, while without
                // `fromZero` a count of 0 leaves the accumulator as it was.
                if (fromZero) {
                    accRe.assign(n, static_cast<T>(99));  // not read
                    accIm.assign(n, static_cast<T>(-99));
                }
                // The products are added one after another in order of j. Floating-point addition
                // depends on the order, so the routine may not regroup them, even if it handles
                // several products per pass.
                for (std::size_t j = 0; j < count; ++j)
                    vdsp::complexMultiplyAdd(aRe[j], aIm[j], bRe[j], bIm[j], wantRe.data(), wantIm.data(),
                                             wantRe.data(), wantIm.data(), n);
                vdsp::complexMultiplyAccumulate(aRe.data(), aIm.data(), bRe.data(), bIm.data(), count,
                                                accRe.data(), accIm.data(), n, fromZero);
                EXPECT_EQ(accRe, wantRe) << n << " x " << count << (fromZero ? " from zero" : "");
                EXPECT_EQ(accIm, wantIm) << n << " x " << count << (fromZero ? " from zero" : "");
            }
}

// The sum of two complex products gives, at every length, each product as the
// multiply-add forms it and then a * b + c * d in that order, to the bit.
TYPED_TEST(VdspTest, ComplexMultiplySumFollowsItsFormulaToTheBit) {
    using T = TypeParam;
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(9),
                          std::size_t(33), std::size_t(1025)}) {
        std::vector<T> v[8];
        for (int k = 0; k < 8; ++k) {
            v[k].resize(n);
            for (std::size_t i = 0; i < n; ++i)
                v[k][i] = static_cast<T>(std::sin((0.37 + 0.41 * k) * double(i) + k) * (1 + k) / 3);
        }
        // Names the eight arrays in order as the parts of a, b, c and d, without copying them.
        // Each has its own frequency, phase and size, so swapped arguments change the result.
        const auto& [aRe, aIm, bRe, bIm, cRe, cIm, dRe, dIm] = v;
        std::vector<T> wantRe(n), wantIm(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Both complex products are stored before they are added, so the final sum works on
            // values already rounded to T, which is what the routine must do too.
            const volatile T abRe = aRe[i] * bRe[i] - aIm[i] * bIm[i],
                             abIm = aRe[i] * bIm[i] + aIm[i] * bRe[i];
            const volatile T cdRe = cRe[i] * dRe[i] - cIm[i] * dIm[i],
                             cdIm = cRe[i] * dIm[i] + cIm[i] * dRe[i];
            wantRe[i] = abRe + cdRe;
            wantIm[i] = abIm + cdIm;
        }
        std::vector<T> outRe(n), outIm(n);
        vdsp::complexMultiplySum(aRe.data(), aIm.data(), bRe.data(), bIm.data(), cRe.data(), cIm.data(),
                                 dRe.data(), dIm.data(), outRe.data(), outIm.data(), n);
        EXPECT_EQ(outRe, wantRe) << n;
        EXPECT_EQ(outIm, wantIm) << n;
    }
}

// The direct-form FIR gives, for every output count (whole register groups,
// single registers and the scalar rest) and filter length, what a plain loop
// over the taps gives: each output summed in tap order, to the bit.
TYPED_TEST(VdspTest, ConvolveSumsEveryOutputInTapOrderToTheBit) {
    using T = TypeParam;
    for (std::size_t taps : {std::size_t(1), std::size_t(3), std::size_t(64), std::size_t(257)})
        for (std::size_t n :
             {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(15),
              std::size_t(16), std::size_t(31), std::size_t(32), std::size_t(33), std::size_t(70)}) {
            // The filter looks back taps - 1 samples from its first output, so the buffer holds
            // that many before the n current ones. With 3 taps and n = 7 that makes 9 samples.
            std::vector<T> h(taps), history(taps - 1 + n);
            for (std::size_t m = 0; m < taps; ++m)
                h[m] = static_cast<T>(std::cos(0.7 * double(m) + 0.2) / double(m + 1));
            for (std::size_t i = 0; i < history.size(); ++i)
                history[i] = static_cast<T>(std::sin(0.31 * double(i)) + 1e-3 * double(i % 7));
            // Points at the newest sample of the first output. `convolve` therefore reads at
            // negative offsets, down to x[-(taps - 1)], which is history[0]; a caller has to
            // provide those samples.
            const T* x = history.data() + taps - 1;
            std::vector<T> want(n);
            for (std::size_t i = 0; i < n; ++i) {
                // The running sum and each product are volatile, so they are rounded one by one
                // and added strictly from tap 0 upwards. Another order or a fused operation would
                // be correct to within rounding but not to the bit.
                volatile T sum = 0;
                for (std::size_t m = 0; m < taps; ++m) {
                    // The indices are made signed first, as i - m is below zero when the tap
                    // reaches into the history; the unsigned difference would wrap to a huge
                    // value.
                    const volatile T product = x[std::ptrdiff_t(i) - std::ptrdiff_t(m)] * h[m];
                    sum = product + sum;
                }
                want[i] = sum;
            }
            std::vector<T> out(n);
            vdsp::convolve(x, h.data(), taps, out.data(), n);
            EXPECT_EQ(out, want) << taps << " taps, " << n << " outputs";
        }
}

// Sum and difference in place: each pair through (a + b) * s and (a - b) * s,
// to the bit, at every length (the vector loop and its rest).
TYPED_TEST(VdspTest, SumAndDifferenceFollowsItsFormulaToTheBit) {
    using T = TypeParam;
    for (const T s : {T(0.5), T(1)})
        for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(7), kOddLength}) {
            std::vector<T> a(n), b(n), wantA(n), wantB(n);
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = static_cast<T>(std::sin(0.7 * double(i) + 0.3));
                b[i] = static_cast<T>(std::cos(1.3 * double(i)) / 3);
                // Both results are formed from the original pair. The routine writes over `a` and
                // `b`, so it must likewise read both before storing either: at i = 0 with s = 0.5,
                // about 0.296 and 0.333 become 0.314 and -0.019.
                const volatile T sum = a[i] + b[i], difference = a[i] - b[i];
                wantA[i] = sum * s;
                wantB[i] = difference * s;
            }
            vdsp::sumAndDifference(a.data(), b.data(), s, n);
            EXPECT_EQ(a, wantA) << n;
            EXPECT_EQ(b, wantB) << n;
        }
}
