// `vlmhost` on both kinds of plug-in through its one command path: every case
// runs on the fixture's AAX deliverable and on its Audio Unit effect (and,
// for presets, on Pulse Engine as an AAX deliverable and as an Audio Unit
// test effect), from tables of cases.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "hosts/testing/VLMHostRenderChecks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace vlm::host;
using vlm::hosttesting::ExpectRefused;
using vlm::hosttesting::RefusedCase;
using vlm::hosttesting::Result;
using vlm::hosttesting::Slurp;
using vlm::hosttesting::Spawn;

namespace {

struct Kind {
    const char* name;
    std::string fixture;    // the fixture product's deliverable of this kind
    std::string pulse;      // Pulse Engine of this kind (presets offered per layout)
    std::string notAState;  // what `state load` says of bytes that are no saved state
};

std::string ProductDeliverable(const std::string& file) {
    for (const std::string& path : vlm::hosttesting::SplitList(VLM_PRODUCT_DELIVERABLES))
        if (fs::path(path).filename() == file)
            return path;
    return {};
}

const Kind kKinds[] = {
    {"aax", VLM_FIXTURE_DELIVERABLE, ProductDeliverable("vlm2-PulseEngine-PE2X.so"), "not a saved AAX state"},
    {"au", VLM_AU_FIXTURE_EFFECT,
     (fs::path(VLM_AU_FIXTURE_EFFECT).parent_path().parent_path() / "au-view-effects" /
      "vlm2-PulseEngine-PE2X.so")
         .string(),
     "not a saved Audio Unit state"},
};

// A WAV of 32-bit floats written byte by byte, for headers the writer
// would not make.
void WriteRawWav(const std::string& path, uint16_t channels, uint32_t rate, uint32_t frames,
                 uint32_t announcedDataBytes) {
    const auto u32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char(v >> (8 * i));
    };
    const auto u16 = [](std::string& out, uint32_t v) {
        out += char(v);
        out += char(v >> 8);
    };
    std::string bytes = "RIFF";
    u32(bytes, 36 + frames * channels * 4u);
    bytes += "WAVEfmt ";
    u32(bytes, 16);
    u16(bytes, 3);
    u16(bytes, channels);
    u32(bytes, rate);
    u32(bytes, rate * channels * 4u);
    u16(bytes, channels * 4u);
    u16(bytes, 32);
    bytes += "data";
    u32(bytes, announcedDataBytes);
    bytes.append(std::size_t(frames) * channels * 4u, '\0');
    std::ofstream(path, std::ios::binary) << bytes;
}

// The first 8 KB of a deliverable (a copy cut short) under `name` in `dir`,
// with the bundle of an Audio Unit effect beside it.
std::string CutShortCopy(const std::string& deliverable, const fs::path& dir, const std::string& name) {
    std::ifstream whole(deliverable, std::ios::binary);
    std::string head(8192, '\0');
    whole.read(head.data(), std::streamsize(head.size()));
    std::ofstream(dir / (name + ".so"), std::ios::binary) << head;
    const fs::path bundle = fs::path(deliverable).replace_extension(".bundle");
    if (fs::exists(bundle))
        fs::create_directory_symlink(bundle, dir / (name + ".bundle"));
    return (dir / (name + ".so")).string();
}

class VlmhostKinds : public vlm::hosttesting::VLMHostCommandTest, public ::testing::WithParamInterface<Kind> {
protected:
    VlmhostKinds() : VLMHostCommandTest(GetParam().fixture) {}
    const Kind& kind() const { return GetParam(); }
};

}  // namespace

// Every refusal: one line on stderr that says what is wrong, nothing on
// stdout, a non-zero status, and nothing written, replaced or left behind.
TEST_P(VlmhostKinds, RefusalsPrintOneClearLineAndWriteNothing) {
    WriteFloatWav(file("stereo.wav"), GenerateTestSignal(48000, 2, 0.1));
    WriteFloatWav(file("mono.wav"), GenerateTestSignal(48000, 1, 0.1));
    for (const int rate : {1, 100, 7999, 768001}) {
        AudioData audio = GenerateTestSignal(48000, 2, 0.01);
        audio.sampleRate = rate;
        WriteFloatWav(file(("rate" + std::to_string(rate) + ".wav").c_str()), audio);
    }
    WriteRawWav(file("nine.wav"), 9, 48000, 100, 3600);
    WriteRawWav(file("no-channels.wav"), 0, 48000, 100, 800);
    WriteRawWav(file("no-rate.wav"), 2, 0, 100, 800);
    std::ofstream(file("junk.wav")) << "not audio at all";
    std::ofstream(file("junk.state")) << "not a state";
    std::ofstream(file("huge.state")) << std::string(3u << 20, 'x');
    fs::create_directory(file("folder"));
    fs::create_symlink("loop-b", file("loop-a"));
    fs::create_symlink("loop-a", file("loop-b"));
    fs::create_symlink("stereo.wav", file("stereo-link.wav"));
    const std::string cut = CutShortCopy(plugin, dir, "cut");
    const std::string out = file("o.wav");
    const Kind& k = kind();
    const std::vector<RefusedCase> cases = {
        // Whole numbers in the documented ranges.
        {{"render", plugin, "--out", out, "--block", "1.5"},
         "invalid --block \"1.5\" (a whole number from 1 to 65536)"},
        {{"render", plugin, "--out", out, "--block", "65537"}, "invalid --block \"65537\""},
        {{"render", plugin, "--out", out, "--rate", "44100.5"},
         "invalid --rate \"44100.5\" (a whole number from 8000 to 768000)"},
        // File rates outside 8 to 768 kHz.
        {{"render", plugin, "--out", out, "--in", file("rate1.wav")},
         "its rate of 1 Hz is outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate100.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate7999.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate768001.wav")}, "outside 8000 to 768000 Hz"},
        // Standard output, and the output's name.
        {{"render", plugin, "--out", "-", "--json"}, "--json and --out - would share standard output"},
        {{"render", plugin, "--out", ""}, "--out needs a file name"},
        {{"state", "save", plugin, "--out", ""}, "--out needs a file name"},
        {{"render", plugin, "--out", file("folder")},
         "cannot write " + file("folder") + ": it is a directory"},
        {{"render", plugin, "--out", file("missing/o.wav")}, "No such file or directory"},
        {{"state", "save", plugin, "--out", file("folder")}, "it is a directory"},
        // A loop of links is refused, not replaced.
        {{"render", plugin, "--out", file("loop-a")}, "Too many levels of symbolic links"},
        {{"state", "save", plugin, "--out", file("loop-a")}, "Too many levels of symbolic links"},
        // The output would replace the input (by its name or through a link).
        {{"render", plugin, "--in", file("stereo.wav"), "--out", file("stereo.wav")}, "is the input file"},
        {{"render", plugin, "--in", file("stereo-link.wav"), "--out", file("stereo.wav")},
         "is the input file"},
        // The layout hint, and what is wrong with a file.
        {{"render", plugin, "--out", out, "--in", file("mono.wav")},
         "has 1 channel(s), the layout 2 (try --channels 1-"},
        {{"render", plugin, "--out", out, "--channels", "2-1"},
         "invalid --channels \"2-1\" (1-1, 1-2 or 2-2)"},
        {{"render", plugin, "--out", out, "--in", file("nine.wav")},
         "has 9 channels; this host reads files of 1 to 8"},
        {{"render", plugin, "--out", out, "--in", file("no-channels.wav")},
         "its WAV header gives 0 channels"},
        {{"render", plugin, "--out", out, "--in", file("no-rate.wav")},
         "its WAV header gives a sample rate of 0 Hz"},
        {{"render", plugin, "--out", out, "--in", file("junk.wav")}, "not an audio file this host reads"},
        {{"render", plugin, "--out", out, "--set", "Nope=1"}, "unknown parameter \"Nope\""},
        {{"render", plugin, "--out", out, "--set", "Gain=loud"}, "invalid value \"loud\""},
        // Saved states are bounded and checked before they are read.
        {{"state", "load", plugin, file("junk.state")}, k.notAState},
        {{"state", "load", plugin, file("huge.state")}, "a saved state holds at most 1048576"},
        {{"state", "load", plugin, file("folder")}, "it is a directory, not a saved state"},
        {{"state", "load", plugin, file("missing.state")}, "cannot read"},
        // A copy cut short is refused before it is loaded.
        {{"describe", cut}, "a copy cut short?"},
        {{"render", cut, "--out", out}, "a copy cut short?"},
        {{"text", cut, "Gain", "1"}, "a copy cut short?"},
        {{"state", "save", cut, "--out", file("s.state")}, "a copy cut short?"},
        {{"state", "load", cut, file("junk.state")}, "a copy cut short?"},
        {{"editor", cut, "--png", file("e.png")}, "a copy cut short?"},
        // Where the picture goes is checked before the run.
        {{"editor", plugin, "--png", file("folder"), "--seconds", "3600"}, "it is a directory"},
        {{"editor", plugin, "--png", file("missing/e.png"), "--seconds", "3600"},
         "No such file or directory"},
    };
    ExpectRefused(cases, dir, [&](const std::vector<std::string>& args) { return Vlmhost(args); });
    EXPECT_TRUE(fs::is_symlink(file("loop-a")));

    // A window needs a display; without one the command says so in one line.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::setenv("DISPLAY", "", 1);
    const Result window = Vlmhost({"editor", plugin});
    display ? ::setenv("DISPLAY", saved.c_str(), 1) : ::unsetenv("DISPLAY");
    EXPECT_EQ(window.status, 1);
    EXPECT_EQ(window.err,
              "vlmhost: cannot open a window: DISPLAY is not set (--png OUT.png draws the editor "
              "offscreen)\n");

    // `list` names a copy cut short and lists the rest.
    fs::copy_file(plugin, file("whole.so"));
    if (fs::exists(fs::path(plugin).replace_extension(".bundle")))
        fs::create_directory_symlink(fs::path(plugin).replace_extension(".bundle"), file("whole.bundle"));
    const Result list = Vlmhost({"list", dir.string()});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1) << list.out;
    EXPECT_NE(list.out.find("\twhole.so\t"), std::string::npos) << list.out;
    EXPECT_TRUE(list.err.starts_with("vlmhost: cannot load " + cut + ": it holds 8192 bytes")) << list.err;
}

// A saved state with no size ahead (a FIFO, as /dev/zero would be) is
// read only up to the limit.
TEST_P(VlmhostKinds, StateLoadStopsReadingAStreamAtTheLimit) {
    const std::string fifo = file("endless");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader stops early; the writer then meets a closed pipe.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        std::ofstream stream(fifo, std::ios::binary);
        const std::string zeros(1 << 16, '\0');
        for (int i = 0; i < 32 && stream; ++i)
            stream.write(zeros.data(), std::streamsize(zeros.size()));
    });
    const Result r = Vlmhost({"state", "load", plugin, fifo});
    writer.join();
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vlmhost: " + fifo + " holds more than 1048576 bytes; a saved state holds at most that\n");
}

// What a command says on stderr and still does: values are kept inside their
// range before the plug-in sees them and a file
// whose header and data disagree renders what it holds.
TEST_P(VlmhostKinds, WarningsNameWhatWasChangedAndTheCommandGoesOn) {
    const float inf = std::numeric_limits<float>::infinity();
    AudioData bad = GenerateTestSignal(48000, 2, 0.5);
    bad.channels[0][1000] = std::nanf("");
    bad.channels[1][2000] = inf;
    bad.channels[1][3000] = -inf;
    WriteFloatWav(file("bad.wav"), bad);
    WriteFloatWav(file("short.wav"), GenerateTestSignal(48000, 2, 1.0));
    fs::resize_file(file("short.wav"), fs::file_size(file("short.wav")) - 47000 * 2 * sizeof(float));
    WriteRawWav(file("unfinished.wav"), 2, 48000, 4800, 0);
    struct Case {
        std::vector<std::string> args;  // after `render PLUGIN --out o.wav --json`
        std::string says;
        std::string frames;
    };
    const Case cases[] = {
        {{"--set", "Gain=30"}, "vlmhost: Gain 30 is outside -24 to 12; set to 12\n", "480000"},
        {{"--set", "Gain=1e300"}, "vlmhost: Gain 1e300 is outside -24 to 12; set to 12\n", "480000"},
        {{"--set", "Cutoff=-1e30"}, "vlmhost: Cutoff -1e30 is outside 20 to 20000; set to 20\n", "480000"},
        {{"--set", "Master On/Off=-2"}, "vlmhost: Master On/Off -2 is outside 0 to 1; set to 0\n", "480000"},
        {{"--set", "Master On/Off=-0.0001"},
         "vlmhost: Master On/Off -0.0001 is outside 0 to 1; set to 0\n",
         "480000"},
        // Inside the range an on/off parameter is on for any value but 0.
        {{"--set", "Master On/Off=0.4"}, "", "480000"},
        {{"--set", "Gain=12.0000001"}, "", "480000"},  // a limit typed in more digits is the limit
        {{"--in", file("bad.wav")},
         "vlmhost: the input holds 3 non-finite sample(s) (NaN or infinity); the plug-in hears silence "
         "there\n",
         "24000"},
        {{"--in", file("short.wav")},
         "vlmhost: " + file("short.wav") + " announces 48000 frames and holds 1000; rendering those\n",
         "1000"},
        {{"--in", file("unfinished.wav")},
         "vlmhost: " + file("unfinished.wav") +
             " announces 0 frames (its data size is 0) and holds 4800 after its header; rendering none (was "
             "it "
             "left unfinished?)\n",
         "0"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", plugin, "--out", file("o.wav"), "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Vlmhost(args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.says);
        EXPECT_NE(r.out.find("\"frames\": " + c.frames + ","), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"nonFinite\": 0}"), std::string::npos) << r.out;
        EXPECT_EQ(ReadAudioFile(file("o.wav")).frames(), std::stoul(c.frames));
    }
    // What a state saves is the value the warning names, not the one typed.
    const Result saved = Vlmhost({"state", "save", plugin, "--set", "Gain=1e300", "--set",
                                  "Master On/Off=-0.0001", "--out", file("s.state")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const Result loaded = Vlmhost({"state", "load", plugin, file("s.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("\"Master On/Off\": 0, "), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find("\"Gain\": 12, "), std::string::npos) << loaded.out;
}

// --stats: the plug-in's own CPU time and the slowest block that a second
// instance beside it repeats. The broken fixtures spend 3 ms of thread CPU
// time (18 times a 32-frame block at 192 kHz) on the block where the gain
// reaches full: every instance does, or only the first in the process.
TEST_P(VlmhostKinds, StatsNameTheSlowestBlockThatRepeats) {
    WriteFloatWav(file("in.wav"), GenerateTestSignal(192000, 2, 0.05));
    const auto stats = [&](const std::string& deliverable) {
        const Result r = Vlmhost({"render", deliverable, "--in", file("in.wav"), "--out", file("o.wav"),
                                  "--block", "32", "--set", "Gain=12", "--json", "--stats"});
        EXPECT_EQ(r.status, 0) << r.err;
        const double cpu = std::stod(vlm::hosttesting::JsonField(r.out, "processCpu"));
        EXPECT_GT(cpu, 0.0);
        EXPECT_NEAR(std::stod(vlm::hosttesting::JsonField(r.out, "rtf")), 0.05 / cpu, 1e-6 / cpu);
        return std::stod(vlm::hosttesting::JsonField(r.out, "slowestBlock"));
    };
    EXPECT_LT(stats(plugin), 5.0);
    if (std::string(kind().name) == "aax") {
        const fs::path broken(VLM_BROKEN_DIR);
        EXPECT_GT(stats((broken / "vlm2-Fixture-slow.so").string()), 17.0);
        EXPECT_LT(stats((broken / "vlm2-Fixture-slow-once.so").string()), 5.0);
    }
    const Result plain =
        Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("o.wav"), "--stats"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(plain.out.starts_with("process CPU ")) << plain.out;
    EXPECT_NE(plain.out.find(" of its duration\n"), std::string::npos) << plain.out;
    EXPECT_NE(
        Vlmhost({"render", plugin, "--out", "-", "--stats"}).err.find("--stats and --out - would share"),
        std::string::npos);
}

// A limit is printed as the float it is, so that typing it back works.
TEST(VlmhostLimits, AreNamedSoThatTypingThemBackWorks) {
    const std::string drift = ProductDeliverable("vlm2-DriftEngine-DE2X.so");
    const fs::path out =
        fs::temp_directory_path() / ("vlmhost-limits-" + std::to_string(::getpid()) + ".state");
    const auto save = [&](const char* setting) {
        return vlm::hosttesting::Vlmhost({"state", "save", drift, "--set", setting, "--out", out.string()},
                                         fs::path(drift).parent_path().string());
    };
    const Result below = save("Speed=0.05");
    EXPECT_EQ(below.status, 0);
    EXPECT_EQ(below.err, "vlmhost: Speed 0.05 is outside 0.1 to 20; set to 0.1\n");
    for (const char* typedBack : {"Speed=0.1", "Speed=0.100000001"}) {
        const Result r = save(typedBack);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << typedBack;
    }
    fs::remove(out);
}

// Output goes straight into a FIFO (as into a device such as /dev/null),
// through a symlink that stays one (a dangling one included), and many saves
// into one file at once all succeed with one whole state; `--out -` is
// standard output, not a file named "-".
TEST_P(VlmhostKinds, OutputsGoIntoFifosThroughLinksAndToStandardOutput) {
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "Gain=-5", "--out", file("reference.state")}).status,
              0);
    const std::string expected = Slurp(file("reference.state"));
    ASSERT_FALSE(expected.empty());

    const std::string fifo = file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string fromFifo;
    std::thread reader([&] { fromFifo = Slurp(fifo); });
    const Result intoFifo = Vlmhost({"state", "save", plugin, "--set", "Gain=-5", "--out", fifo});
    reader.join();
    EXPECT_EQ(intoFifo.status, 0) << intoFifo.err;
    EXPECT_EQ(fromFifo, expected);
    EXPECT_TRUE(fs::is_fifo(fifo));

    fs::create_directory(file("target"));
    fs::create_symlink("target/real.state", file("link.state"));  // dangling until the save
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "Gain=-5", "--out", file("link.state")}).status,
                  0);
        EXPECT_TRUE(fs::is_symlink(file("link.state")));
        EXPECT_EQ(Slurp(file("target/real.state")), expected);
    }

    std::vector<std::thread> saves;
    std::vector<int> status(16, -1);
    for (std::size_t i = 0; i < status.size(); ++i)
        saves.emplace_back([&, i] {
            status[i] = Spawn({"state", "save", plugin, "--set", "Gain=-5", "--out", file("shared.state")});
        });
    for (std::thread& save : saves)
        save.join();
    EXPECT_EQ(status, std::vector<int>(16, 0));
    EXPECT_EQ(Slurp(file("shared.state")), expected);

    const Result toStdout = Vlmhost({"render", plugin, "--out", "-", "--rate", "8000"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    ASSERT_EQ(Vlmhost({"render", plugin, "--out", file("o.wav"), "--rate", "8000"}).status, 0);
    EXPECT_TRUE(toStdout.out == Slurp(file("o.wav")));

    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"reference.state", "fifo", "target", "real.state", "link.state",
                                            "shared.state", "o.wav"}));
}

// The options work on both kinds alike: any block size up to 65536 gives
// the same output, and --align lines a render with latency up with the input.
TEST_P(VlmhostKinds, EveryBlockSizeAndAlignWork) {
    const auto render = [&](const char* name, std::vector<std::string> more) {
        std::vector<std::string> args = {"render", plugin, "--out", file(name), "--json", "--rate", "44100"};
        args.insert(args.end(), more.begin(), more.end());
        const Result r = Vlmhost(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    };
    render("512.wav", {"--set", "Gain=-6"});
    const AudioData reference = ReadAudioFile(file("512.wav"));
    EXPECT_EQ(reference.frames(), 441000u);
    for (const char* block : {"1000", "4097", "65536"}) {
        render("other.wav", {"--set", "Gain=-6", "--block", block});
        EXPECT_EQ(ReadAudioFile(file("other.wav")).channels, reference.channels) << block;
    }
    // HQ Mode adds latency; aligned, the output lies where the plain one does
    // (the AAX fixture switches its quality mode a tenth of a second into a
    // render, so the comparison starts after that).
    render("plain.wav", {});
    const std::string late = render("late.wav", {"--set", "HQ Mode=1"});
    const std::string aligned = render("aligned.wav", {"--set", "HQ Mode=1", "--align"});
    const std::string latency = vlm::hosttesting::JsonField(late, "latency");
    EXPECT_GT(std::stoi(latency), 0);
    EXPECT_EQ(vlm::hosttesting::JsonField(aligned, "latency"), latency);
    EXPECT_EQ(vlm::hosttesting::JsonField(aligned, "frames"), "441000");
    const AudioData plain = ReadAudioFile(file("plain.wav")), lateOut = ReadAudioFile(file("late.wav")),
                    alignedOut = ReadAudioFile(file("aligned.wav"));
    const auto distance = [&](const AudioData& a) {
        double worst = 0;
        for (std::size_t i = 20000; i < 400000; ++i)
            worst = std::max(worst, double(std::fabs(a.channels[0][i] - plain.channels[0][i])));
        return worst;
    };
    EXPECT_LT(distance(alignedOut), 0.02);
    EXPECT_GT(distance(lateOut), 0.1);
}

// Presets by name or number on both kinds, and `describe` marks the
// layouts a preset is offered at. Pulse Engine's "(Mono)" presets are offered
// at 1-1 only: the editor does not choose them at the stereo default, and the
// command says so.
TEST_P(VlmhostKinds, PresetsAndTheLayoutsTheyAreOfferedAt) {
    const std::string pulse = kind().pulse;
    ASSERT_TRUE(fs::exists(pulse)) << pulse;
    const Result describe = Vlmhost({"describe", pulse});
    ASSERT_EQ(describe.status, 0) << describe.err;
    EXPECT_NE(describe.out.find("\"presets\": [\"Default\", \"Triangle\","), std::string::npos)
        << describe.out;
    for (const char* marked :
         {"\"5\": [\"1-2\", \"2-2\"]", "\"14\": [\"1-1\"]", "\"29\": [\"2-2\"]", "\"43\": [\"1-1\"]"})
        EXPECT_NE(describe.out.find(marked), std::string::npos) << marked;
    EXPECT_EQ(describe.out.find("\"0\": ["), std::string::npos);  // offered everywhere: not marked

    const auto stateAfter = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {"state", "save", pulse, "--out", file("p.state")};
        args.insert(args.end(), options.begin(), options.end());
        const Result saved = Vlmhost(args);
        EXPECT_EQ(saved.status, 0) << saved.err;
        return Vlmhost({"state", "load", pulse, file("p.state")}).out;
    };
    const std::string byName = stateAfter({"--preset", "Slow Auto-Pan"});
    EXPECT_NE(byName.find("\"Stereo Phase\": 180"), std::string::npos) << byName;
    EXPECT_EQ(stateAfter({"--preset", "5"}), byName);

    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"render", pulse, "--out", file("o.wav"), "--preset", "14"},
          std::vector<std::string>{"state", "save", pulse, "--out", file("o.state"), "--preset",
                                   "Deep Swell (Mono)"}}) {
        const Result r = Vlmhost(refused);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "vlmhost: preset 14 \"Deep Swell (Mono)\" is offered at 1-1, and the editor does not "
                  "choose it at 2-2\n");
    }
    const Result mono = Vlmhost(
        {"render", pulse, "--out", file("o.wav"), "--preset", "14", "--channels", "1-1", "--rate", "8000"});
    EXPECT_EQ(mono.status, 0) << mono.err;
    for (const auto& [preset, says] : {std::pair{"65", "no preset 65 (the presets are 0 to 64)"},
                                       std::pair{"deep swell", "no preset named \"deep swell\""}}) {
        const Result r = Vlmhost({"render", pulse, "--out", file("o.wav"), "--preset", preset});
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
}

// A render streams: a file six times as long costs no more memory.
TEST_P(VlmhostKinds, RenderMemoryDoesNotGrowWithTheFile) {
    WriteFloatWav(file("short.wav"), GenerateTestSignal(48000, 2, 10.0));
    {
        const AudioData tenSeconds = ReadAudioFile(file("short.wav"));
        OutputFile out(file("long.wav"));
        FloatWavWriter writer(out, 48000, 2, tenSeconds.frames() * 6);
        const float* channels[] = {tenSeconds.channels[0].data(), tenSeconds.channels[1].data()};
        for (int i = 0; i < 6; ++i)
            writer.write(channels, tenSeconds.frames());
        writer.finish();
        out.commit();
    }
    // The peak memory of a render to standard output (into a file here).
    const auto peakKilobytes = [&](const std::string& in) {
        std::vector<std::string> args = {VLM_VLMHOST, "render", plugin, "--in", in, "--out", "-"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string sink = file("stdout");
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return usage.ru_maxrss;
    };
    const long shortRun = peakKilobytes(file("short.wav"));
    const long longRun = peakKilobytes(file("long.wav"));
    EXPECT_LT(longRun, shortRun + 4096) << shortRun << " kB for 10 s, " << longRun << " kB for 60 s";
}

// A saved state whose values are no numbers keeps the parameters'
// values (the Audio Unit effect skips such values the same way).
TEST_P(VlmhostKinds, AStateWithValuesThatAreNoNumbersKeepsTheParameters) {
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "Gain=-3.5", "--set", "Width=75", "--out",
                       file("s.state")})
                  .status,
              0);
    std::string bytes = Slurp(file("s.state"));
    // -3.5 wherever the state holds it: as a float or a double, in either
    // byte order.
    for (const bool isDouble : {false, true})
        for (const bool bigEndian : {false, true}) {
            std::string pattern(isDouble ? 8 : 4, '\0'), nan(pattern.size(), '\0');
            const float f = -3.5f, n = std::numeric_limits<float>::quiet_NaN();
            const double d = -3.5, dn = std::numeric_limits<double>::quiet_NaN();
            std::memcpy(pattern.data(), isDouble ? static_cast<const void*>(&d) : &f, pattern.size());
            std::memcpy(nan.data(), isDouble ? static_cast<const void*>(&dn) : &n, nan.size());
            if (bigEndian) {
                std::reverse(pattern.begin(), pattern.end());
                std::reverse(nan.begin(), nan.end());
            }
            for (std::size_t at; (at = bytes.find(pattern)) != std::string::npos;)
                bytes.replace(at, pattern.size(), nan);
        }
    ASSERT_NE(bytes, Slurp(file("s.state")));
    std::ofstream(file("nan.state"), std::ios::binary) << bytes;
    const Result loaded = Vlmhost({"state", "load", plugin, file("nan.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("\"Gain\": 0, "), std::string::npos) << loaded.out;  // the default, kept
    EXPECT_NE(loaded.out.find("\"Width\": 75"), std::string::npos) << loaded.out;
}

INSTANTIATE_TEST_SUITE_P(BothKinds, VlmhostKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });
