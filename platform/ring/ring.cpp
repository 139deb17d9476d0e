/*
 * Implements a byte ring by mapping one block of memory twice in a row, so a window that runs past
 * the end of the first copy continues in the second. Setup creates the block and both mappings;
 * afterwards each side moves only its own offset and the two meet in the atomic fill count. A side
 * first asks for its window, reads or writes there, and then reports the bytes, which is what
 * makes them visible to the other side.
 */
#include "platform/ring/ring.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vlm::ring {

namespace {

// Keeps the length, and so the fill count and each change to it, within a signed 32-bit integer.
constexpr std::size_t kLargestRing = std::size_t{1} << 30;

// The ring's invariants, named as the ring's users know them.
void check(bool holds, const char* function, const char* condition) noexcept {
    if (holds)
        return;
    std::fprintf(stderr, "%s: assertion failed: %s\n", function, condition);
    std::fflush(stderr);
    std::abort();
}

std::size_t pageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

}  // namespace

bool MirroredRing::init(std::size_t minimumBytes) {
    // The old storage goes first, so a failed init leaves the ring empty instead of keeping its
    // former contents.
    release();
    if (minimumBytes == 0 || minimumBytes > kLargestRing)
        return false;
    const std::size_t page = pageSize();
    // With 4096-byte pages, 4097 becomes (4097+4095)/4096 = 2 pages, 8192 bytes.
    const std::size_t length = (minimumBytes + page - 1) / page * page;

    const int fd = memfd_create("vlm-ring", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
        close(fd);
        return false;
    }
    // Reserve twice the length, then map the same pages into both halves.
    void* reserved = mmap(nullptr, 2 * length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The reservation guarantees a free address range; MAP_FIXED below replaces whatever is mapped
    // there, so it must only hit this range.
    if (reserved == MAP_FAILED) {
        close(fd);
        return false;
    }
    auto* base = static_cast<std::uint8_t*>(reserved);
    // Both halves are populated here: a mirror whose page tables were filled
    // only on first use would fault on the audio thread the first time a
    // window crosses into it.
    const int flags = MAP_SHARED | MAP_FIXED | MAP_POPULATE;
    const bool mapped = mmap(base, length, PROT_READ | PROT_WRITE, flags, fd, 0) != MAP_FAILED &&
                        mmap(base + length, length, PROT_READ | PROT_WRITE, flags, fd, 0) != MAP_FAILED;
    close(fd);  // the mappings keep the memory alive
    if (!mapped) {
        munmap(reserved, 2 * length);
        return false;
    }
    // Clearing the first half is enough, since the second shows the same memory.
    std::memset(base, 0, length);  // touch every page now, not on the audio thread
    buffer_ = base;
    length_ = length;
    tailOffset_ = headOffset_ = 0;
    fillCount_.store(0, std::memory_order_seq_cst);
    return true;
}

void MirroredRing::release() {
    if (buffer_ != nullptr)
        munmap(buffer_, 2 * length_);
    buffer_ = nullptr;
    length_ = 0;
    tailOffset_ = headOffset_ = 0;
    fillCount_.store(0, std::memory_order_seq_cst);
}

void* MirroredRing::tail(std::size_t* availableBytes) const {
    const std::int32_t filled = fillCount_.load(std::memory_order_seq_cst);
    *availableBytes = filled > 0 ? static_cast<std::size_t>(filled) : 0;
    // The offset is below length_ and the window at most length_ long, so it ends within the two
    // mappings.
    return *availableBytes == 0 ? nullptr : buffer_ + tailOffset_;
}

std::int32_t MirroredRing::advance(std::size_t& offset, std::size_t bytes, std::int32_t sign) {
    offset = length_ == 0 ? 0 : (offset + bytes) % length_;
    const std::int32_t change = sign * static_cast<std::int32_t>(bytes);
    // fetch_add returns the count before the change, so the change is added again. The offset
    // moves first, but the other side does not read it; the count alone publishes the bytes.
    return fillCount_.fetch_add(change, std::memory_order_seq_cst) + change;
}

void MirroredRing::consume(std::size_t bytes) {
    // The size is tested first, so an oversized value neither reaches the 32-bit conversion nor
    // moves the offset.
    check(bytes <= length_ && advance(tailOffset_, bytes, -1) >= 0, "consume", "buffer->fillCount >= 0");
}

void* MirroredRing::head(std::size_t* availableBytes) const {
    const std::int32_t filled = fillCount_.load(std::memory_order_seq_cst);
    *availableBytes = length_ - static_cast<std::size_t>(filled);
    return *availableBytes == 0 ? nullptr : buffer_ + headOffset_;
}

void MirroredRing::produce(std::size_t bytes) {
    check(bytes <= length_ && static_cast<std::size_t>(advance(headOffset_, bytes, +1)) <= length_, "produce",
          "buffer->fillCount <= buffer->length");
}

bool MirroredRing::produceBytes(const void* src, std::size_t bytes) {
    std::size_t space = 0;
    void* destination = head(&space);
    // Producing zero bytes succeeds even on a full ring.
    if (destination == nullptr || space < bytes)
        return bytes == 0;
    if (src != nullptr) {
        std::memcpy(destination, src, bytes);
    } else {
        std::memset(destination, 0, bytes);
    }
    produce(bytes);
    return true;
}

void MirroredRing::clear() {
    std::size_t filled = 0;
    // Consuming exactly what is filled brings the tail up to the head; neither offset returns to
    // zero.
    tail(&filled);
    consume(filled);
}

}  // namespace vlm::ring
