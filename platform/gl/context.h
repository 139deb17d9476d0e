#pragma once
#include <memory>
#include <string>

namespace vlm::gl {

// A headless OpenGL compatibility-profile context on Mesa through EGL's
// surfaceless platform. There is no default framebuffer: everything is drawn
// into framebuffer objects (see Offscreen). One context per thread that draws;
// the editor draws on the main thread only.
class Context {
public:
    // Creates the context and makes it current on the calling thread.
    // Returns null and fills `error` when EGL or the driver refuses.
    static std::unique_ptr<Context> create(std::string* error = nullptr);

    // The process-wide context of the main thread, created on first use and
    // made current on each call. Null when no context can be made.
    static Context* shared();

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool makeCurrent();
    std::string renderer() const;  // GL_RENDERER text, for diagnostics

private:
    Context() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace vlm::gl
