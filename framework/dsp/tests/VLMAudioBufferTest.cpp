/*
 * Checks how VLMAudioBuffer allocates, clears and copies samples, with the source and destination
 * holding different known values. Sources are numbered with +0.5 and destinations with -0.5, so a
 * sample tells whether it was copied, from where, or left alone. The tests build both buffers,
 * make one call, then compare the result with values recomputed from the same formula. These are
 * small multiples of one half, exact in float and double, so the comparisons need no tolerance.
 */
#include "framework/dsp/VLMAudioBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An owning buffer whose sample (c, i) is 100 c + i + sign * 0.5, so every
// sample says where it came from.
template <class T>
std::unique_ptr<VLMAudioBuffer<T>> numbered(unsigned channels, unsigned frames, T sign = 1) {
    auto buffer = std::make_unique<VLMAudioBuffer<T>>(channels);
    buffer->alloc(frames);
    for (unsigned c = 0; c < channels; ++c)
        for (unsigned i = 0; i < frames; ++i)
            buffer->channels[c][i] = static_cast<T>(100 * c + i) + sign * T(0.5);
    return buffer;
}

// Negative, so it cannot be mistaken for a channel index.
constexpr int kUntouched = -1;

struct PolicyCase {
    unsigned sourceChannels;
    unsigned destinationChannels;
    std::vector<int> expectedSource;  // per destination channel, or kUntouched
};

class ChannelPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(ChannelPolicy, FillFollowsTheChannelPolicyForEveryTypePair) {
    const PolicyCase& tc = GetParam();
    // kN is below kFrames so that frames 4 and 5 show whether the fill stops at its count.
    constexpr unsigned kFrames = 6, kN = 4;
    const auto sourceFloat = numbered<float>(tc.sourceChannels, kFrames);
    const auto sourceDouble = numbered<double>(tc.sourceChannels, kFrames);
    // A failed ASSERT_EQ returns from this lambda only, so the remaining type pairs still run;
    // `what` names the pair that failed.
    auto check = [&](auto& destination, auto& source, const char* what) {
        using D = std::remove_reference_t<decltype(*destination->block)>;
        for (unsigned c = 0; c < tc.destinationChannels; ++c) {
            for (unsigned i = 0; i < kFrames; ++i) {
                const int from = tc.expectedSource[c];
                // Recomputes what numbered() wrote with sign -1: channel 1 frame 2 held 101.5,
                // where the source has 102.5.
                const D before = static_cast<D>(100 * c + i) - D(0.5);
                // The kUntouched test comes first, so -1 never indexes the source channels. For 2
                // to 3 channels, destination channel 2 must still start at 199.5.
                const D expected =
                    (from == kUntouched || i >= kN) ? before : static_cast<D>(source->channels[from][i]);
                ASSERT_EQ(destination->channels[c][i], expected)
                    << what << " channel " << c << " frame " << i;
            }
        }
    };
    // S is deduced from the source and D from the type of `sign`, so passing -1.0f or -1.0 also
    // picks the destination's sample type.
    auto fillAndCheck = [&]<class D, class S>(const std::unique_ptr<VLMAudioBuffer<S>>& source, D sign,
                                              const char* what) {
        auto destination = numbered<D>(tc.destinationChannels, kFrames, sign);
        destination->fill(source.get(), kN);
        check(destination, source, what);
    };
    fillAndCheck(sourceFloat, -1.0f, "float from float");
    fillAndCheck(sourceDouble, -1.0, "double from double");
    fillAndCheck(sourceFloat, -1.0, "double from float");
    fillAndCheck(sourceDouble, -1.0f, "float from double");
}

INSTANTIATE_TEST_SUITE_P(AudioBuffer, ChannelPolicy,
                         ::testing::Values(PolicyCase{1, 2, {0, 0}},              // mono duplicates
                                           PolicyCase{2, 1, {0}},                 // keeps the left
                                           PolicyCase{3, 2, {0, 1}},              // extra source ignored
                                           PolicyCase{2, 3, {0, 1, kUntouched}},  // extra destination kept
                                           PolicyCase{2, 2, {0, 1}},              //
                                           PolicyCase{1, 1, {0}}),
                         [](const auto& info) {
                             // Yields names such as 1to2. GoogleTest needs them unique within the
                             // suite, so a second case with the same two counts would clash.
                             return std::to_string(info.param.sourceChannels) + "to" +
                                    std::to_string(info.param.destinationChannels);
                         });

TEST(AudioBuffer, ZeroChannelsGiveOneAndAllocZeroes) {
    VLMAudioBuffer<double> buffer(0);
    EXPECT_EQ(buffer.numChannels, 1u);
    EXPECT_EQ(buffer.numFrames, 0u);
    buffer.alloc(5);
    EXPECT_EQ(buffer.numFrames, 5u);
    EXPECT_EQ(buffer.channels[0], buffer.block);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(buffer.block[i], 0.0);
}

TEST(AudioBuffer, FillOfZeroFramesChangesNothing) {
    const auto source = numbered<float>(2, 4);
    auto destination = numbered<float>(2, 4, -1.0f);
    destination->fill(source.get(), 0);
    // A copied sample would read 100.5 here instead of 99.5.
    EXPECT_EQ(destination->channels[1][0], 100.0f - 0.5f);
}

TEST(AudioBuffer, ViewSourceGivesTheSameSamplesAsAnOwningSource) {
    const auto owning = numbered<double>(2, 8);
    // The view's channels live in separate, non-adjacent arrays.
    std::vector<double> left(owning->channels[0], owning->channels[0] + 8);
    std::vector<double> right(owning->channels[1], owning->channels[1] + 8);
    // alloc is not called on the view; its pointers are set by hand to vectors declared earlier,
    // which therefore outlive it.
    VLMAudioBuffer<double> view(2);
    view.channels[0] = left.data();
    view.channels[1] = right.data();

    // Both destinations start out identical, so a difference after the fills can come only from
    // the kind of source.
    auto fromOwning = numbered<double>(2, 8, -1.0);
    auto fromView = numbered<double>(2, 8, -1.0);
    fromOwning->fill(owning.get(), 8);
    fromView->fill(&view, 8);
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(fromView->channels[c][i], fromOwning->channels[c][i]);
}

TEST(AudioBuffer, ClearZeroesOwnedSamplesButNeverAViewsMemory) {
    // Nonzero, so that a clear reaching through the view's pointer would show.
    std::vector<double> foreign(4, 7.0);
    VLMAudioBuffer<double> view(1);
    view.channels[0] = foreign.data();
    view.clear();
    EXPECT_EQ(foreign, std::vector<double>(4, 7.0));

    auto owning = numbered<double>(3, 4);
    owning->clear();
    // Three channels of four frames, read through block as one run.
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(owning->block[i], 0.0);
}

TEST(AudioBuffer, TapOffsetsShiftTheReadOrWrittenRange) {
    // Offset plus count is 7 of 10 frames, which leaves frames 0 to 2 and 7 to 9 to show a write
    // outside the range in fillAtTap.
    constexpr unsigned kOffset = 3, kN = 4;
    const auto source = numbered<double>(2, 10);

    auto atTap = numbered<float>(2, 10, -1.0f);
    // The offset moves the destination: source frames 0 to 3 land in frames 3 to 6.
    atTap->fillAtTap(source.get(), kN, kOffset);
    auto fromTap = numbered<double>(2, 10, -1.0);
    const auto floatSource = numbered<float>(2, 10);
    // Here the offset moves the source: its frames 3 to 6 land in frames 0 to 3.
    fromTap->fillFromTap(floatSource.get(), kN, kOffset);

    for (unsigned c = 0; c < 2; ++c) {
        for (unsigned i = 0; i < 10; ++i) {
            const bool written = i >= kOffset && i < kOffset + kN;
            // `written` guards the unsigned subtraction, which would wrap for i below kOffset.
            // Channel 1 frame 5 takes source frame 2, 102.5; unwritten it would be 104.5.
            const float expectedAt = written ? static_cast<float>(source->channels[c][i - kOffset])
                                             : static_cast<float>(100 * c + i) - 0.5f;
            EXPECT_EQ(atTap->channels[c][i], expectedAt) << "fillAtTap " << c << "," << i;
            const double expectedFrom = i < kN ? static_cast<double>(floatSource->channels[c][i + kOffset])
                                               : static_cast<double>(100 * c + i) - 0.5;
            EXPECT_EQ(fromTap->channels[c][i], expectedFrom) << "fillFromTap " << c << "," << i;
        }
    }
}

}  // namespace
