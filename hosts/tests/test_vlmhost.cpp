#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostCommand.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace vlm::host;

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result Vlmhost(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = RunHostCommand(args, out, err, fs::path(VLM_FIXTURE_DELIVERABLE).parent_path().string());
    return {status, out.str(), err.str()};
}

// A saved state of `plugin` with the given --set values.
std::vector<uint8_t> SavedState(const std::string& plugin, std::vector<std::string> sets) {
    const std::string path = (fs::temp_directory_path() / ("vlmhost-state-" + std::to_string(::getpid()))).string();
    std::vector<std::string> args = {"state", "save", plugin, "--out", path};
    for (const std::string& set : sets) args.insert(args.end(), {"--set", set});
    EXPECT_EQ(Vlmhost(args).status, 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(path);
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.write(reinterpret_cast<const char*>(more.data()), std::streamsize(more.size()));
}

// The state's layout: magic (8), id length (4), id, chunk count (4), then per
// chunk id, version and size (4 each) and the data; little-endian.
std::size_t ChunkCountAt(const std::vector<uint8_t>& state) {
    return 12 + std::size_t(state[8] | state[9] << 8 | state[10] << 16 | uint32_t(state[11]) << 24);
}
void PutCount(std::vector<uint8_t>& state, uint32_t count) {
    for (int i = 0; i < 4; ++i) state[ChunkCountAt(state) + std::size_t(i)] = uint8_t(count >> (8 * i));
}

// vlmhost in a process of its own (the process-wide random source starts
// afresh, as for a user), stdout and stderr into files; returns the status.
int Spawn(std::vector<std::string> args, const std::string& out = "/dev/null", const std::string& err = "/dev/null") {
    args.insert(args.begin(), VLM_VLMHOST);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class VlmhostCommand : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vlmhost-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
    fs::path dir;
    const std::string plugin = VLM_FIXTURE_DELIVERABLE;
};

} // namespace

TEST_F(VlmhostCommand, DescribeListsTheEffectAndEveryParameter) {
    const Result r = Vlmhost({"describe", plugin});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* expected :
         {"\"effectId\": \"com.VELM.FX2X\"", "\"manufacturer\": \"Velmora\"",
          "\"names\": [\"Vlm Fixture (FX2X)\", \"Fixture (FX2X)\", \"FX2X\", \"FX\", \"F\"]",
          "{\"inputs\": 1, \"outputs\": 2, \"nativeId\": \"FX2b\",",
          "\"id\": \"MasterBypassID\", \"name\": \"Master Bypass\", \"default\": 0, \"min\": 0, \"max\": 1, \"steps\": 2, "
          "\"automatable\": true, \"discrete\": true",
          "\"id\": \"Gain\", \"name\": \"Gain\", \"default\": 0, \"min\": -24, \"max\": 12, \"steps\": 360",
          "\"id\": \"Preset\", \"name\": \"Preset\", \"default\": 0, \"min\": 0, \"max\": 3, \"steps\": 4, \"automatable\": false"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
    const Result listed = Vlmhost({"list"});
    EXPECT_NE(listed.out.find("aax\tvlm2-Fixture-FX2X.so\tFixture (FX2X)\tcom.VELM.FX2X\n"), std::string::npos);
}

TEST_F(VlmhostCommand, TextByIdentifierOrPidWithNegativeValues) {
    struct Case { std::vector<std::string> args; const char* text; };
    const Case cases[] = {
        {{"text", plugin, "Gain", "-6"}, "-6.0 dB\n"},
        {{"text", plugin, "2", "-6.04"}, "-6.0 dB\n"},
        {{"text", plugin, "Gain", "-30"}, "-24.0 dB\n"},
        {{"text", plugin, "Mode", "2.9"}, "C\n"},
        {{"text", plugin, "MasterBypassID", "1"}, "on\n"},
    };
    for (const Case& c : cases) {
        const Result r = Vlmhost(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.text) << c.args[2] << " " << c.args[3];
    }
}

TEST_F(VlmhostCommand, BypassCopiesAMonoInputToBothOutputs) {
    AudioData input = GenerateTestSignal(44100, 1, 0.5);
    WriteFloatWav(file("in.wav"), input);
    const Result r = Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("out.wav"), "--channels", "1-2",
                          "--bypass", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"latency\": 0, \"frames\": 22050"), std::string::npos) << r.out;
    const AudioData output = ReadAudioFile(file("out.wav"));
    EXPECT_EQ(output.sampleRate, 44100);
    ASSERT_EQ(output.channels.size(), 2u);
    EXPECT_EQ(output.channels[0], input.channels[0]);
    EXPECT_EQ(output.channels[1], input.channels[0]);
}

TEST_F(VlmhostCommand, RenderIsIndependentOfTheHostBlockSize) {
    const Result small = Vlmhost({"render", plugin, "--out", file("small.wav"), "--block", "100", "--set", "Gain=-6"});
    const Result large = Vlmhost({"render", plugin, "--out", file("large.wav"), "--block", "4096", "--set", "Gain=-6"});
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(large.status, 0) << large.err;
    const AudioData a = ReadAudioFile(file("small.wav")), b = ReadAudioFile(file("large.wav"));
    EXPECT_EQ(a.frames(), 480000u);
    EXPECT_EQ(a.channels, b.channels);
    const AudioData dry = GenerateTestSignal(48000, 2);
    EXPECT_NEAR(b.channels[1][240000], dry.channels[1][240000] * std::pow(10.0, -6.0 / 20.0), 1e-5);
}

TEST_F(VlmhostCommand, StateSaveAndLoadRestoresEveryParameter) {
    // The preset ("Loud") first, then each --set over it.
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "Gain=-3.5", "--set", "Mode=2", "--preset", "1", "--out",
                   file("s.state")}).status, 0);
    const Result loaded = Vlmhost({"state", "load", plugin, file("s.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "{\"MasterBypassID\": 0, \"Master On/Off\": 1, \"HQ Mode\": 0, \"Gain\": -3.5, \"Mode\": 2, "
                          "\"Multiplier\": 2, \"Width\": 50, \"Cutoff\": 2000, \"Preset\": 1}\n");
}

// Every refusal: one line on stderr that says what is wrong, nothing on
// stdout, a non-zero status, and no file written or left behind.
TEST_F(VlmhostCommand, ErrorsPrintOneClearLineAndWriteNothing) {
    WriteFloatWav(file("stereo.wav"), GenerateTestSignal(48000, 2, 0.1));
    WriteFloatWav(file("mono.wav"), GenerateTestSignal(48000, 1, 0.1));
    for (const int rate : {1, 100, 149, 150, 7999, 768001}) {
        AudioData audio = GenerateTestSignal(48000, 2, 0.01);
        audio.sampleRate = rate;
        WriteFloatWav(file(("rate" + std::to_string(rate) + ".wav").c_str()), audio);
    }
    std::ofstream(file("junk.state")) << "not a state";
    const std::vector<uint8_t> good = SavedState(plugin, {});
    WriteBytes(file("trailing.state"), good, std::vector<uint8_t>(1000, 'x'));
    WriteBytes(file("huge.state"), good, std::vector<uint8_t>(3u << 20, 0));
    std::vector<uint8_t> countless = good;
    PutCount(countless, 0xFFFFFFFFu);
    WriteBytes(file("countless.state"), countless, {});
    fs::create_directory(file("folder"));
    const std::string out = file("o.wav");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"render", "nowhere.so", "--out", out}, "unknown plug-in \"nowhere.so\""},
        {{"render", plugin, "--out", out, "--set", "Nope=1"}, "unknown parameter \"Nope\""},
        {{"render", plugin, "--out", out, "--set", "Gain=loud"}, "invalid value \"loud\""},
        {{"render", plugin, "--out", out, "--channels", "2-1"}, "invalid --channels \"2-1\" (1-1, 1-2 or 2-2)"},
        {{"render", plugin, "--out", out, "--in", file("missing.wav")}, "cannot read"},
        {{"render", plugin, "--out", out, "--in", file("folder")}, "it is a directory"},
        {{"render", plugin, "--out", out, "--in", file("stereo.wav"), "--channels", "1-1"}, "has 2 channel(s), the layout 1"},
        {{"render", plugin, "--out", out, "--in", file("mono.wav")},
         "has 1 channel(s), the layout 2 (try --channels 1-1 or --channels 1-2)"},
        {{"render", plugin, "--out", out, "--block", "0"}, "invalid --block \"0\" (a whole number from 1 to 65536)"},
        {{"render", plugin, "--out", out, "--block", "1.5"}, "invalid --block \"1.5\" (a whole number from 1 to 65536)"},
        {{"render", plugin, "--out", out, "--block", "1e20"}, "invalid --block \"1e20\" (a whole number from 1 to 65536)"},
        {{"render", plugin, "--out", out, "--block", "2147483648"}, "invalid --block"},
        {{"render", plugin, "--out", out, "--rate", "-5"}, "invalid --rate \"-5\" (a whole number from 8000 to 768000)"},
        {{"render", plugin, "--out", out, "--rate", "44100.5"}, "invalid --rate \"44100.5\" (a whole number from 8000 to 768000)"},
        {{"render", plugin, "--out", out, "--rate", "1e300"}, "invalid --rate"},
        {{"render", plugin, "--out", out, "--in", file("rate1.wav")}, "its rate of 1 Hz is outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate100.wav")}, "its rate of 100 Hz is outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate149.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate150.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate7999.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate768001.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--sidechain", file("stereo.wav")}, "has no side-chain input"},
        {{"render", plugin, "--out", out, "--preset", "99"}, "no preset 99 (the presets are 0 to 3)"},
        {{"render", plugin, "--out", out, "--preset", "No Such"}, "no preset named \"No Such\""},
        {{"render", plugin, "--out", out, "--set", "Preset=3"}, "use --preset N|NAME"},
        {{"render", plugin, "--out", out, "--set", "7=3"}, "use --preset N|NAME"},
        {{"render", VLM_DRIFT_DELIVERABLE, "--out", out, "--preset", "99"}, "no preset 99 (the presets are 0 to 44)"},
        {{"render", VLM_DRIFT_DELIVERABLE, "--out", out, "--preset", "No Such"}, "no preset named \"No Such\""},
        {{"render", VLM_DRIFT_DELIVERABLE, "--out", out, "--set", "Preset=3"}, "use --preset N|NAME"},
        {{"render", plugin, "--out", "-", "--json"}, "--json and --out - would share standard output"},
        {{"render", plugin, "--out", file("folder")}, "cannot write " + file("folder") + ": it is a directory"},
        {{"render", plugin, "--out", file("missing/o.wav")}, "No such file or directory"},
        {{"render", plugin}, "render needs --out OUT.wav"},
        {{"render"}, "usage: vlmhost render PLUGIN --out OUT.wav [options] (vlmhost render --help)"},
        {{"text", plugin, "Gain"}, "usage: vlmhost text PLUGIN PARAM VALUE"},
        {{"state", "save", plugin, "--out", file("folder")}, "it is a directory"},
        {{"state", "save", plugin, "--out", file("missing/s.state")}, "No such file or directory"},
        {{"state", "save", plugin, "--preset", "No Such", "--out", file("s.state")}, "no preset named \"No Such\""},
        {{"state", "load", plugin, file("junk.state")}, "not a saved AAX state"},
        {{"state", "load", plugin, file("folder")}, "it is a directory, not a saved state"},
        {{"state", "load", plugin, file("missing.state")}, "cannot read"},
        {{"state", "load", plugin, file("trailing.state")}, "holds 1000 bytes after its last chunk"},
        {{"state", "load", plugin, file("huge.state")}, "a saved state holds at most 1048576"},
        {{"state", "load", plugin, file("countless.state")}, "the state file is truncated"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{}, "no command"},
    };
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().string());
        return names;
    };
    const std::set<std::string> before = entries();
    for (const Case& c : cases) {
        const Result r = Vlmhost(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_NE(r.status, 0) << what;
        EXPECT_TRUE(r.out.empty()) << what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.starts_with("vlmhost: ")) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << "expected \"" << c.says << "\" in " << r.err;
        EXPECT_EQ(entries(), before) << what;
    }
}

// Help is the usage as a short list, one option a line, on stdout, status 0.
TEST_F(VlmhostCommand, HelpPrintsTheUsageOneOptionALine) {
    struct Case {
        std::vector<std::string> args;
        bool whole;
    };
    const Case cases[] = {{{"--help"}, true},           {{"-h"}, true},
                          {{"help"}, true},             {{"render", "--help"}, false},
                          {{"render", plugin, "--out", file("x.wav"), "-h"}, false}};
    for (const Case& c : cases) {
        const Result r = Vlmhost(c.args);
        EXPECT_EQ(r.status, 0) << c.args.front();
        EXPECT_TRUE(r.err.empty());
        EXPECT_TRUE(r.out.starts_with("usage:\n  vlmhost ")) << r.out;
        EXPECT_NE(r.out.find("\n    --block N            host block size, 1 to 65536 (default 512)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n    --preset N|NAME "), std::string::npos);
        EXPECT_EQ(r.out.find("vlmhost validate") != std::string::npos, c.whole) << r.out;
    }
    EXPECT_FALSE(fs::exists(file("x.wav")));
}

TEST_F(VlmhostCommand, DriftRendersTheGeneratedSignalWithItsLatency) {
    for (const char* block : {"512", "4096"}) {
        const Result r = Vlmhost({"render", VLM_DRIFT_DELIVERABLE, "--out", file("drift.wav"), "--block", block, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("{\"latency\": 8, \"frames\": 480000, \"peak\": ["), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"nonFinite\": 0}"), std::string::npos) << r.out;
    }
    AudioData input = GenerateTestSignal(48000, 1, 0.5);
    WriteFloatWav(file("mono.wav"), input);
    const Result bypassed = Vlmhost({"render", VLM_DRIFT_DELIVERABLE, "--in", file("mono.wav"), "--out", file("b.wav"),
                                     "--channels", "1-2", "--bypass", "--json"});
    ASSERT_EQ(bypassed.status, 0) << bypassed.err;
    EXPECT_NE(bypassed.out.find("\"latency\": 0"), std::string::npos);
    const AudioData output = ReadAudioFile(file("b.wav"));
    EXPECT_EQ(output.channels[0], input.channels[0]);
    EXPECT_EQ(output.channels[1], input.channels[0]);
}

TEST_F(VlmhostCommand, DriftStateRoundTripAndTexts) {
    ASSERT_EQ(Vlmhost({"state", "save", VLM_DRIFT_DELIVERABLE, "--set", "Wet/Dry=40", "--set", "BPM=97.34", "--set",
                       "Analog Mode=2", "--preset", "Grungy", "--out", file("d.state")}).status, 0);
    const Result loaded = Vlmhost({"state", "load", VLM_DRIFT_DELIVERABLE, file("d.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (const char* expected : {"\"Wet/Dry\": 40", "\"BPM\": 97.3000031", "\"Analog Mode\": 2", "\"Analog Color\": 200",
                                 "\"Analog Saturation\": 200", "\"Preset\": 39"})
        EXPECT_NE(loaded.out.find(expected), std::string::npos) << expected << " in " << loaded.out;
    EXPECT_EQ(Vlmhost({"text", VLM_DRIFT_DELIVERABLE, "Analog Noise Gain", "-96"}).out, "Off dB\n");
    EXPECT_EQ(Vlmhost({"text", VLM_DRIFT_DELIVERABLE, "19", "-95.9"}).out, "-95.9 dB\n");
    EXPECT_EQ(Vlmhost({"text", VLM_DRIFT_DELIVERABLE, "Input Gain", "-30"}).out, "-24.0 dB\n");
}

// What a render says on stderr and still does: bad samples in the input cost
// only their own samples, a truncated file renders what it holds, a clamped
// value names its range.
TEST_F(VlmhostCommand, RenderWarnsOnStderrAndGoesOn) {
    const float inf = std::numeric_limits<float>::infinity();
    AudioData bad = GenerateTestSignal(48000, 2, 0.5);
    AudioData zeroed = bad;
    bad.channels[0][1000] = std::nanf("");
    bad.channels[1][2000] = inf;
    bad.channels[1][3000] = -inf;
    zeroed.channels[0][1000] = zeroed.channels[1][2000] = zeroed.channels[1][3000] = 0.0f;
    WriteFloatWav(file("bad.wav"), bad);
    WriteFloatWav(file("zeroed.wav"), zeroed);
    // A header that announces 48000 frames over 1000 frames of data.
    WriteFloatWav(file("short.wav"), GenerateTestSignal(48000, 2, 1.0));
    const auto fullSize = fs::file_size(file("short.wav"));
    fs::resize_file(file("short.wav"), fullSize - 47000 * 2 * sizeof(float));

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--in", file("bad.wav")}, "vlmhost: the input holds 3 non-finite sample(s) (NaN or infinity); the plug-in hears silence there\n"},
        {{"--in", file("short.wav")}, "vlmhost: " + file("short.wav") + " announces 48000 frames and holds 1000; rendering those\n"},
        {{"--set", "Gain=30"}, "vlmhost: Gain 30 is outside -24 to 12; set to 12\n"},
        {{"--set", "Cutoff=-1e30"}, "vlmhost: Cutoff -1e+30 is outside 20 to 20000; set to 20\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", plugin, "--out", file("o.wav"), "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Vlmhost(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.says);
        EXPECT_NE(r.out.find("\"nonFinite\": 0}"), std::string::npos) << r.out;
    }
    EXPECT_EQ(ReadAudioFile(file("o.wav")).frames(), 480000u);
    ASSERT_EQ(Vlmhost({"render", plugin, "--in", file("short.wav"), "--out", file("o.wav")}).status, 0);
    EXPECT_EQ(ReadAudioFile(file("o.wav")).frames(), 1000u);

    // Through the fixture and through Drift (in processes of their own, so
    // Drift's noise starts alike): the bad file renders as the zeroed one.
    for (const std::string& p : {plugin, std::string(VLM_DRIFT_DELIVERABLE)}) {
        ASSERT_EQ(Spawn({"render", p, "--in", file("bad.wav"), "--out", file("bad-out.wav")}), 0);
        ASSERT_EQ(Spawn({"render", p, "--in", file("zeroed.wav"), "--out", file("zeroed-out.wav")}), 0);
        EXPECT_EQ(ReadAudioFile(file("bad-out.wav")).channels, ReadAudioFile(file("zeroed-out.wav")).channels) << p;
    }
}

// A WAV goes to standard output ("-", or /dev/stdout as a pipe), straight into
// a FIFO, and through a symlink that stays a symlink.
TEST_F(VlmhostCommand, OutputStreamsToPipesAndFollowsSymlinks) {
    const std::string reference = file("reference.wav");
    ASSERT_EQ(Vlmhost({"render", plugin, "--out", reference}).status, 0);
    const std::string expected = Slurp(reference);
    ASSERT_EQ(ReadAudioFile(reference).frames(), 480000u);

    const Result toStdout = Vlmhost({"render", plugin, "--out", "-"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_TRUE(toStdout.out == expected);

    const std::string command = std::string("'") + VLM_VLMHOST + "' render '" + plugin + "' --out /dev/stdout | cat";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string piped;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) piped.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_TRUE(piped == expected) << piped.size() << " bytes";

    const std::string fifo = file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string fromFifo;
    std::thread reader([&] { fromFifo = Slurp(fifo); });
    const Result r = Vlmhost({"render", plugin, "--out", fifo});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fromFifo == expected);
    EXPECT_TRUE(fs::is_fifo(fifo));

    fs::create_directory(file("target"));
    fs::create_symlink("target/real.wav", file("link.wav"));  // dangling until the render
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Vlmhost({"render", plugin, "--out", file("link.wav")}).status, 0);
        EXPECT_TRUE(fs::is_symlink(file("link.wav")));
        EXPECT_TRUE(Slurp(file("target/real.wav")) == expected);
    }
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"reference.wav", "fifo", "target", "real.wav", "link.wav"}));
}

// Eight renders into one file at once all succeed, and the file holds one
// whole render; no temporary file stays behind.
TEST_F(VlmhostCommand, ConcurrentRendersToOneFileAllSucceed) {
    const std::string out = file("shared.wav");
    std::vector<std::thread> renders;
    std::vector<int> status(8, -1);
    for (std::size_t i = 0; i < status.size(); ++i)
        renders.emplace_back([&, i] { status[i] = Spawn({"render", plugin, "--block", std::to_string(100 + i), "--out", out}); });
    for (std::thread& render : renders) render.join();
    EXPECT_EQ(status, std::vector<int>(8, 0));
    ASSERT_EQ(Vlmhost({"render", plugin, "--out", file("single.wav")}).status, 0);
    EXPECT_TRUE(Slurp(out) == Slurp(file("single.wav")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// A preset by name or number renders its values, as if each were given with
// --set; describe lists the names.
TEST_F(VlmhostCommand, PresetsApplyTheirValues) {
    WriteFloatWav(file("in.wav"), GenerateTestSignal(48000, 2, 1.0));
    const std::string drift = VLM_DRIFT_DELIVERABLE;
    const std::vector<std::string> grungy = {
        "Master On/Off=1", "Rate Mode=0",     "Speed=0.55",           "Note=6",          "BPM=120",
        "Tempo Sync=1",    "Amount=0",        "Amount Multiplier=0",  "Shape=0",         "Wet/Dry=0",
        "Analog On/Off=1", "Analog Color=200", "Analog Saturation=200", "Analog Mode=1",  "Input Gain=0",
        "Output Gain=0",   "Stereo Phase=0",  "Phase Offset=0",       "Flutter Amount=50", "Analog Noise Gain=-6",
        "Random Mode=0",   "Random Speed=1",  "Random Amount=100",    "Random Smoothing=100"};
    std::vector<std::string> byHand = {"render", drift, "--in", file("in.wav"), "--out", file("by-hand.wav")};
    for (const std::string& set : grungy) byHand.insert(byHand.end(), {"--set", set});
    ASSERT_EQ(Spawn(byHand), 0);
    ASSERT_EQ(Spawn({"render", drift, "--in", file("in.wav"), "--out", file("default.wav")}), 0);
    for (const char* preset : {"Grungy", "39"}) {
        ASSERT_EQ(Spawn({"render", drift, "--in", file("in.wav"), "--out", file("preset.wav"), "--preset", preset}), 0);
        EXPECT_EQ(ReadAudioFile(file("preset.wav")).channels, ReadAudioFile(file("by-hand.wav")).channels) << preset;
    }
    EXPECT_NE(ReadAudioFile(file("default.wav")).channels, ReadAudioFile(file("by-hand.wav")).channels);

    // "x" in a preset keeps that parameter; names are matched whole.
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "Mode=2", "--preset", "Keep Mode", "--out", file("k.state")}).status, 0);
    EXPECT_EQ(Vlmhost({"state", "load", plugin, file("k.state")}).out,
              "{\"MasterBypassID\": 0, \"Master On/Off\": 1, \"HQ Mode\": 0, \"Gain\": -3, \"Mode\": 2, "
              "\"Multiplier\": 0, \"Width\": 50, \"Cutoff\": 500, \"Preset\": 3}\n");
    EXPECT_NE(Vlmhost({"state", "save", plugin, "--preset", "keep mode", "--out", file("k.state")}).status, 0);

    EXPECT_NE(Vlmhost({"describe", plugin}).out.find("\"presets\": [\"Init\", \"Loud\", \"Wide\", \"Keep Mode\"]}"),
              std::string::npos);
    const std::string described = Vlmhost({"describe", drift}).out;
    EXPECT_NE(described.find("\"presets\": [\"33.3 RPM Vinyl\", \"45 RPM Vinyl\""), std::string::npos);
    EXPECT_NE(described.find("\"Max Color 15 IPS\", \"Colorful Crunch\", \"Grungy\", \"Screaming Cassette\""),
              std::string::npos);
}

// --align drops the latency from the start and runs the tail out: Drift's dry
// path then gives back the input in place, at its length.
TEST_F(VlmhostCommand, AlignLinesTheOutputUpWithTheInput) {
    const AudioData input = GenerateTestSignal(48000, 2, 0.25);
    WriteFloatWav(file("in.wav"), input);
    for (const bool align : {false, true}) {
        std::vector<std::string> args = {"render", VLM_DRIFT_DELIVERABLE, "--in", file("in.wav"), "--out", file("o.wav"),
                                         "--set", "Wet/Dry=0", "--set", "Analog On/Off=0", "--block", "1000"};
        if (align) args.push_back("--align");
        const Result r = Vlmhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const AudioData output = ReadAudioFile(file("o.wav"));
        ASSERT_EQ(output.frames(), input.frames());
        const std::size_t shift = align ? 0 : 8;
        double worst = 0;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 4800; i + shift < input.frames(); ++i)
                worst = std::max(worst, std::fabs(double(output.channels[c][i + shift]) - input.channels[c][i]));
        EXPECT_LT(worst, 2e-6) << (align ? "aligned" : "as rendered");
    }
}

// --pretty indents the same JSON: one member a line, two spaces a level.
TEST_F(VlmhostCommand, DescribePrettyIndentsTheSameJson) {
    const std::string compact = Vlmhost({"describe", plugin}).out;
    const Result pretty = Vlmhost({"describe", plugin, "--pretty"});
    ASSERT_EQ(pretty.status, 0) << pretty.err;
    EXPECT_TRUE(pretty.out.starts_with("{\n  \"kind\": \"aax\",\n  \"file\": \"vlm2-Fixture-FX2X.so\",\n")) << pretty.out;
    EXPECT_NE(pretty.out.find("\n  \"names\": [\n    \"Vlm Fixture (FX2X)\",\n"), std::string::npos);
    EXPECT_NE(pretty.out.find("\n      \"name\": \"Master Bypass\",\n"), std::string::npos);
    const auto squeeze = [](const std::string& json) {
        std::string out;
        bool inString = false;
        for (std::size_t i = 0; i < json.size(); ++i) {
            if (json[i] == '"' && (i == 0 || json[i - 1] != '\\')) inString = !inString;
            if (inString || (json[i] != ' ' && json[i] != '\n')) out += json[i];
        }
        return out;
    };
    EXPECT_EQ(squeeze(pretty.out), squeeze(compact));
}

// Every chunk a state file holds is read, however many there are: of 70
// chunks, the last two (saved with Gain -7) decide, not the first 64.
TEST_F(VlmhostCommand, StateLoadReadsEveryChunkTheFileHolds) {
    const std::vector<uint8_t> early = SavedState(plugin, {"Gain=-3"}), late = SavedState(plugin, {"Gain=-7"});
    const std::size_t countAt = ChunkCountAt(early);
    ASSERT_EQ(early[countAt], 2);
    const std::vector<uint8_t> earlyChunks(early.begin() + std::ptrdiff_t(countAt + 4), early.end());
    const std::vector<uint8_t> lateChunks(late.begin() + std::ptrdiff_t(countAt + 4), late.end());
    std::vector<uint8_t> state(early.begin(), early.begin() + std::ptrdiff_t(countAt + 4));
    PutCount(state, 70);
    for (int i = 0; i < 34; ++i) state.insert(state.end(), earlyChunks.begin(), earlyChunks.end());
    state.insert(state.end(), lateChunks.begin(), lateChunks.end());
    WriteBytes(file("many.state"), state, {});
    const Result loaded = Vlmhost({"state", "load", plugin, file("many.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("\"Gain\": -7,"), std::string::npos) << loaded.out;
}
