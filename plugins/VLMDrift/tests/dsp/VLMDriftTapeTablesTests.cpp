// The tape tables keep only a few measured rows; these tests hold the
// generated tables to those rows, to their extremes and to their shape.
#include "plugins/VLMDrift/src/VLMDriftTapeTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

using T = VLMDriftTapeTables;

// The rows run parallel to kRowEntries: rows[i] is the expected dB value at entry kRowEntries[i],
// so reordering one list means reordering the other. maxEntry and maxDb give the index and height
// of the table's peak.
struct ResponseCase {
    std::string name;
    const double* table;
    std::array<double, 8> rows;  // at the entries kRowEntries
    int maxEntry;
    double maxDb;
};

// Entries 0 and 8191 are the two ends that the check of the minimum reads again, and 1707 is where
// the check of the falling side starts.
constexpr std::array<int, 8> kRowEntries{0, 5, 9, 171, 1707, 3413, 4096, 8191};

class ResponseTable : public testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseTable, PassesThroughTheMeasuredRows) {
    const auto& c = GetParam();
    // The rows are written with three decimals, so a tolerance of 5e-4 accepts just the rounding
    // of the last digit.
    for (size_t i = 0; i < kRowEntries.size(); ++i)
        EXPECT_NEAR(c.table[kRowEntries[i]], c.rows[i], 5e-4) << "entry " << kRowEntries[i];
}

TEST_P(ResponseTable, HasItsMaximumAtTheMeasuredPeakAndNoOvershoot) {
    const auto& c = GetParam();
    const double* end = c.table + T::kResponseEntries;
    // This has to pass before the searches below mean anything: a NaN compares false with every
    // number and could hide the true extremes.
    ASSERT_TRUE(std::all_of(c.table, end, [](double v) { return std::isfinite(v); }));
    const double* peak = std::max_element(c.table, end);
    // max_element returns the first of equal maxima, so a flat top would count from its lowest
    // entry.
    EXPECT_EQ(peak - c.table, c.maxEntry);
    EXPECT_NEAR(*peak, c.maxDb, 5e-4);
    // The lowest value is one of the measured rows (the DC end or the top end),
    // so nothing between the rows dips below what was measured.
    const double lowest = *std::min_element(c.table, end);
    // Either end may be the lower one: ips15 bottoms out at entry 0 (-74.636 against -59.454), and
    // so do the other two formats.
    EXPECT_NEAR(lowest, std::min(c.table[0], c.table[8191]), 1e-12);
}

TEST_P(ResponseTable, RisesToThePeakAndFallsFromTheMidrangeOn) {
    const auto& c = GetParam();
    // Equal neighbours pass, so a flat step is allowed but a dip on the way up is not. For ips15
    // this compares the pairs 0-1 up to 6-7.
    for (int k = 0; k < c.maxEntry; ++k)
        EXPECT_LE(c.table[k], c.table[k + 1]) << k;
    // The stretch between the peak and entry 1707 is left free in shape. The loop stops one entry
    // early because it reads k + 1.
    for (int k = 1707; k < T::kResponseEntries - 1; ++k)
        ASSERT_GE(c.table[k], c.table[k + 1]) << k;
}

// The case names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Formats, ResponseTable,
    testing::Values(ResponseCase{"ips15",
                                 T::rv_15ips_fr,
                                 {-74.636, 0.661, 1.454, -0.100, -1.940, -5.259, -9.331, -59.454},
                                 7,
                                 1.573},
                    ResponseCase{"ips75",
                                 T::rv_75ips_fr,
                                 {-63.070, 0.037, 1.762, 1.368, -2.457, -11.737, -21.897, -60.523},
                                 23,
                                 2.335},
                    ResponseCase{"cassette",
                                 T::p424_norm_l_fr,
                                 {-86.270, -4.524, -1.383, 0.710, -3.656, -42.344, -49.631, -56.506},
                                 46,
                                 1.269}),
    [](const auto& info) { return info.param.name; });

struct SaturationCase {
    std::string name;
    const double* table;
    // The values are residuals, not outputs: they are zero at rest and have the opposite sign to
    // x, which is what makes the curve compressive.
    std::array<double, 7> rows;  // at x = kRowX
};

constexpr std::array<double, 7> kRowX{-2, -1, -0.5, 0, 0.5, 1, 2};

class SaturationTable : public testing::TestWithParam<SaturationCase> {};

// Maps x from -2..2 onto entries 0..4096, with 1024 entries per unit: -2 gives 0, 0 gives 2048 and
// 0.5 gives 2560.
int entryOf(double x) { return static_cast<int>(std::lround(1024 * x + 2048)); }

TEST_P(SaturationTable, PassesThroughTheMeasuredRowsWithZeroAtRestAndPadding) {
    const auto& c = GetParam();
    // Half a unit of the fifth decimal, the precision in which the rows are written.
    for (size_t i = 0; i < kRowX.size(); ++i)
        EXPECT_NEAR(c.table[entryOf(kRowX[i])], c.rows[i], 5e-6) << "x = " << kRowX[i];
    // Compared exactly, since any offset here would be added to silence.
    EXPECT_EQ(c.table[2048], 0.0);
    EXPECT_EQ(c.table[T::kSaturationEntries - 1], 0.0);
}

TEST_P(SaturationTable, IsCompressiveNearlyOddAndExtremeAtTheEnds) {
    const auto& c = GetParam();
    // Only the curve's own points are compared. The zero at the end of the array would break the
    // fall, as the curve ends below zero.
    for (int i = 0; i + 1 < T::kSaturationPoints; ++i)
        ASSERT_LE(c.table[i + 1], c.table[i]) << "not falling at entry " << i;
    const double* end = c.table + T::kSaturationPoints;
    EXPECT_EQ(std::max_element(c.table, end) - c.table, 0);
    // min_element returns the first of equal minima, so this also demands that the last point is
    // strictly lower than the one before it.
    EXPECT_EQ(std::min_element(c.table, end) - c.table, T::kSaturationPoints - 1);
    // Walks outwards from the centre in mirrored pairs. For ips75 at d = 1024 the pair is -0.14998
    // and 0.18477: the sum is 0.03479, well below half the difference, 0.167.
    for (int d = 1; d <= 2048; ++d) {
        const double pos = c.table[2048 + d], neg = c.table[2048 - d];
        ASSERT_LT(pos, 0.0);
        ASSERT_GT(neg, 0.0);
        // The even part stays well below the odd part.
        ASSERT_LT(std::abs(pos + neg), 0.5 * std::abs(pos - neg)) << "x = " << d / 1024.0;
    }
    // Quiet samples pass with no change of gain: the residual starts flat.
    EXPECT_LT(std::abs(c.table[2049] - c.table[2047]) * 512, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SaturationTable,
    testing::Values(
        SaturationCase{
            "ips15", T::rv_15ips_sat, {0.79193, 0.11459, 0.01376, 0, -0.01564, -0.11850, -0.78248}},
        SaturationCase{
            "ips75", T::rv_75ips_sat, {0.96289, 0.18477, 0.02561, 0, -0.01329, -0.14998, -0.90822}},
        SaturationCase{
            "cassette", T::p424_norm_l_sat, {0.87435, 0.15955, 0.02389, 0, -0.02481, -0.15212, -0.86553}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
