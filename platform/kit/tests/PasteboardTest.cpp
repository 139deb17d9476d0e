/*
 * Checks that text survives a trip through the general pasteboard, and how Workspace passes a URL
 * to its opener program. One test installs a real script as the opener to see the arguments
 * arrive; the other captures the argument vector with a recorder to see which addresses are
 * accepted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/kit/Pasteboard.h"

using namespace vlm::kit;

TEST(Pasteboard, RoundTripsAString) {
    Pasteboard& pb = Pasteboard::general();
    // The returned change count is the mark to compare with: after setString the count must be
    // higher.
    int before = pb.clearContents();
    EXPECT_EQ(pb.string(), std::nullopt);
    // The literal is split before the last 2 because a hex escape takes in every hex digit that
    // follows; joined, the 2 would become part of the escape.
    const std::string url =
        "https://example.org/p?x=1&y=\xE2\x88\x92"
        "2";
    pb.setString(url);
    EXPECT_EQ(pb.string(), url);
    EXPECT_GT(pb.changeCount(), before);
}

namespace {
struct OpenURLTest : ::testing::Test {
    // Workspace is shared, and a recorder may capture a test's local, so both settings are put
    // back after each test.
    void TearDown() override {
        Workspace::shared().setRecorder({});
        Workspace::shared().setOpenerProgram("xdg-open");
    }
};
}  // namespace

TEST_F(OpenURLTest, HandsTheURLToTheOpenerAsOneArgumentWithoutAShell) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vlm-open-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path out = dir / "argv";
    fs::path opener = dir / "opener";
    {
        // Writes its argument count and each argument on its own line.
        std::ofstream s(opener);
        // The script writes to a .tmp file and renames it, so the awaited file appears only when
        // complete and the wait below cannot read half of it.
        s << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \""
          << out.string() << ".tmp\" && mv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n";
    }
    // The script needs its execute bit. The stream was closed by the block above, so the text is
    // written out before anything runs it.
    fs::permissions(opener, fs::perms::owner_all);
    Workspace::shared().setOpenerProgram(opener.string());
    // The spaces, quotes, semicolons and $(id) would be split or run by a shell, and the touch
    // would create "pwned". The script reports them back as text instead.
    const std::string url =
        "https://example.org/a b?q=\"x\";touch " + (dir / "pwned").string() + ";'y'&z=$(id)";
    ASSERT_TRUE(Workspace::shared().openURL(url));
    // Waits up to 500 times 10 ms, about 5 s, since the script may finish after openURL has
    // returned.
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "1\n" + url + "\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    fs::remove_all(dir);
}

TEST_F(OpenURLTest, OpensOnlyWebAddresses) {
    std::vector<std::vector<std::string>> recorded;
    Workspace::shared().setRecorder([&](const auto& argv) { recorded.push_back(argv); });
    // Covers a missing or malformed scheme, a line break, a missing host and schemes other than
    // http and https.
    for (const char* bad :
         {"", "--help", "/etc/passwd", "://x", "1http://x", "http://a\nb", "http:x", "http:///x", "https://",
          "file:///etc/passwd", "mailto:someone@example.org", "javascript:alert(1)", "ftp://example.org/"})
        EXPECT_FALSE(Workspace::shared().openURL(bad)) << bad;
    EXPECT_TRUE(recorded.empty());
    // The scheme is matched without regard to case, and the address is passed on exactly as
    // written.
    for (const char* good : {"https://www.velmora.example/fixture/2.0.1/?g:1", "HTTP://example.org"})
        EXPECT_TRUE(Workspace::shared().openURL(good)) << good;
    EXPECT_EQ(recorded, (std::vector<std::vector<std::string>>{
                            {"xdg-open", "https://www.velmora.example/fixture/2.0.1/?g:1"},
                            {"xdg-open", "HTTP://example.org"}}));
}
