/*
 * Counts heap and lock calls by putting its own definitions in front of the real ones. Each
 * replacement reaches a small count helper and then forwards to the underlying allocator or
 * pthread function. The helpers add to thread-local counts only while the calling thread is
 * marked. An AudioThreadScope clears those counts and sets the mark, and when it ends it removes
 * the mark and adds the counts to its monitor's atomic totals.
 */
#include "framework/testing/VLMAudioThreadCounter.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <new>

// C linkage and default visibility let calls from shared libraries bind to these definitions, even
// in a build that hides symbols by default.
#define VLM_INTERPOSE extern "C" __attribute__((visibility("default")))

// With the C allocator owned here, operator new and delete go through malloc
// and free below and are counted there; otherwise they count themselves.
#if VLM_MONITOR_OWNS_MALLOC
#define VLM_COUNT_NEW()
#define VLM_COUNT_DELETE(p)
#else
#define VLM_COUNT_NEW() countAllocation()
#define VLM_COUNT_DELETE(p) countFree(p)
#endif

namespace {

// Plain thread-locals of the executable: reading them neither allocates nor locks.
thread_local bool tMarked = false;
// Needs no atomics, since each thread touches only its own copy; sharing starts when a scope adds
// it to the monitor.
thread_local vlm::testing::AudioThreadCounts tCounts;

inline void countAllocation() noexcept {
    if (tMarked)
        ++tCounts.allocations;
}
// Freeing null releases nothing, so it is not counted.
inline void countFree(void* p) noexcept {
    if (tMarked && p != nullptr)
        ++tCounts.frees;
}
inline void countLock() noexcept {
    if (tMarked)
        ++tCounts.locks;
}

// RTLD_NEXT searches the objects after this one. An ordinary look-up could return the replacement
// defined here, which would then call itself without end.
template <class Fn>
Fn nextSymbol(const char* name) noexcept {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using MutexFn = int (*)(pthread_mutex_t*);
using RwLockFn = int (*)(pthread_rwlock_t*);

// The function-local static resolves on first use, so a lock taken by an earlier static
// initialiser still finds the real function.
MutexFn realMutexLock() noexcept {
    static MutexFn fn = nextSymbol<MutexFn>("pthread_mutex_lock");
    return fn;
}
RwLockFn realRdLock() noexcept {
    static RwLockFn fn = nextSymbol<RwLockFn>("pthread_rwlock_rdlock");
    return fn;
}
RwLockFn realWrLock() noexcept {
    static RwLockFn fn = nextSymbol<RwLockFn>("pthread_rwlock_wrlock");
    return fn;
}

// Resolve before any test marks a thread, so the look-ups never run marked.
[[maybe_unused]] const bool resolvedEarly = realMutexLock() && realRdLock() && realWrLock();

void* allocateOrThrow(std::size_t size) {
    VLM_COUNT_NEW();
    // malloc(0) may return null, which would be mistaken for running out of memory.
    if (size == 0)
        size = 1;
    void* p = std::malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// posix_memalign reports failure through its return value, so that is tested rather than the
// pointer.
void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    VLM_COUNT_NEW();
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (posix_memalign(&p, static_cast<std::size_t>(alignment), size) != 0)
        throw std::bad_alloc();
    return p;
}

// Blocks from malloc and posix_memalign are both released with free, so all the operator delete
// forms can end here and ignore size and alignment.
void release(void* p) noexcept {
    VLM_COUNT_DELETE(p);
    std::free(p);
}

}  // namespace

namespace vlm::testing {

// Clearing comes first, so leftovers from an earlier scope on this thread are not reported again.
// A nested scope would wipe the outer one's counts and unmark the thread too early.
AudioThreadScope::AudioThreadScope(AudioThreadCounter& monitor) noexcept : monitor_(monitor) {
    tCounts = {};
    tMarked = true;
}

// The three totals are added one after another, so a reader on another thread may see only some of
// them updated.
AudioThreadScope::~AudioThreadScope() {
    tMarked = false;
    monitor_.allocations_ += tCounts.allocations;
    monitor_.frees_ += tCounts.frees;
    monitor_.locks_ += tCounts.locks;
}

}  // namespace vlm::testing

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
// This form must not throw, so bad_alloc is turned into a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
// Forwards to the single-object form, so the request is counted once.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAlignedOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    return operator new(size, alignment, tag);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
// The nothrow forms run when a constructor throws inside a new(std::nothrow) expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

// The call is counted before the lock is tried, so an uncontended, a waiting and a failing call
// each add one.
VLM_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* mutex) {
    countLock();
    return realMutexLock()(mutex);
}
VLM_INTERPOSE int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    countLock();
    return realRdLock()(lock);
}
VLM_INTERPOSE int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    countLock();
    return realWrLock()(lock);
}

#if VLM_MONITOR_OWNS_MALLOC
extern "C" {
// glibc's own entry points. Finding the allocator with dlsym instead could recurse, because dlsym
// may itself allocate.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

VLM_INTERPOSE void* malloc(std::size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
VLM_INTERPOSE void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
// Adds one allocation and no free, even if the block moves and the old one is released.
VLM_INTERPOSE void* realloc(void* p, std::size_t size) {
    countAllocation();
    return __libc_realloc(p, size);
}
VLM_INTERPOSE void free(void* p) {
    countFree(p);
    __libc_free(p);
}
VLM_INTERPOSE void* memalign(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
VLM_INTERPOSE void* aligned_alloc(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
VLM_INTERPOSE int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    countAllocation();
    // The alignment must suit a pointer and have a single bit set. With 8-byte pointers, 24 passes
    // the first test, but 24 & 23 is 16, so it is refused; 16 & 15 is 0, so 16 is accepted.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    // On failure the caller's pointer is left as it was.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
#endif
