/*
 * Runs the vlmhost command line on the fixture plug-in and judges it by exit status, stdout,
 * stderr and the files it leaves. A test builds an argument list, passes it to Vlmhost() or
 * Spawn(), then reads a WAV back as samples or as raw bytes. Malformed state files start as real
 * ones: SavedState() has the command write one, ChunkCountAt() finds the count in it, and
 * PutCount() and WriteBytes() alter it before "state load" sees it. Many checks compare two
 * renders exactly, so they need equal input and settings to give equal samples on every run.
 */
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostCommand.h"
#include "hosts/testing/VLMHostCommandTesting.h"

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

using vlm::hosttesting::ExpectRefused;
using vlm::hosttesting::RefusedCase;
using vlm::hosttesting::Result;
using vlm::hosttesting::Slurp;
using vlm::hosttesting::Spawn;

Result Vlmhost(std::vector<std::string> args) {
    // parent_path() drops the fixture's file name, so the helper gets the folder that holds it as
    // its second argument.
    return vlm::hosttesting::Vlmhost(std::move(args),
                                     fs::path(VLM_FIXTURE_DELIVERABLE).parent_path().string());
}

// A saved state of `plugin` with the given --set values.
std::vector<uint8_t> SavedState(const std::string& plugin, std::vector<std::string> sets) {
    // The process id keeps test processes running side by side apart. Within one process every
    // call uses the same path, so calls must follow one another and never overlap.
    const std::string path =
        (fs::temp_directory_path() / ("vlmhost-state-" + std::to_string(::getpid()))).string();
    std::vector<std::string> args = {"state", "save", plugin, "--out", path};
    for (const std::string& set : sets)
        args.insert(args.end(), {"--set", set});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and don't
    // compile in a function that returns one. After a failed save the function therefore goes on
    // and returns whatever it could read.
    EXPECT_EQ(Vlmhost(args).status, 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(path);
    return bytes;
}

// Writes `bytes` and then `more` as one file, replacing what was there. An empty `more` adds
// nothing, so the same helper serves states edited in place and states with something appended.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                const std::vector<uint8_t>& more) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.write(reinterpret_cast<const char*>(more.data()), std::streamsize(more.size()));
}

// The state's layout: magic (8), id length (4), id, chunk count (4), then per
// chunk id, version and size (4 each) and the data; little-endian.
std::size_t ChunkCountAt(const std::vector<uint8_t>& state) {
    // The fixed part is 8 + 4 = 12 bytes, and the id's length is added to it: with a length of 10
    // the count starts at byte 22. The top byte is widened to unsigned first, since shifting a
    // promoted int by 24 could reach its sign bit. The state must hold at least 12 bytes, as
    // nothing here checks its size.
    return 12 + std::size_t(state[8] | state[9] << 8 | state[10] << 16 | uint32_t(state[11]) << 24);
}
// Overwrites the four count bytes, lowest first, and leaves the chunks themselves alone: 70
// becomes 46 00 00 00 in hex. The position can be looked up again on each pass because the writes
// land behind the id length it is computed from. The state must reach at least four bytes past
// that position.
void PutCount(std::vector<uint8_t>& state, uint32_t count) {
    for (int i = 0; i < 4; ++i)
        state[ChunkCountAt(state) + std::size_t(i)] = uint8_t(count >> (8 * i));
}

class VlmhostCommand : public vlm::hosttesting::VLMHostCommandTest {
protected:
    // Gives the base fixture the plug-in under test; the tests take `plugin`, `dir` and file()
    // from that base.
    VlmhostCommand() : VLMHostCommandTest(VLM_FIXTURE_DELIVERABLE) {}
};

}  // namespace

TEST_F(VlmhostCommand, DescribeListsTheEffectAndEveryParameter) {
    const Result r = Vlmhost({"describe", plugin});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each entry is matched as a literal piece of the output, so the order of the members and the
    // spacing inside a piece count too. Steps read differently by parameter: Gain spans 36 in 360
    // steps, 0.1 each, while Master Bypass (0 to 1, 2 steps) and Preset (0 to 3, 4 steps) count
    // their values.
    for (const char* expected :
         {"\"effectId\": \"com.VELM.FX2X\"", "\"manufacturer\": \"Velmora\"",
          "\"names\": [\"Vlm Fixture (FX2X)\", \"Fixture (FX2X)\", \"FX2X\", \"FX\", \"F\"]",
          "{\"inputs\": 1, \"outputs\": 2, \"nativeId\": \"FX2b\",",
          "\"id\": \"MasterBypassID\", \"name\": \"Master Bypass\", \"default\": 0, \"min\": 0, \"max\": 1, "
          "\"steps\": 2, "
          "\"automatable\": true, \"discrete\": true",
          "\"id\": \"Gain\", \"name\": \"Gain\", \"default\": 0, \"min\": -24, \"max\": 12, \"steps\": 360",
          "\"id\": \"Preset\", \"name\": \"Preset\", \"default\": 0, \"min\": 0, \"max\": 3, \"steps\": 4, "
          "\"automatable\": false"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
    const Result listed = Vlmhost({"list"});
    // The fixture carries the test-fixture mark, and it alone: the products do not.
    EXPECT_NE(listed.out.find("aax\tvlm2-Fixture-FX2X.so\tFixture (FX2X)\tcom.VELM.FX2X\ttest fixture\n"),
              std::string::npos);
    // First and last match at the same place means the mark occurs once. Both searches would also
    // agree if it were absent, which the check before this one rules out.
    EXPECT_EQ(listed.out.find("test fixture"), listed.out.rfind("test fixture")) << listed.out;
}

TEST_F(VlmhostCommand, TextByIdentifierOrPidWithNegativeValues) {
    struct Case {
        std::vector<std::string> args;
        const char* text;
    };
    // "Gain" and "2" name the same parameter, once by identifier and once by number. The negative
    // values begin with a dash as options do, and must still be taken as values.
    const Case cases[] = {
        {{"text", plugin, "Gain", "-6"}, "-6.0 dB\n"}, {{"text", plugin, "2", "-6.04"}, "-6.0 dB\n"},
        {{"text", plugin, "Gain", "-30"}, "Off dB\n"},  // clamped to -24, the "Off" floor
        {{"text", plugin, "Mode", "2.9"}, "C\n"},      {{"text", plugin, "MasterBypassID", "1"}, "on\n"},
    };
    for (const Case& c : cases) {
        const Result r = Vlmhost(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.text) << c.args[2] << " " << c.args[3];
    }
}

TEST_F(VlmhostCommand, BypassCopiesAMonoInputToBothOutputs) {
    // Half a second at 44100 Hz is 22050 frames, the count the JSON must report. No --rate is
    // given, so the 44100 Hz expected of the output comes from the input file.
    AudioData input = GenerateTestSignal(44100, 1, 0.5);
    WriteFloatWav(file("in.wav"), input);
    const Result r = Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("out.wav"),
                              "--channels", "1-2", "--bypass", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"latency\": 0, \"frames\": 22050"), std::string::npos) << r.out;
    const AudioData output = ReadAudioFile(file("out.wav"));
    EXPECT_EQ(output.sampleRate, 44100);
    ASSERT_EQ(output.channels.size(), 2u);
    // Exact equality, with no tolerance: bypass has to copy the samples, not process them at unity
    // gain. Both outputs are held against the one input channel.
    EXPECT_EQ(output.channels[0], input.channels[0]);
    EXPECT_EQ(output.channels[1], input.channels[0]);
}

TEST_F(VlmhostCommand, RenderIsIndependentOfTheHostBlockSize) {
    // The two sizes divide the 480000 frames differently: 100 gives 4800 full blocks, while 4096
    // gives 117 full blocks and a last one of 768. Equal channels therefore also cover a short
    // final block.
    const Result small =
        Vlmhost({"render", plugin, "--out", file("small.wav"), "--block", "100", "--set", "Gain=-6"});
    const Result large =
        Vlmhost({"render", plugin, "--out", file("large.wav"), "--block", "4096", "--set", "Gain=-6"});
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(large.status, 0) << large.err;
    const AudioData a = ReadAudioFile(file("small.wav")), b = ReadAudioFile(file("large.wav"));
    EXPECT_EQ(a.frames(), 480000u);
    EXPECT_EQ(a.channels, b.channels);
    // Without --in the command renders the generated test signal, so the same generator supplies
    // the dry reference. -6 dB is a factor of about 0.501, checked on one sample halfway through;
    // the tolerance allows for float rounding.
    const AudioData dry = GenerateTestSignal(48000, 2);
    EXPECT_NEAR(b.channels[1][240000], dry.channels[1][240000] * std::pow(10.0, -6.0 / 20.0), 1e-5);
}

TEST_F(VlmhostCommand, StateSaveAndLoadRestoresEveryParameter) {
    // The preset ("Loud") first, then each --set over it.
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "Gain=-3.5", "--set", "Mode=2", "--preset", "1",
                       "--out", file("s.state")})
                  .status,
              0);
    // The load gets no --set or --preset, so the values it prints have to come from the file. Gain
    // and Mode show the --set values although --preset stood later on the command line: the kind
    // of option decides, not its position.
    const Result loaded = Vlmhost({"state", "load", plugin, file("s.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out,
              "{\"MasterBypassID\": 0, \"Master On/Off\": 1, \"HQ Mode\": 0, \"Gain\": -3.5, \"Mode\": 2, "
              "\"Multiplier\": 2, \"Width\": 50, \"Cutoff\": 2000, \"Note\": 3, \"Tint\": 0, "
              "\"Low\": 200, \"High\": 5000, \"Shape\": 0, \"Route\": 0, \"Preset\": 1}\n");
}

// Every refusal: one line on stderr that says what is wrong, nothing on
// stdout, a non-zero status, and no file written or left behind.
TEST_F(VlmhostCommand, ErrorsPrintOneClearLineAndWriteNothing) {
    WriteFloatWav(file("stereo.wav"), GenerateTestSignal(48000, 2, 0.1));
    WriteFloatWav(file("mono.wav"), GenerateTestSignal(48000, 1, 0.1));
    // Only the rate field changes: the samples stay the 480 frames generated at 48000 Hz. 7999 and
    // 768001 lie one step outside the accepted 8000 to 768000.
    for (const int rate : {1, 100, 149, 150, 7999, 768001}) {
        AudioData audio = GenerateTestSignal(48000, 2, 0.01);
        audio.sampleRate = rate;
        WriteFloatWav(file(("rate" + std::to_string(rate) + ".wav").c_str()), audio);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any command opens it.
    std::ofstream(file("junk.state")) << "not a state";
    const std::vector<uint8_t> good = SavedState(plugin, {});
    // Three ways to spoil a valid state, each with its own message. Here 1000 bytes follow the
    // last chunk. The next file has 3145728 zero bytes appended, far over the 1048576 limit, and
    // must be refused for its size, not for trailing bytes. The third claims 4294967295 chunks but
    // holds only the original ones, so reading runs out of data.
    WriteBytes(file("trailing.state"), good, std::vector<uint8_t>(1000, 'x'));
    WriteBytes(file("huge.state"), good, std::vector<uint8_t>(3u << 20, 0));
    std::vector<uint8_t> countless = good;
    PutCount(countless, 0xFFFFFFFFu);
    WriteBytes(file("countless.state"), countless, {});
    fs::create_directory(file("folder"));
    const std::string out = file("o.wav");
    // Each case pairs the arguments with a piece of the expected message. The files a case needs
    // must exist by now, and the names starting with "missing" must not, or another error would
    // show. 2147483648 is one more than a 32-bit signed int holds, and "13=3" reaches Preset by
    // its number, so it must be refused just as the name is.
    const std::vector<RefusedCase> cases = {
        {{"render", "nowhere.so", "--out", out}, "unknown plug-in \"nowhere.so\""},
        {{"render", plugin, "--out", out, "--set", "Nope=1"}, "unknown parameter \"Nope\""},
        {{"render", plugin, "--out", out, "--set", "Gain=loud"}, "invalid value \"loud\""},
        {{"render", plugin, "--out", out, "--channels", "2-1"},
         "invalid --channels \"2-1\" (1-1, 1-2 or 2-2)"},
        {{"render", plugin, "--out", out, "--in", file("missing.wav")}, "cannot read"},
        {{"render", plugin, "--out", out, "--in", file("folder")}, "it is a directory"},
        {{"render", plugin, "--out", out, "--in", file("stereo.wav"), "--channels", "1-1"},
         "has 2 channel(s), the layout 1"},
        {{"render", plugin, "--out", out, "--in", file("mono.wav")},
         "has 1 channel(s), the layout 2 (try --channels 1-1 or --channels 1-2)"},
        {{"render", plugin, "--out", out, "--block", "0"},
         "invalid --block \"0\" (a whole number from 1 to 65536)"},
        {{"render", plugin, "--out", out, "--block", "1.5"},
         "invalid --block \"1.5\" (a whole number from 1 to 65536)"},
        {{"render", plugin, "--out", out, "--block", "1e20"},
         "invalid --block \"1e20\" (a whole number from 1 to 65536)"},
        {{"render", plugin, "--out", out, "--block", "2147483648"}, "invalid --block"},
        {{"render", plugin, "--out", out, "--rate", "-5"},
         "invalid --rate \"-5\" (a whole number from 8000 to 768000)"},
        {{"render", plugin, "--out", out, "--rate", "44100.5"},
         "invalid --rate \"44100.5\" (a whole number from 8000 to 768000)"},
        {{"render", plugin, "--out", out, "--rate", "1e300"}, "invalid --rate"},
        {{"render", plugin, "--out", out, "--in", file("rate1.wav")},
         "its rate of 1 Hz is outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate100.wav")},
         "its rate of 100 Hz is outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate149.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate150.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate7999.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--in", file("rate768001.wav")}, "outside 8000 to 768000 Hz"},
        {{"render", plugin, "--out", out, "--sidechain", file("stereo.wav")}, "has no side-chain input"},
        {{"render", plugin, "--out", out, "--preset", "99"}, "no preset 99 (the presets are 0 to 3)"},
        {{"render", plugin, "--out", out, "--preset", "No Such"}, "no preset named \"No Such\""},
        {{"render", plugin, "--out", out, "--set", "Preset=3"}, "use --preset N|NAME"},
        {{"render", plugin, "--out", out, "--set", "13=3"}, "use --preset N|NAME"},
        {{"render", plugin, "--out", "-", "--json"}, "--json and --out - would share standard output"},
        {{"render", plugin, "--out", file("folder")},
         "cannot write " + file("folder") + ": it is a directory"},
        {{"render", plugin, "--out", file("missing/o.wav")}, "No such file or directory"},
        {{"render", plugin}, "render needs --out OUT.wav"},
        {{"render"}, "usage: vlmhost render PLUGIN --out OUT.wav [options] (vlmhost render --help)"},
        {{"text", plugin, "Gain"}, "usage: vlmhost text PLUGIN PARAM VALUE"},
        {{"state", "save", plugin, "--out", file("folder")}, "it is a directory"},
        {{"state", "save", plugin, "--out", file("missing/s.state")}, "No such file or directory"},
        {{"state", "save", plugin, "--preset", "No Such", "--out", file("s.state")},
         "no preset named \"No Such\""},
        {{"state", "load", plugin, file("junk.state")}, "not a saved AAX state"},
        {{"state", "load", plugin, file("folder")}, "it is a directory, not a saved state"},
        {{"state", "load", plugin, file("missing.state")}, "cannot read"},
        {{"state", "load", plugin, file("trailing.state")}, "holds 1000 bytes after its last chunk"},
        {{"state", "load", plugin, file("huge.state")}, "a saved state holds at most 1048576"},
        {{"state", "load", plugin, file("countless.state")}, "the state file is truncated"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{}, "no command"},
    };
    ExpectRefused(cases, dir, [&](const std::vector<std::string>& args) { return Vlmhost(args); });
}

// Help is the usage as a short list, one option a line, on stdout, status 0.
TEST_F(VlmhostCommand, HelpPrintsTheUsageOneOptionALine) {
    struct Case {
        std::vector<std::string> args;
        // True where the full usage is expected, false where a command before the option narrows
        // it to that command. The "vlmhost validate" line tells the two apart, as only the full
        // usage has it.
        bool whole;
    };
    const Case cases[] = {{{"--help"}, true},
                          {{"-h"}, true},
                          {{"help"}, true},
                          {{"render", "--help"}, false},
                          {{"render", plugin, "--out", file("x.wav"), "-h"}, false}};
    for (const Case& c : cases) {
        const Result r = Vlmhost(c.args);
        EXPECT_EQ(r.status, 0) << c.args.front();
        EXPECT_TRUE(r.err.empty());
        EXPECT_TRUE(r.out.starts_with("usage:\n  vlmhost ")) << r.out;
        // The line breaks on both sides of the text make this fail if the option shares its line
        // with another.
        EXPECT_NE(r.out.find("\n    --block N            host block size, 1 to 65536 (default 512)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\n    --preset N|NAME "), std::string::npos);
        EXPECT_EQ(r.out.find("vlmhost validate") != std::string::npos, c.whole) << r.out;
    }
    // The last case is a complete render command with -h at its end. Help has to win over the
    // render, so its output file must not exist.
    EXPECT_FALSE(fs::exists(file("x.wav")));
}

// What a render says on stderr and still does: bad samples in the input cost
// only their own samples, a truncated file renders what it holds, a clamped
// value names its range.
TEST_F(VlmhostCommand, RenderWarnsOnStderrAndGoesOn) {
    const float inf = std::numeric_limits<float>::infinity();
    AudioData bad = GenerateTestSignal(48000, 2, 0.5);
    // Copied before the bad samples go in, so the two signals differ in just those three places.
    // Half a second at 48000 Hz is 24000 frames, which keeps every index used below in range.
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
    // A frame is two 4-byte floats, so this cuts 47000 * 8 = 376000 bytes off the end and leaves
    // 8000 bytes, or 1000 frames. The header at the front is untouched and still announces 48000.
    fs::resize_file(file("short.wav"), fullSize - 47000 * 2 * sizeof(float));

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--in", file("bad.wav")},
         "vlmhost: the input holds 3 non-finite sample(s) (NaN or infinity); the plug-in hears silence "
         "there\n"},
        {{"--in", file("short.wav")},
         "vlmhost: " + file("short.wav") + " announces 48000 frames and holds 1000; rendering those\n"},
        {{"--set", "Gain=30"}, "vlmhost: Gain 30 is outside -24 to 12; set to 12\n"},
        {{"--set", "Cutoff=-1e30"}, "vlmhost: Cutoff -1e30 is outside 20 to 20000; set to 20\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", plugin, "--out", file("o.wav"), "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Vlmhost(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The whole of stderr is compared, so an extra warning fails the case as surely as a
        // missing one.
        EXPECT_EQ(r.err, c.says);
        EXPECT_NE(r.out.find("\"nonFinite\": 0}"), std::string::npos) << r.out;
    }
    // Every case wrote to the same o.wav, so this reads the last one, which had no --in and has
    // the generated signal's full length. The short file must be rendered again for its own length
    // to be checked.
    EXPECT_EQ(ReadAudioFile(file("o.wav")).frames(), 480000u);
    ASSERT_EQ(Vlmhost({"render", plugin, "--in", file("short.wav"), "--out", file("o.wav")}).status, 0);
    EXPECT_EQ(ReadAudioFile(file("o.wav")).frames(), 1000u);

    // The bad file renders as the zeroed one.
    ASSERT_EQ(Spawn({"render", plugin, "--in", file("bad.wav"), "--out", file("bad-out.wav")}), 0);
    ASSERT_EQ(Spawn({"render", plugin, "--in", file("zeroed.wav"), "--out", file("zeroed-out.wav")}), 0);
    // Equality over both channels shows that a bad sample is replaced by zero in its own channel
    // only: frame 1000 of the right channel, for instance, must be rendered from its original
    // value.
    EXPECT_EQ(ReadAudioFile(file("bad-out.wav")).channels, ReadAudioFile(file("zeroed-out.wav")).channels);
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
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both WAVs as text when they differ.
    EXPECT_TRUE(toStdout.out == expected);

    // Piping into cat makes /dev/stdout a pipe for the command. The single quotes keep the shell
    // from splitting paths that contain spaces.
    const std::string command =
        std::string("'") + VLM_VLMHOST + "' render '" + plugin + "' --out /dev/stdout | cat";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string piped;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        piped.append(chunk, n);
    // The shell reports the status of the pipeline's last command, here cat. A render that went
    // wrong shows in the byte comparison that follows.
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_TRUE(piped == expected) << piped.size() << " bytes";

    const std::string fifo = file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string fromFifo;
    // Opening a FIFO for writing blocks until someone opens it for reading, so the reader needs
    // its own thread, started before the render. `fromFifo` may be looked at only after join(),
    // when the thread has finished writing it.
    std::thread reader([&] { fromFifo = Slurp(fifo); });
    const Result r = Vlmhost({"render", plugin, "--out", fifo});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fromFifo == expected);
    EXPECT_TRUE(fs::is_fifo(fifo));

    fs::create_directory(file("target"));
    // A relative link target is resolved from the link's own folder, so this points into the
    // "target" folder just created.
    fs::create_symlink("target/real.wav", file("link.wav"));  // dangling until the render
    // The first pass creates the file behind the dangling link, the second replaces an existing
    // one. Each time the link must still be a link and the bytes must arrive at its target.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Vlmhost({"render", plugin, "--out", file("link.wav")}).status, 0);
        EXPECT_TRUE(fs::is_symlink(file("link.wav")));
        EXPECT_TRUE(Slurp(file("target/real.wav")) == expected);
    }
    // The walk goes into subfolders, so a temporary file left beside the link or beside its target
    // would add a name and fail the comparison.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"reference.wav", "fifo", "target", "real.wav", "link.wav"}));
}

// Eight renders into one file at once all succeed, and the file holds one
// whole render; no temporary file stays behind.
TEST_F(VlmhostCommand, ConcurrentRendersToOneFileAllSucceed) {
    const std::string out = file("shared.wav");
    std::vector<std::thread> renders;
    // Starting at -1 makes a slot that was never filled count as a failure. Each thread writes
    // only its own element and the vector never grows meanwhile, so no lock is needed.
    std::vector<int> status(8, -1);
    for (std::size_t i = 0; i < status.size(); ++i)
        renders.emplace_back([&, i] {
            status[i] = Spawn({"render", plugin, "--block", std::to_string(100 + i), "--out", out});
        });
    for (std::thread& render : renders)
        render.join();
    EXPECT_EQ(status, std::vector<int>(8, 0));
    ASSERT_EQ(Vlmhost({"render", plugin, "--out", file("single.wav")}).status, 0);
    EXPECT_TRUE(Slurp(out) == Slurp(file("single.wav")));
    // Two entries are the shared file and the single render; anything more is a leftover.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// A preset by name or number renders its values, as if each were given with
// --set; describe lists the names.
TEST_F(VlmhostCommand, PresetsApplyTheirValues) {
    // "x" in a preset keeps that parameter; names are matched whole.
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "Mode=2", "--preset", "Keep Mode", "--out",
                       file("k.state")})
                  .status,
              0);
    EXPECT_EQ(Vlmhost({"state", "load", plugin, file("k.state")}).out,
              "{\"MasterBypassID\": 0, \"Master On/Off\": 1, \"HQ Mode\": 0, \"Gain\": -3, \"Mode\": 2, "
              "\"Multiplier\": 0, \"Width\": 50, \"Cutoff\": 500, \"Note\": 3, \"Tint\": 0, "
              "\"Low\": 200, \"High\": 5000, \"Shape\": 0, \"Route\": 0, \"Preset\": 3}\n");
    // The same name in lower case must be refused, so preset names are case-sensitive.
    EXPECT_NE(Vlmhost({"state", "save", plugin, "--preset", "keep mode", "--out", file("k.state")}).status,
              0);

    EXPECT_NE(Vlmhost({"describe", plugin})
                  .out.find("\"presets\": [\"Init\", \"Loud\", \"Wide\", \"Keep Mode\"], \"presetLayouts\": "
                            "{\"2\": [\"2-2\"]}}"),
              std::string::npos);
}

// --pretty indents the same JSON: one member a line, two spaces a level.
TEST_F(VlmhostCommand, DescribePrettyIndentsTheSameJson) {
    const std::string compact = Vlmhost({"describe", plugin}).out;
    const Result pretty = Vlmhost({"describe", plugin, "--pretty"});
    ASSERT_EQ(pretty.status, 0) << pretty.err;
    EXPECT_TRUE(pretty.out.starts_with("{\n  \"kind\": \"aax\",\n  \"file\": \"vlm2-Fixture-FX2X.so\",\n"))
        << pretty.out;
    EXPECT_NE(pretty.out.find("\n  \"names\": [\n    \"Vlm Fixture (FX2X)\",\n"), std::string::npos);
    EXPECT_NE(pretty.out.find("\n      \"name\": \"Master Bypass\",\n"), std::string::npos);
    // Drops spaces and line breaks outside quoted strings, so that only layout is ignored: "name":
    // "Master Bypass" keeps the space within the name and loses the one after the colon. A quote
    // flips the state before its own character is tested, and a quote after a backslash doesn't
    // flip it. The compact form goes through it as well, since it also has spaces after its
    // colons.
    const auto squeeze = [](const std::string& json) {
        std::string out;
        bool inString = false;
        for (std::size_t i = 0; i < json.size(); ++i) {
            if (json[i] == '"' && (i == 0 || json[i - 1] != '\\'))
                inString = !inString;
            if (inString || (json[i] != ' ' && json[i] != '\n'))
                out += json[i];
        }
        return out;
    };
    EXPECT_EQ(squeeze(pretty.out), squeeze(compact));
}

// Every chunk a state file holds is read, however many there are: of 70
// chunks, the last two (saved with Gain -7) decide, not the first 64.
TEST_F(VlmhostCommand, StateLoadReadsEveryChunkTheFileHolds) {
    const std::vector<uint8_t> early = SavedState(plugin, {"Gain=-3"}),
                               late = SavedState(plugin, {"Gain=-7"});
    // One offset serves both files, because the same plug-in saved them and the id before the
    // count has the same length. The chunks begin four bytes further on, right after the count.
    const std::size_t countAt = ChunkCountAt(early);
    // The arithmetic below relies on two chunks per save: 34 early copies make 68, and the late
    // pair brings the total to the 70 written into the count.
    ASSERT_EQ(early[countAt], 2);
    const std::vector<uint8_t> earlyChunks(early.begin() + std::ptrdiff_t(countAt + 4), early.end());
    const std::vector<uint8_t> lateChunks(late.begin() + std::ptrdiff_t(countAt + 4), late.end());
    // Keeps the header up to and including the count, which is then overwritten. With the count
    // and the chunks in agreement, the load can't fail as truncated or for trailing bytes.
    std::vector<uint8_t> state(early.begin(), early.begin() + std::ptrdiff_t(countAt + 4));
    PutCount(state, 70);
    for (int i = 0; i < 34; ++i)
        state.insert(state.end(), earlyChunks.begin(), earlyChunks.end());
    state.insert(state.end(), lateChunks.begin(), lateChunks.end());
    WriteBytes(file("many.state"), state, {});
    const Result loaded = Vlmhost({"state", "load", plugin, file("many.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // A reader that stopped after 64 chunks would have seen early ones only and would print -3.
    // The later chunks have to replace the values of the earlier ones.
    EXPECT_NE(loaded.out.find("\"Gain\": -7,"), std::string::npos) << loaded.out;
}
