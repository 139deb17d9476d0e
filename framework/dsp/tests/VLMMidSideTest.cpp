/*
 * Runs constant stereo signals through VLMMidSide, in float and in double, and checks the samples
 * it leaves in the buffer. The first destination set on an object applies at once, so a test of
 * settled output sets one, and the test of the fade sets a second before processing. The buffer is
 * rewritten in place, so each block of the fade starts from fresh input.
 */
#include "framework/dsp/VLMMidSide.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

double rate48k = 48000.0;

template <class T>
class MidSide : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MidSide, SampleTypes);

template <class T>
struct Stereo {
    VLMAudioBuffer<T> buffer{2};
    explicit Stereo(unsigned frames, T left, T right) {
        buffer.alloc(frames);
        for (unsigned i = 0; i < frames; ++i) {
            buffer.channels[0][i] = left;
            buffer.channels[1][i] = right;
        }
    }
};

TYPED_TEST(MidSide, AtRestTheBufferHoldsTheSelectedForm) {
    using T = TypeParam;
    VLMMidSide<T> ms(64, &rate48k);
    ms.setMidSide(false);  // first destination: at once
    Stereo<T> lr(64, T(0.25), T(-0.75));
    ms.process(&lr.buffer, 64);
    EXPECT_EQ(lr.buffer.channels[0][63], T(0.25));
    EXPECT_EQ(lr.buffer.channels[1][63], T(-0.75));

    VLMMidSide<T> on(64, &rate48k);
    on.setMidSide(true);
    // With left 1 and right 0, mid is (1 + 0) / 2 = 0.5 and side is (1 - 0) / 2 = 0.5.
    Stereo<T> leftOnly(64, T(1), T(0));
    on.process(&leftOnly.buffer, 64);
    for (unsigned i = 0; i < 64; ++i) {
        ASSERT_EQ(leftOnly.buffer.channels[0][i], T(0.5));
        ASSERT_EQ(leftOnly.buffer.channels[1][i], T(0.5));
    }

    VLMAudioBuffer<T> mono(1);
    mono.alloc(64);
    mono.channels[0][0] = T(0.3);
    on.process(&mono, 64);
    EXPECT_EQ(mono.channels[0][0], T(0.3));
}

TYPED_TEST(MidSide, SwitchingFadesOutThenInWithinOneHundredMilliseconds) {
    using T = TypeParam;
    VLMMidSide<T> ms(480, &rate48k);
    ms.setMidSide(false);
    ms.setMidSide(true);  // 0 -> 1 over 4800 samples
    std::vector<T> left;
    // 11 * 480 = 5280 samples: the 4800 of the switch and one block at rest.
    for (int block = 0; block < 11; ++block) {
        Stereo<T> signal(480, T(1), T(0));
        ms.process(&signal.buffer, 480);
        left.insert(left.end(), signal.buffer.channels[0], signal.buffer.channels[0] + 480);
    }
    EXPECT_GT(left[0], T(0.99));  // still left/right
    // Left goes from 1 to 0.5, so a direct crossfade would stay at 0.5 or above.
    T quietest = 1;
    for (std::size_t i = 0; i < 4800; ++i)
        quietest = std::min(quietest, left[i]);
    EXPECT_LT(quietest, T(1e-3)) << "old form gone before the new one comes in";
    EXPECT_EQ(left[4799], T(0.5));
    EXPECT_EQ(left.back(), T(0.5));
}

}  // namespace
