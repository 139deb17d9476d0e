// `vlmhost validate`: what a host checks before it trusts a deliverable. Each
// check runs in a child process of its own, so a crash, a hang or a leak
// report fails that check with a clear line and the suite goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace vlm::host {

struct ValidationOptions {
    std::vector<std::string> plugins;  // deliverable paths
    uint64_t seed = 0;                 // every random choice of the run follows from it
    bool quick = false;                // fewer rates, sizes and seconds of audio
    std::vector<std::string> checks;   // run only these (all when empty)
};

// A sanitizer or unoptimised build runs a product's DSP tens of times slower
// than the build a user gets (Drift Engine about 36 times under the address
// sanitizer at -O0), so its block times say nothing about the product: there
// the real-time check still counts allocations, locks and late designs, and
// reports slow blocks without judging them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
inline constexpr bool kBlockTimesJudged = false;
#else
inline constexpr bool kBlockTimesJudged = true;
#endif

// The names of the checks, in the order they run.
std::vector<std::string> ValidationCheckNames();

// Must be called from a process with no other threads (the `vlmhost`
// command): the checks run in forked children. Prints the seed, one line per check and deliverable ("PASS", "WARN" or
// "FAIL", the plug-in, the check, what was seen), the final
// "N passed, M failed" and, when some warned, "N warning(s): CHECK, ...".
// Returns 0 only when every check passed; a warning counts as passed.
int RunValidation(const ValidationOptions& options, std::ostream& out);

// The line after the summary when checks warned: "1 warning: real-time\n",
// "3 warnings: real-time, timers\n" (each check named once); empty for none.
std::string WarningCount(const std::vector<std::string>& warnedChecks);

// The first output sample a host must not accept: not finite, subnormal, or
// above +60 dBFS. `frameOffset` numbers the frames in the description.
std::optional<std::string> FindBadSample(std::span<const float> samples, int channel, int64_t frameOffset);

}  // namespace vlm::host
