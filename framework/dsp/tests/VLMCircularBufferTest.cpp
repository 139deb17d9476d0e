/*
 * Runs a multi-channel circular buffer through its fill, tap, consume and clear calls for float
 * and double samples. Tests feed it blocks whose values are easy to predict, then compare what the
 * read pointers expose with the expected frames. Buffers initialised prefilled act as a sliding
 * window of constant length, while the others start empty and grow and drain as queues. A final
 * death test covers overfilling and overconsuming.
 */
#include "framework/dsp/VLMCircularBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <class T>
class CircularBuffer : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CircularBuffer, SampleTypes);

// A view over caller-owned channel arrays.
template <class T>
struct Block {
    // Must stay declared before view: members initialise in declaration order, and view takes its
    // channel count from data.size().
    std::vector<std::vector<T>> data;
    VLMAudioBuffer<T> view;
    explicit Block(std::vector<std::vector<T>> channels)
        : data(std::move(channels)), view(static_cast<unsigned>(data.size())) {
        // The view borrows the inner vectors' storage, so resizing a channel later, or using a
        // copy after the original Block is gone, would leave dangling pointers.
        for (std::size_t c = 0; c < data.size(); ++c)
            view.channels[c] = data[c].data();
    }
};

template <class T>
std::vector<T> window(const VLMCircularBuffer<T>& buffer, unsigned channel) {
    // A drained channel has a null read pointer, which gives an empty vector. The length comes
    // from the shared mAvailFrames, so the result is only meaningful for a channel holding that
    // many frames.
    const T* start = buffer.readPointers[channel];
    return start == nullptr ? std::vector<T>{} : std::vector<T>(start, start + buffer.mAvailFrames);
}

TYPED_TEST(CircularBuffer, PrefilledWindowTapsTheNewestBlock) {
    using T = TypeParam;
    VLMCircularBuffer<T> buffer(2, 8, true);
    ASSERT_TRUE(buffer.init());
    EXPECT_EQ(buffer.mAvailFrames, 8u);
    Block<T> block({{1, 2, 3}, {4, 5, 6}});
    // Three frames enter and the three oldest zeros leave, so the window stays at 8 and the new
    // block starts at 8 - 3 = 5.
    buffer.fillAndTap(&block.view, 3, true);
    EXPECT_EQ(buffer.mAvailFrames, 8u);
    EXPECT_EQ(buffer.tapIndex[0], 5u);
    EXPECT_EQ(buffer.tapIndex[1], 5u);
    EXPECT_EQ(window(buffer, 0), (std::vector<T>{0, 0, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(window(buffer, 1), (std::vector<T>{0, 0, 0, 0, 0, 4, 5, 6}));
}

TYPED_TEST(CircularBuffer, SourceChannelCountsMapOrChangeNothing) {
    using T = TypeParam;
    VLMCircularBuffer<T> buffer(2, 8, false);
    ASSERT_TRUE(buffer.init());
    Block<T> mono({{7, 8}});
    buffer.fillAndTap(&mono.view, 2, false);
    EXPECT_EQ(window(buffer, 0), (std::vector<T>{7, 8}));
    EXPECT_EQ(window(buffer, 1), (std::vector<T>{7, 8}));

    Block<T> three({{1}, {2}, {3}});
    // Three source channels fit neither the mono nor the matching case for two rings, so the call
    // must leave both untouched.
    buffer.fillAndTap(&three.view, 1, false);
    EXPECT_EQ(buffer.mAvailFrames, 2u);
    EXPECT_EQ(window(buffer, 1), (std::vector<T>{7, 8}));

    const T single[] = {9};
    // Appends one frame to channel 1 alone, after the two it already holds, hence tap index 2.
    buffer.fillAndTap(single, 1, 1, false);
    EXPECT_EQ(window(buffer, 1), (std::vector<T>{7, 8, 9}));
    EXPECT_EQ(buffer.tapIndex[1], 2u);
    // mAvailFrames follows the channel handled last; channel 0 still holds two.
    EXPECT_EQ(buffer.rings[0].fillCount(), static_cast<std::int32_t>(2 * sizeof(T)));
}

TYPED_TEST(CircularBuffer, QueueDrainsToNullAndClearRestoresTheInitialWindow) {
    using T = TypeParam;
    VLMCircularBuffer<T> queue(2, 16, false);
    ASSERT_TRUE(queue.init());
    queue.fillWithZerosAndTap(5, false);
    queue.fillWithZeros(3);
    EXPECT_EQ(queue.tapIndex[0], 0u) << "fillWithZeros leaves the tap";
    EXPECT_EQ(queue.mAvailFrames, 8u);
    queue.consume(8);
    EXPECT_EQ(queue.mAvailFrames, 0u);
    EXPECT_EQ(queue.readPointers[0], nullptr);
    EXPECT_EQ(queue.readPointers[1], nullptr);
    queue.fillWithZeros(4);
    EXPECT_EQ(queue.clear(), 0u);
    EXPECT_EQ(queue.readPointers[0], nullptr);

    VLMCircularBuffer<T> window(1, 16, true);
    ASSERT_TRUE(window.init());
    Block<T> block({{1, 1, 1, 1}});
    window.fillAndTap(&block.view, 4, true);
    EXPECT_EQ(window.clear(), 16u);
    // The local buffer hides the helper of the same name, so the call needs the :: qualifier.
    EXPECT_EQ(::window(window, 0), std::vector<T>(16, T(0)));
}

TYPED_TEST(CircularBuffer, SlidingWindowHoldsTheLatestSamplesAcrossManyWraps) {
    using T = TypeParam;
    // 1000 frames in rings of whole pages: appends wrap at ever-changing places.
    constexpr unsigned kWindow = 1000;
    VLMCircularBuffer<T> buffer(1, kWindow, true);
    ASSERT_TRUE(buffer.init());
    const unsigned blockSizes[] = {1, 64, 511, 999, 1000, 3, 257};
    // Samples count up from 1 to 20 * 2835 = 56700, which float holds exactly, so equality checks
    // are valid.
    long next = 1;
    for (int round = 0; round < 20; ++round) {
        for (unsigned n : blockSizes) {
            std::vector<T> samples(n);
            for (T& s : samples)
                s = static_cast<T>(next++);
            buffer.fillAndTap(samples.data(), n, 0, true);
            ASSERT_EQ(buffer.mAvailFrames, kWindow);
            ASSERT_EQ(buffer.tapIndex[0], kWindow - n);
            const T* w = buffer.readPointers[0];
            for (unsigned k = 0; k < kWindow; ++k) {
                // next is already one past the newest sample. After the first one-frame block it
                // is 2, so index 999 expects 1 and earlier indices fall to the prefilled zeros.
                const long expected = next - static_cast<long>(kWindow) + k;
                ASSERT_EQ(w[k], static_cast<T>(expected > 0 ? expected : 0))
                    << "round " << round << " index " << k;
            }
        }
    }
}

TEST(CircularBufferDeathTest, OverfillingStopsTheProgramNamingTheCondition) {
    VLMCircularBuffer<float> buffer(1, 4, false);
    ASSERT_TRUE(buffer.init());
    Block<float> block({{1, 2, 3, 4, 5}});
    // The statement runs in a child process, so the parent's buffer is still empty when consume(1)
    // is tried below.
    EXPECT_DEATH(buffer.fillAndTap(&block.view, 5, false),
                 "fillAndTap: assertion failed: nSampleFrames \\+ mAvailFrames <= mMaxFrames");
    EXPECT_DEATH(buffer.consume(1), "buffer->fillCount >= 0");
}

}  // namespace
