/*
 * Reads the standard steady clock in seconds through one shared object, created at the first call
 * to system.
 */
#include "framework/dsp/VLMClock.h"

#include <chrono>

namespace {

class SteadyClock final : public VLMClock {
public:
    double now() const noexcept override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace

const VLMClock& VLMClock::system() noexcept {
    static const SteadyClock clock;
    return clock;
}
