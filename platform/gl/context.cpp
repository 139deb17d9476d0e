/*
 * Creates and manages an OpenGL context that has no window or surface. create loads the entry
 * points, opens Mesa's surfaceless display, selects desktop OpenGL, makes the context and makes it
 * current; each step depends on the one before, and a failure returns null. shared keeps one such
 * context for the process and makes it current again on each call.
 */
#include "platform/gl/context.h"

#include "platform/gl/glapi.h"

namespace vlm::gl {

namespace {
// Reading the EGL error also resets it, so this must run before another EGL call. A null error
// pointer means the caller wants no text.
void fail(std::string* error, const char* what) {
    if (error)
        *error = std::string(what) + " failed (EGL error " + std::to_string(eglGetError()) + ")";
}
}  // namespace

std::unique_ptr<Context> Context::create(std::string* error) {
    if (!loadEntryPoints(error))
        return nullptr;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        if (error)
            *error = "eglGetPlatformDisplayEXT is not available";
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        fail(error, "eglGetPlatformDisplayEXT(surfaceless)");
        return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        fail(error, "eglInitialize");
        return nullptr;
    }
    // EGL starts each thread on OpenGL ES; without this call the context request below would not
    // be for desktop OpenGL.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        fail(error, "eglBindAPI(OpenGL)");
        return nullptr;
    }
    // No config: the context never gets a surface of its own.
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        fail(error, "eglCreateContext(compatibility)");
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it. From here on the object owns the
    // context, and a failed makeCurrent below destroys it on return.
    std::unique_ptr<Context> result(new Context());
    result->display_ = display;
    result->context_ = context;
    if (!result->makeCurrent()) {
        fail(error, "eglMakeCurrent(surfaceless)");
        return nullptr;
    }
    return result;
}

Context* Context::shared() {
    // Runs once: if creation fails, the null result is kept and later calls do not try again.
    static std::unique_ptr<Context> context = create();
    if (context)
        context->makeCurrent();
    return context.get();
}

Context::~Context() {
    if (!context_)
        return;
    // EGL puts off destroying a context that is still current, so it is released from this thread
    // first.
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
}

bool Context::makeCurrent() {
    if (eglGetCurrentContext() == context_)
        return true;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

std::string Context::renderer() const {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString returns null when no context is current, and a std::string must not be built
    // from null.
    return text ? text : "";
}

}  // namespace vlm::gl
