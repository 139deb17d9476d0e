#include "platform/gl/glapi.h"

#include <dlfcn.h>

#include <mutex>

namespace vlm::gl {

EntryPoints entryPoints;

namespace {

// The libraries stay loaded for the rest of the process: drivers do not
// expect to be unloaded while contexts of theirs may live.
void* openLibrary(const char* name, std::string& error) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = std::string("cannot load ") + name + (reason ? std::string(": ") + reason : std::string());
    }
    return library;
}

template <class Pointer>
bool find(void* library, const char* name, Pointer& pointer, std::string& error) {
    pointer = reinterpret_cast<Pointer>(dlsym(library, name));
    if (!pointer)
        error = std::string("the OpenGL libraries lack ") + name;
    return pointer != nullptr;
}

std::string load() {
    std::string error;
    void* egl = openLibrary("libEGL.so.1", error);
    if (!egl)
        return error;
    void* gl = openLibrary("libOpenGL.so.0", error);
    if (!gl)
        return error;
    EntryPoints loaded;
    // (The names reach these macros unexpanded: they are only stringised and pasted.)
#define VLM_GL_FIND_EGL(name)                     \
    if (!find(egl, #name, loaded.name##_, error)) \
        return error;
#define VLM_GL_FIND_GL(name)                     \
    if (!find(gl, #name, loaded.name##_, error)) \
        return error;
    VLM_EGL_ENTRY_POINTS(VLM_GL_FIND_EGL)
    VLM_GL_ENTRY_POINTS(VLM_GL_FIND_GL)
#undef VLM_GL_FIND_GL
#undef VLM_GL_FIND_EGL
    entryPoints = loaded;
    return {};
}

}  // namespace

bool loadEntryPoints(std::string* error) {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] { failure = load(); });
    if (!failure.empty() && error)
        *error = failure;
    return failure.empty();
}

}  // namespace vlm::gl
