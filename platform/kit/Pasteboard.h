#pragma once
// The in-process pasteboard and the desktop's URL opener.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm::kit {

class Pasteboard {
public:
    static Pasteboard& general();
    // Empties the pasteboard; returns the new change count.
    int clearContents();
    void setString(std::string text);
    std::optional<std::string> string() const { return text_; }
    int changeCount() const { return changes_; }

private:
    std::optional<std::string> text_;
    int changes_ = 0;
};

class Workspace {
public:
    // Receives the program's argument vector instead of starting it (tests).
    using Recorder = std::function<void(const std::vector<std::string>& argv)>;
    static Workspace& shared();

    // Hands the URL to the opener program as one argument, without a shell.
    // Refuses (false) everything but web addresses (isWebURL), so that nothing
    // can pass as an option of the opener or open a file or another program.
    bool openURL(const std::string& url);
    static bool isAbsoluteURL(const std::string& url);
    // An absolute URL (no control characters) whose scheme is http or https
    // (any case), followed by "//" and a host.
    static bool isWebURL(const std::string& url);

    // "xdg-open" by default, looked up on the PATH.
    void setOpenerProgram(std::string program) { program_ = std::move(program); }
    void setRecorder(Recorder r) { recorder_ = std::move(r); }

private:
    std::string program_ = "xdg-open";
    Recorder recorder_;
};

}  // namespace vlm::kit
