#pragma once
// A plain lock for the scopes' sample rings: the drawing side locks it while
// copying, the audio thread only try-locks and skips its write when it is busy,
// so the audio thread never waits.

#include <pthread.h>

class VLMMutex {
public:
    VLMMutex() noexcept { pthread_mutex_init(&mutex, nullptr); }
    ~VLMMutex() { pthread_mutex_destroy(&mutex); }
    VLMMutex(const VLMMutex&) = delete;
    VLMMutex& operator=(const VLMMutex&) = delete;

    void lock() noexcept { pthread_mutex_lock(&mutex); }
    // Returns at once; true when the lock was taken.
    bool tryLock() noexcept { return pthread_mutex_trylock(&mutex) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&mutex); }

    pthread_mutex_t mutex;
};
