/*
 * Keeps a text pasteboard inside the process and passes web addresses to an external opener
 * program. openURL first checks the address with isWebURL, which builds on isAbsoluteURL, then
 * gives the arguments either to the recorder or to a new process. Its result tells whether the
 * opener was started, not whether the page opened.
 */
#include "platform/kit/Pasteboard.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <string_view>
#include <thread>

extern char** environ;

namespace vlm::kit {

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

int Pasteboard::clearContents() {
    text_.reset();
    // Clearing counts as a change of its own, so clearContents followed by setString raises the
    // count by two.
    return ++changes_;
}

void Pasteboard::setString(std::string text) {
    text_ = std::move(text);
    ++changes_;
}

Workspace& Workspace::shared() {
    static Workspace workspace;
    return workspace;
}

bool Workspace::isAbsoluteURL(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(url[0]))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = url[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    // Read as unsigned so that UTF-8 bytes from 0x80 up are not taken for negative values and
    // refused.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool Workspace::isWebURL(const std::string& url) {
    if (!isAbsoluteURL(url))
        return false;
    std::string scheme = url.substr(0, url.find(':'));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return false;
    const size_t host = scheme.size() + 3;
    return url.compare(scheme.size(), 3, "://") == 0 && host < url.size() &&
           std::string_view("/?#").find(url[host]) == std::string_view::npos;
}

bool Workspace::openURL(const std::string& url) {
    if (!isWebURL(url))
        return false;
    std::vector<std::string> argv{program_, url};
    if (recorder_) {
        recorder_(argv);
        return true;
    }
    // These pointers refer into argv, which must stay alive and unchanged until the spawn call
    // returns; the null ends the list.
    std::vector<char*> args{argv[0].data(), argv[1].data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    // The opener may run for a while (a browser start); reap it off the main thread.
    std::thread([pid] {
        // Without this wait the finished opener would remain a zombie process. The pid is captured
        // by value because openURL returns before the thread ends.
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace vlm::kit
