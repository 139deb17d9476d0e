#pragma once
// Child processes for tests that run a program beside themselves (an X
// server, xdotool, a tool with a window): find a program on the PATH, start
// one with its output on a pipe and read it line by line with a time-out, or
// run one to its end. Header-only; POSIX.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vlm::testing {

inline std::optional<std::string> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0)
            return (std::filesystem::path(dir) / program).string();
    return std::nullopt;
}

// A child process with its standard output on a pipe (and optionally one more
// pipe passed as a numbered descriptor).
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string buffer;

    // Next line of output, or nothing once `seconds` have gone by without one.
    std::optional<std::string> line(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            auto nl = buffer.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return l;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0)
            close(out);
        out = -1;
    }
    ~Child() { stop(); }
};

inline std::vector<char*> cargs(std::vector<std::string>& args) {
    std::vector<char*> v;
    for (auto& a : args)
        v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// Starts `args` with `env` changes ("NAME=value" sets, "NAME" removes); its
// output goes to the pipe, or to `extraFd` in the child when given.
inline std::unique_ptr<Child> start(std::vector<std::string> args, const std::vector<std::string>& env,
                                    int extraFd = -1) {
    int raw[2];
    if (pipe(raw) != 0)
        return nullptr;
    // Above the descriptors the child is given, and closed in it on exec.
    int fds[2] = {fcntl(raw[0], F_DUPFD_CLOEXEC, 10), fcntl(raw[1], F_DUPFD_CLOEXEC, 10)};
    close(raw[0]);
    close(raw[1]);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    for (const auto& change : env) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(environment, [&](const std::string& s) { return s.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], extraFd >= 0 ? extraFd : STDOUT_FILENO);
    auto child = std::make_unique<Child>();
    auto argv = cargs(args);
    auto envp = cargs(environment);
    int rc = posix_spawn(&child->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    child->out = fds[0];
    if (rc != 0) {
        child->pid = -1;
        return nullptr;
    }
    return child;
}

inline int runToEnd(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    auto child = start(std::move(args), env);
    if (!child)
        return -1;
    while (child->line(30)) {
    }
    int status = 0;
    waitpid(child->pid, &status, 0);
    child->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vlm::testing
