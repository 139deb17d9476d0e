/*
 * Copies the variadic pids into a heap array the object owns, which lookups scan linearly.
 */
#include "framework/audio/VLMParameterList.h"

#include <cstdarg>

// `count` is declared before `pids`, so it is already clamped when it sizes the array.
VLMParameterList::VLMParameterList(int listed, ...)
    : count(listed > 0 ? listed : 0), pids(new std::int32_t[count]) {
    va_list arguments;
    va_start(arguments, listed);
    for (std::int32_t i = 0; i < count; ++i)
        pids[i] = va_arg(arguments, int);
    va_end(arguments);
}

VLMParameterList::~VLMParameterList() { delete[] pids; }

bool VLMParameterList::contains(int pid) const noexcept {
    for (std::int32_t i = 0; i < count; ++i)
        if (pids[i] == pid)
            return true;
    // An empty list skips the loop and ends here.
    return false;
}
