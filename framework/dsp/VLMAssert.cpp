/*
 * Prints the failed check, then ends the process without unwinding.
 */
#include "framework/dsp/VLMAssert.h"

#include <cstdio>
#include <cstdlib>

void VLMAssertFailed(const char* function, const char* condition) noexcept {
    std::fprintf(stderr, "%s: assertion failed: %s\n", function, condition);
    // abort() need not flush open streams.
    std::fflush(stderr);
    std::abort();
}
