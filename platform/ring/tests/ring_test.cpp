/*
 * Checks the ring's rounding of sizes, its contiguous windows across the end of the storage, its
 * refusal of writes that do not fit, and its ordering between two threads. Several tests first
 * produce and consume filler bytes, because that is the only way to move both offsets of an empty
 * ring to a chosen place. One test counts page faults and one expects the process to abort.
 */
#include "platform/ring/ring.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using vlm::ring::MirroredRing;

TEST(MirroredRing, CapacityRoundsUpToWholePagesAndRejectsNonsense) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    MirroredRing ring;
    ASSERT_TRUE(ring.init(1));
    EXPECT_EQ(ring.length(), page);
    ASSERT_TRUE(ring.init(page + 1));
    EXPECT_EQ(ring.length(), 2 * page);
    // Init releases the old storage before it looks at the size, so the ring that worked a line
    // earlier is now invalid.
    EXPECT_FALSE(ring.init(0));
    EXPECT_FALSE(ring.valid());
    EXPECT_FALSE(ring.init(std::size_t{1} << 40));
}

TEST(MirroredRing, WindowStraddlingTheWrapReadsBackContiguously) {
    MirroredRing ring;
    ASSERT_TRUE(ring.init(1));
    const std::size_t length = ring.length();
    // Move both positions close to the end of the storage.
    ASSERT_TRUE(ring.produceBytes(nullptr, length - 10));
    // Both offsets now stand 10 bytes before the end and the ring is empty. Of the 100 bytes
    // written next, 10 fall in the first mapping and 90 in the mirror.
    ring.consume(length - 10);

    // Because 7 is odd, i * 7 + 1 gives 100 different byte values, so a shifted or swapped byte
    // shows up.
    std::vector<std::uint8_t> pattern(100);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::size_t space = 0;
    auto* head = static_cast<std::uint8_t*>(ring.head(&space));
    ASSERT_EQ(space, length);
    std::memcpy(head, pattern.data(), pattern.size());  // one copy across the wrap
    ring.produce(pattern.size());

    std::size_t available = 0;
    const auto* tail = static_cast<const std::uint8_t*>(ring.tail(&available));
    ASSERT_EQ(available, pattern.size());
    EXPECT_EQ(std::vector<std::uint8_t>(tail, tail + available), pattern);
    ring.consume(available);
    EXPECT_EQ(ring.tail(&available), nullptr);
    EXPECT_EQ(available, 0u);
}

// Every page of both mappings is in place after init: a real-time producer
// whose window first runs into the mirror takes no page fault.
TEST(MirroredRing, WindowIntoTheMirrorTakesNoPageFault) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory takes its own page faults on first touch.
    GTEST_SKIP() << "page faults are the sanitizer's own in this build";
#endif
    MirroredRing ring;
    ASSERT_TRUE(ring.init(256 * 1024));
    const std::size_t length = ring.length();
    ASSERT_TRUE(ring.produceBytes(nullptr, length / 2));
    ring.consume(length / 2);
    // Counts faults of this thread only, both those served from memory and those that needed I/O.
    auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    // Taken after the setup, so only the window lookup and the write through it are measured.
    const long before = faults();
    std::size_t space = 0;
    void* head = ring.head(&space);
    ASSERT_EQ(space, length);
    std::memset(head, 0x5a, space);  // the second half of the storage, then half the mirror
    EXPECT_EQ(faults() - before, 0);
}

TEST(MirroredRing, ProduceBytesWritesAllOrNothing) {
    MirroredRing ring;
    ASSERT_TRUE(ring.init(1));
    const std::size_t length = ring.length();
    std::vector<std::uint8_t> bytes(length, 5);
    EXPECT_TRUE(ring.produceBytes(bytes.data(), length - 1));
    // One byte is free and two are asked for; the fill count below shows that not even the first
    // was written.
    EXPECT_FALSE(ring.produceBytes(bytes.data(), 2));
    EXPECT_EQ(ring.fillCount(), static_cast<std::int32_t>(length - 1));
    ring.clear();
    EXPECT_EQ(ring.fillCount(), 0);
}

TEST(MirroredRing, ProducerAndConsumerThreadsKeepOrder) {
    MirroredRing ring;
    // Rounded up to whole pages, still far less than the 800000 bytes sent, so the storage is
    // reused many times.
    ASSERT_TRUE(ring.init(1000));
    constexpr std::uint32_t kCount = 200000;
    std::thread producer([&] {
        std::uint32_t next = 0;
        while (next < kCount) {
            // On a full ring head returns null with a space of 0; the batch is then 0 and the loop
            // simply tries again.
            std::size_t space = 0;
            auto* head = static_cast<std::uint32_t*>(ring.head(&space));
            // Odd batch sizes make windows straddle the wrap again and again.
            std::size_t batch = std::min<std::size_t>(space / sizeof(std::uint32_t), 37);
            batch = std::min<std::size_t>(batch, kCount - next);
            // The words are in place before produce raises the fill count, so the consumer cannot
            // see them unwritten.
            for (std::size_t i = 0; i < batch; ++i)
                head[i] = next++;
            if (batch != 0)
                ring.produce(batch * sizeof(std::uint32_t));
        }
    });
    std::uint32_t expected = 0;
    bool inOrder = true;
    while (expected < kCount) {
        std::size_t available = 0;
        const auto* tail = static_cast<const std::uint32_t*>(ring.tail(&available));
        // A limit other than the producer's 37 keeps the two sides from moving in step.
        const std::size_t words = std::min<std::size_t>(available / sizeof(std::uint32_t), 53);
        // The comparison stands to the left of &&, so expected advances even after a mismatch and
        // the loop still ends.
        for (std::size_t i = 0; i < words; ++i)
            inOrder = (tail[i] == expected++) && inOrder;
        // Consumed only after the comparison, because from then on the producer may overwrite the
        // words.
        if (words != 0)
            ring.consume(words * sizeof(std::uint32_t));
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, kCount);
}

TEST(MirroredRingDeathTest, ConsumingMoreThanFilledStopsTheProgram) {
    // 16 bytes fit the ring's length, so the size test passes and it is the count, 8 - 16 = -8,
    // that fails. The text is matched against what the dying process prints to stderr.
    EXPECT_DEATH(
        {
            MirroredRing ring;
            ring.init(1);
            ring.produceBytes(nullptr, 8);
            ring.consume(16);
        },
        "buffer->fillCount >= 0");
}

}  // namespace
