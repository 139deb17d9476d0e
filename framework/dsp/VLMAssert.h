#pragma once
// Engine invariants that only a caller can break (ring fill counts, window
// sizes). A broken invariant stops the program at once, naming the function and
// the condition as written, because continuing would read or write outside a
// buffer on the audio thread. Always active, also in optimised builds.

[[noreturn]] void VLMAssertFailed(const char* function, const char* condition) noexcept;

#define VLM_ASSERT(condition) ((condition) ? static_cast<void>(0) : ::VLMAssertFailed(__func__, #condition))
