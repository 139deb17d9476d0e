#pragma once
#include <atomic>

// Words shared between the audio thread and the main thread without a lock
// (parameter states, meter inputs): whole aligned words read and written with
// relaxed atomic operations. A stale value is corrected by the next frame.
template <class T>
inline T vlmLoadRelaxed(const T& word) noexcept {
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}

template <class T>
inline void vlmStoreRelaxed(T& word, T value) noexcept {
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}
