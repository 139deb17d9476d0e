// `vlmhost` on an Audio Unit effect (the fixture product's test effect), in
// process, and the property-list bytes of its saved state.
#include "hosts/VLMAUHost.h"
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostCommand.h"

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace vlm::host;

namespace {

struct Result {
    int status;
    std::string out, err;
};

// Runs one command in this process, with the folder that holds the effect as the deliverables
// folder, so `list` finds the effect there and `describe` can take its bare name. The two streams
// are kept apart because the tests check that a refused command leaves the output empty and writes
// its message to the error stream.
Result Vlmhost(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = RunHostCommand(args, out, err, fs::path(VLM_AU_FIXTURE_EFFECT).parent_path().string());
    return {status, out.str(), err.str()};
}

// Gives each test a scratch folder named after the process and the test, so runs side by side do
// not meet in the same files. TearDown also runs after a failed ASSERT, so the folder goes in that
// case too.
class AUHostCommand : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vlmhost-au-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
    fs::path dir;
    const std::string plugin = VLM_AU_FIXTURE_EFFECT;
};

TEST_F(AUHostCommand, ListsAndDescribesTheEffect) {
    const Result list = Vlmhost({"list"});
    EXPECT_EQ(list.status, 0);
    // The whole output is compared, so one more listed line, or a changed tab between fields,
    // fails the test.
    EXPECT_EQ(list.out,
              "au-effect\tvlm2-Fixture-FX2X.so\tvlm2-Fixture-FX2X\tcom.VELM.audiounit.vlm2-Fixture-FX2X"
              "\ttest fixture\n");
    const Result describe = Vlmhost({"describe", "vlm2-Fixture-FX2X"});
    ASSERT_EQ(describe.status, 0) << describe.err;
    // Fragments are searched for one by one, which leaves the order of the larger parts and any
    // further fields of the description open.
    for (const char* part : {"\"kind\": \"au-effect\"", "\"subtype\": \"FX2X\"", "\"manufacturer\": \"VELM\"",
                             "{\"inputs\": 1, \"outputs\": 2}", "\"id\": \"Cutoff\", \"pid\": 6",
                             "\"id\": \"Width\", \"pid\": 5, \"name\": \"Width\", \"unit\": \"percent\"",
                             "\"flags\": 3365928960", "\"valueStrings\": [\"A\", \"B\", \"C\", \"D\"]"})
        EXPECT_NE(describe.out.find(part), std::string::npos) << part;
}

TEST_F(AUHostCommand, TextsOfHostValues) {
    // A parameter may be given by its identifier or by a number, as "2" is here. Mode counts from
    // zero, so 3 gives the fourth of its value strings, "D".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"text", plugin, "Gain", "-6"}, "-6.0\n"},
        {{"text", plugin, "2", "-24"}, "Off\n"},
        {{"text", plugin, "Mode", "3"}, "D\n"},
        {{"text", plugin, "Cutoff", "20000"}, "20000\n"},
    };
    for (const auto& [args, text] : cases) {
        const Result r = Vlmhost(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, text) << args[2];
    }
    // An unknown parameter and a value that is not a number must both fail with nothing on the
    // output, so a script cannot take a partial answer for a text.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"text", plugin, "Nope", "1"},
                                                std::vector<std::string>{"text", plugin, "Gain", "loud"}}) {
        const Result r = Vlmhost(bad);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("vlmhost: "), std::string::npos);
    }
}

TEST_F(AUHostCommand, RendersWithSettingsAndBypass) {
    AudioData input;
    input.sampleRate = 44100.0;
    // A constant input makes the expected output the same at every settled frame: 0.5 times the
    // gain. The 1000 frames at `--block 100` make ten blocks.
    input.channels.assign(1, std::vector<float>(1000, 0.5f));
    WriteFloatWav(file("in.wav"), input);
    Result r = Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("out.wav"), "--channels",
                        "1-2", "--set", "Gain=-6", "--block", "100", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    AudioData output = ReadAudioFile(file("out.wav"));
    ASSERT_EQ(output.channels.size(), 2u);
    // The last frame of the second output is checked, so the render has to reach the end and fill
    // both channels. For -6 dB the factor is 10^(-0.3), about 0.5012, which makes the expected
    // sample about 0.2506.
    EXPECT_NEAR(output.channels[1][999], 0.5f * std::pow(10.0f, -6.0f / 20.0f),
                1e-6f);  // Gain holds tenths of a dB
    EXPECT_NE(r.out.find("\"frames\": 1000"), std::string::npos) << r.out;

    // Gain is set to -20 on purpose: if it were still applied, the samples would be 0.05. The
    // exact comparison with 0.5 shows that bypass passes the input on untouched.
    r = Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("bypass.wav"), "--channels", "1-2",
                 "--set", "Gain=-20", "--bypass"});
    ASSERT_EQ(r.status, 0) << r.err;
    output = ReadAudioFile(file("bypass.wav"));
    EXPECT_EQ(output.channels[0][500], 0.5f);  // the input, into both outputs
    EXPECT_EQ(output.channels[1][500], 0.5f);

    // The first case asks for a 2-1 layout, the second adds a side chain, and the third wants two
    // inputs from a file with one channel. All three name the same output file, which must not
    // exist after any of them, so a refusal may not leave a file behind.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"render", plugin, "--out", file("x.wav"), "--channels", "2-1"},
          std::vector<std::string>{"render", plugin, "--out", file("x.wav"), "--sidechain", file("in.wav")},
          std::vector<std::string>{"render", plugin, "--in", file("in.wav"), "--out", file("x.wav"),
                                   "--channels", "2-2"}}) {
        r = Vlmhost(bad);
        EXPECT_NE(r.status, 0) << bad[3];
        EXPECT_FALSE(fs::exists(file("x.wav")));
    }
}

TEST_F(AUHostCommand, StateSavesAndLoads) {
    Result r =
        Vlmhost({"state", "save", plugin, "--set", "Gain=3", "--set", "Mode=2", "--out", file("s.state")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Loading is a separate command without `--set`, so the values it prints have to come from the
    // file.
    r = Vlmhost({"state", "load", plugin, file("s.state")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"Gain\": 3, \"Mode\": 2"), std::string::npos) << r.out;
    // The escape \1 ends before the "d", which is no octal digit, so the file starts with VLMP and
    // a byte of 1, the same opening as the nested list in the property-list test below. The
    // refusal therefore has to come from what follows. The temporary stream closes at the end of
    // the statement, before the command reads the file.
    std::ofstream(file("bad.state")) << "VLMP\1d garbage";
    r = Vlmhost({"state", "load", plugin, file("bad.state")});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "vlmhost: not a saved Audio Unit state\n");
}

TEST(AUPropertyListBytes, RoundTripAndRefuseDamage) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable();
    CFStringRef key = CFStringCreateWithUTF8("k", -1);
    CFNumberRef number = CFNumberCreateDouble(-2.5);
    CFMutableArrayRef array = CFArrayCreateMutable();
    // The array holds a number and the very string that is also the dictionary's key, so one round
    // trip covers all four kinds of object. -2.5 has an exact binary form, so equality needs no
    // tolerance.
    CFArrayAppendValue(array, number);
    CFArrayAppendValue(array, key);
    CFDictionarySetValue(d, key, array);
    const auto bytes = SerializePropertyList(d);
    CFTypeRef back = DeserializePropertyList(bytes);
    EXPECT_TRUE(CFEqual(back, d));
    CFRelease(back);
    // Every proper prefix, from no bytes up to all but the last, must give null.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_EQ(
            DeserializePropertyList(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut))),
            nullptr)
            << cut;
    // A complete list with one byte after it is refused as well: the reader has to use up its
    // input exactly.
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(DeserializePropertyList(longer), nullptr);
    // Nesting deeper than 32 levels is refused, not followed.
    std::vector<uint8_t> deep{'V', 'L', 'M', 'P', 1};
    // Each five bytes open an array of one element, which is the next array, 100000 levels in all.
    // The innermost lacks its element, so null is due in any case; the point is that the reader
    // returns at its limit and does not exhaust the stack by recursing.
    for (int i = 0; i < 100000; ++i)
        deep.insert(deep.end(), {'a', 0, 0, 0, 1});
    EXPECT_EQ(DeserializePropertyList(deep), nullptr);
    // Only the objects made here are left to release; the one read back was released above.
    for (CFTypeRef o : {CFTypeRef(d), CFTypeRef(key), CFTypeRef(number), CFTypeRef(array)})
        CFRelease(o);
}

}  // namespace
