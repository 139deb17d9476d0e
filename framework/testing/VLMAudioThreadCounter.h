#pragma once
// The audio-thread monitor, free of GoogleTest (library vlm_monitor, linked by
// the tests and by the hosts' validator). Counts heap allocations, frees and lock acquisitions made by a thread while
// it is marked as the audio thread, so that tests can prove that a block
// neither allocates nor locks. Linking this file into a test program replaces
// the global operator new/delete and (outside sanitizer builds, which own the
// allocator) the C allocation functions, and interposes pthread mutex and
// read-write lock acquisition. Other threads and unmarked code are not
// counted, so background work and set-up may allocate freely.

#include <atomic>
#include <cstdint>
#include <utility>

// Sanitizer runtimes interpose the C allocator themselves; there we count at
// operator new/delete only and leave malloc to them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VLM_MONITOR_OWNS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VLM_MONITOR_OWNS_MALLOC 0
#else
#define VLM_MONITOR_OWNS_MALLOC 1
#endif
#else
#define VLM_MONITOR_OWNS_MALLOC 1
#endif

namespace vlm::testing {

// False in sanitizer builds: there malloc-family calls are not counted, only
// operator new/delete and the locks.
inline constexpr bool kMonitorCountsMalloc = VLM_MONITOR_OWNS_MALLOC != 0;

struct AudioThreadCounts {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    std::uint64_t locks = 0;
};

// Accumulates what every scope that reports to it counted, on any thread.
// (Tests use AudioThreadMonitor, VLMAudioThreadMonitor.h, which adds a
// GoogleTest assertion; the hosts' validator uses this class directly.)
class AudioThreadCounter {
public:
    // Runs `work` on the calling thread, marked as the audio thread.
    template <class Work>
    decltype(auto) run(Work&& work);

    AudioThreadCounts counts() const noexcept { return {allocations_.load(), frees_.load(), locks_.load()}; }

    // True when nothing was counted.
    bool isClean() const noexcept {
        const AudioThreadCounts c = counts();
        return c.allocations == 0 && c.frees == 0 && c.locks == 0;
    }

private:
    friend class AudioThreadScope;
    std::atomic<std::uint64_t> allocations_{0};
    std::atomic<std::uint64_t> frees_{0};
    std::atomic<std::uint64_t> locks_{0};
};

// Marks the calling thread as the audio thread for its lifetime and adds
// what it counted to the monitor when it ends. Scopes do not nest.
class AudioThreadScope {
public:
    explicit AudioThreadScope(AudioThreadCounter& monitor) noexcept;
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;

private:
    AudioThreadCounter& monitor_;
};

template <class Work>
decltype(auto) AudioThreadCounter::run(Work&& work) {
    AudioThreadScope scope(*this);
    return std::forward<Work>(work)();
}

}  // namespace vlm::testing
