#include "hosts/VLMAAXHost.h"
#include "hosts/VLMValidate.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace vlm::host;

namespace {

using vlm::hosttesting::Result;

// The command as CI runs it, in a process of its own: the checks fork, which
// needs a caller without other threads (this test program has some).
Result Validate(std::vector<std::string> args) {
    const fs::path dir = fs::temp_directory_path() / ("vlmhost-validate-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    args.insert(args.begin(), "validate");
    Result result{vlm::hosttesting::Spawn(args, out, err), vlm::hosttesting::Slurp(out),
                  vlm::hosttesting::Slurp(err)};
    fs::remove_all(dir);
    return result;
}

std::string Broken(const char* fault) {
    return (fs::path(VLM_BROKEN_DIR) / ("vlm2-Fixture-" + std::string(fault) + ".so")).string();
}

bool HasLine(const std::string& out, const std::string& start, const std::string& containing) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(start) && line.find(containing) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(ValidateSamples, FindsTheFirstSampleNoHostAccepts) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float bad;
        const char* word;
    } cases[] = {{nan, "NaN"},
                 {inf, "infinity"},
                 {-inf, "infinity"},
                 {1e-40f, "subnormal"},
                 {-1e-42f, "subnormal"},
                 {1000.5f, "above +60 dBFS"},
                 {-2500.0f, "above +60 dBFS"}};
    for (const auto& c : cases) {
        std::vector<float> samples{0.0f, -0.0f, 250.0f, -1000.0f, std::numeric_limits<float>::min(),
                                   0.5f, c.bad, nan};
        const auto fault = FindBadSample(samples, 1, 1000);
        ASSERT_TRUE(fault) << c.word;
        EXPECT_NE(fault->find(c.word), std::string::npos) << *fault;
        EXPECT_NE(fault->find("at frame 1006 of channel 1"), std::string::npos) << *fault;
    }
    const std::vector<float> clean{0.0f, -0.0f, 250.0f, -1000.0f, std::numeric_limits<float>::min(), 1e-30f};
    EXPECT_FALSE(FindBadSample(clean, 0, 0));
}

TEST(Validate, TheFixturePassesEveryCheckAndTheSeedIsPrinted) {
    const Result r = Validate({VLM_FIXTURE_DELIVERABLE, "--quick", "--seed", "12345"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("seed 12345 (quick)\n")) << r.out;
    // A slow block on a busy machine turns the real-time line into a warning,
    // which still counts as passed; only the timing differs, never the result.
    for (const std::string& check : ValidationCheckNames())
        EXPECT_TRUE(HasLine(r.out, "PASS ", " " + check + ": ") ||
                    HasLine(r.out, "WARN ", " " + check + ": "))
            << check << '\n'
            << r.out;
    // The summary line keeps its form; warnings, if any, are counted on a
    // second line that names their checks.
    const std::size_t summary = r.out.find("\n10 passed, 0 failed\n");
    ASSERT_NE(summary, std::string::npos) << r.out;
    const std::string rest = r.out.substr(summary + std::string("\n10 passed, 0 failed\n").size());
    std::vector<std::string> warned;
    for (const std::string& check : ValidationCheckNames())
        if (HasLine(r.out, "WARN ", " " + check + ": "))
            warned.push_back(check);
    EXPECT_EQ(rest, WarningCount(warned)) << r.out;
}

TEST(Validate, TheWarningLineCountsWarningsAndNamesTheirChecks) {
    struct Case {
        std::vector<std::string> warned;
        const char* line;
    };
    const Case cases[] = {{{}, ""},
                          {{"real-time"}, "1 warning: real-time\n"},
                          {{"real-time", "real-time", "timers"}, "3 warnings: real-time, timers\n"}};
    for (const Case& c : cases)
        EXPECT_EQ(WarningCount(c.warned), c.line);
}

// Each deliberately broken build fails the check meant to catch its fault,
// with a line that says what went wrong, and the run fails.
TEST(Validate, EachBrokenFixtureFailsTheMatchingCheck) {
    const struct {
        const char* fault;
        const char* check;
        const char* says;
    } cases[] = {
        {"allocates", "real-time", "the audio thread made 1 allocation(s), 1 free(s)"},
        {"nan", "parameter-extremes", "\"Gain\" set to 12 (noise): NaN (nan) at frame 0 of channel 0"},
        {"short-chunk", "corrupt-state", "crashed"},
    };
    for (const auto& c : cases) {
        const Result r = Validate({Broken(c.fault), "--quick", "--seed", "3"});
        EXPECT_EQ(r.status, 1) << c.fault;
        const std::string subject = "FAIL vlm2-Fixture-" + std::string(c.fault) + ".so " + c.check + ": ";
        EXPECT_TRUE(HasLine(r.out, subject, c.says)) << r.out;
        // Checks that never meet the fault still pass.
        EXPECT_TRUE(HasLine(r.out, "PASS ", " load: ")) << r.out;
        EXPECT_TRUE(HasLine(r.out, "PASS ", " timers: ")) << r.out;
        EXPECT_NE(r.out.find("failed (reproduce with --seed 3)\n"), std::string::npos) << r.out;
    }
}

// A block is slow only when it is slow again in a second run of its
// configuration: work the plug-in does in that block every time warns, a
// block slowed once in the process (as a busy machine's clock does) does not.
TEST(Validate, ASlowBlockWarnsOnlyWhenItIsSlowInTwoRuns) {
    const Result slow = Validate({Broken("slow"), "--quick", "--check", "real-time", "--seed", "3"});
    EXPECT_EQ(slow.status, 0) << slow.out;
    if (kBlockTimesJudged)
        EXPECT_TRUE(HasLine(
            slow.out, "WARN vlm2-Fixture-slow.so real-time: ", "real time in thread CPU time in two runs"))
            << slow.out;
    else
        EXPECT_TRUE(HasLine(slow.out, "PASS vlm2-Fixture-slow.so real-time: ",
                            "block times not judged in an instrumented or unoptimised build"))
            << slow.out;
    const Result once = Validate({Broken("slow-once"), "--quick", "--check", "real-time", "--seed", "3"});
    EXPECT_EQ(once.status, 0) << once.out;
    EXPECT_TRUE(HasLine(once.out, "PASS vlm2-Fixture-slow-once.so real-time: ", "blocks without"))
        << once.out;
}

// A product whose noise draws on the shared generator at its defaults and at
// random settings is compared at its lowest settings, where the noise is off.
TEST(Validate, NoiseFromTheSharedGeneratorIsComparedAtTheLowestSettings) {
    const Result r = Validate({Broken("noisy"), "--quick", "--check", "concurrency", "--seed", "3"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(
        HasLine(r.out, "PASS all concurrency: ",
                "1 deliverables, 2 concurrent runs equal to runs alone (4 runs draw on the shared random "
                "generator and were left out)"))
        << r.out;
}

TEST(Validate, TheSeedReproducesAFailureExactly) {
    // Random automation meets the broken value at a frame that depends on the seed.
    auto run = [](const char* seed) {
        return Validate({Broken("nan"), "--quick", "--check", "automation", "--seed", seed}).out;
    };
    const std::string first = run("99");
    EXPECT_TRUE(HasLine(first, "FAIL vlm2-Fixture-nan.so automation: ", "NaN")) << first;
    EXPECT_EQ(run("99"), first);
    EXPECT_NE(run("100").substr(first.find('\n')), first.substr(first.find('\n')));
}

TEST(Validate, RefusesACallerWithOtherThreads) {
    std::thread other([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    std::ostringstream out;
    ValidationOptions options;
    options.plugins = {VLM_FIXTURE_DELIVERABLE};
    EXPECT_THROW(RunValidation(options, out), AAXHostError);
    other.join();
    EXPECT_TRUE(out.str().empty());
}

TEST(Validate, RefusesWhatItCannotRun) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "usage:"},
        {{VLM_FIXTURE_DELIVERABLE, "--seed", "x1"}, "invalid --seed \"x1\""},
        {{VLM_FIXTURE_DELIVERABLE, "--seed", "-3"}, "invalid --seed \"-3\""},
        {{VLM_FIXTURE_DELIVERABLE, "--check", "speed"}, "unknown check \"speed\""},
        {{VLM_FIXTURE_DELIVERABLE, "--check"}, "--check needs a value"},
        {{"no-such-plugin"}, "unknown plug-in \"no-such-plugin\""},
    };
    for (const auto& c : cases) {
        const Result r = Validate(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// A file that is no plug-in, or a copy cut short, fails once with its load
// error and runs no further check.
TEST(Validate, AFileThatDoesNotLoadFailsOnce) {
    const fs::path dir = fs::temp_directory_path() / ("vlmhost-unloadable-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "text.so") << "not a plug-in";
    {
        std::ifstream whole(VLM_FIXTURE_DELIVERABLE, std::ios::binary);
        std::string head(8192, '\0');
        whole.read(head.data(), std::streamsize(head.size()));
        std::ofstream(dir / "cut.so", std::ios::binary) << head;
    }
    for (const char* name : {"text.so", "cut.so"}) {
        const Result r = Validate({(dir / name).string(), "--quick"});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;  // seed, FAIL, summary
        EXPECT_TRUE(HasLine(r.out, std::string("FAIL ") + name + " load: ", "cannot load")) << r.out;
        EXPECT_NE(r.out.find("0 passed, 1 failed"), std::string::npos) << r.out;
    }
    fs::remove_all(dir);
}

// A host may run the data model and its timers before it adds the algorithm;
// processing needs the algorithm, which is added once and removed once.
TEST(Validate, TheAlgorithmStartsOnlyWhenTheHostAddsIt) {
    const auto plugin = AAXPlugin::Load(VLM_FIXTURE_DELIVERABLE);
    AAXInstance instance(plugin, 1, 1, 48000.0, AlgorithmStart::deferred);
    std::vector<float> in(64, 0.25f), out(64, 1.0f);
    const float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    instance.stepTimers(0.1);
    EXPECT_FALSE(instance.algorithmRunning());
    EXPECT_THROW(instance.process(inputs, outputs, 64), AAXHostError);
    instance.startAlgorithm();
    instance.process(inputs, outputs, 64);
    EXPECT_EQ(out[63], 0.25f);
    EXPECT_THROW(instance.startAlgorithm(), AAXHostError);
    instance.removeAlgorithm();
    instance.stepTimers(0.1);
    EXPECT_THROW(instance.process(inputs, outputs, 64), AAXHostError);
    EXPECT_THROW(instance.reset(), AAXHostError);
    EXPECT_THROW(instance.startAlgorithm(), AAXHostError);
}
