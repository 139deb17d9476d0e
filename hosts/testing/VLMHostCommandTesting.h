#pragma once
// Test support for anything that drives the `vlmhost` command: in this process
// (RunHostCommand, output captured) or as a process of its own (the
// process-wide random source starts afresh, as for a user), and a fixture
// with a scratch folder of its own per test.
#include "hosts/VLMHostCommand.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vlm::hosttesting {

struct Result {
    int status;
    std::string out, err;
};

// vlmhost in this process; `list` looks into `deliverablesDir`.
inline Result Vlmhost(std::vector<std::string> args, const std::string& deliverablesDir) {
    std::ostringstream out, err;
    const int status = vlm::host::RunHostCommand(args, out, err, deliverablesDir);
    return {status, out.str(), err.str()};
}

// The vlmhost program (VLM_VLMHOST) in a process of its own, stdout and stderr
// into files; returns the exit status (-1 when it did not exit).
inline int Spawn(std::vector<std::string> args, const std::string& out = "/dev/null",
                 const std::string& err = "/dev/null") {
    args.insert(args.begin(), VLM_VLMHOST);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A scratch folder per test, removed afterwards; `plugin` is the deliverable
// under test.
class VLMHostCommandTest : public ::testing::Test {
protected:
    explicit VLMHostCommandTest(std::string deliverable) : plugin(std::move(deliverable)) {}
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vlmhost-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
    Result Vlmhost(std::vector<std::string> args) const {
        return hosttesting::Vlmhost(std::move(args), std::filesystem::path(plugin).parent_path().string());
    }
    std::filesystem::path dir;
    const std::string plugin;
};

}  // namespace vlm::hosttesting
