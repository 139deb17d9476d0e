#pragma once
// The one way this project includes OpenGL and EGL.
//
// The libraries are not linked: a module that draws loads them when it makes
// its first context (Context::create), so a process that never opens an
// editor or renders a sketch never maps them. Every entry point this project
// calls is in the lists below; after this header, a call such as glClear(...)
// goes through the pointer loaded for it. Add an entry point to the lists
// before its first use.
//
// The prototypes are declared only for their types (the pointers are
// declared with them); nothing refers to the libraries' own symbols.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <string>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#define VLM_EGL_ENTRY_POINTS(X) \
    X(eglBindAPI)               \
    X(eglCreateContext)         \
    X(eglDestroyContext)        \
    X(eglGetCurrentContext)     \
    X(eglGetError)              \
    X(eglGetProcAddress)        \
    X(eglInitialize)            \
    X(eglMakeCurrent)

#define VLM_GL_ENTRY_POINTS(X)          \
    X(glBegin)                          \
    X(glBindFramebuffer)                \
    X(glBindRenderbuffer)               \
    X(glBindTexture)                    \
    X(glBlendEquation)                  \
    X(glBlendFunc)                      \
    X(glBlitFramebuffer)                \
    X(glCheckFramebufferStatus)         \
    X(glClear)                          \
    X(glClearColor)                     \
    X(glColor3f)                        \
    X(glColor4f)                        \
    X(glDeleteFramebuffers)             \
    X(glDeleteRenderbuffers)            \
    X(glDeleteTextures)                 \
    X(glDisable)                        \
    X(glEnable)                         \
    X(glEnd)                            \
    X(glFlush)                          \
    X(glFramebufferRenderbuffer)        \
    X(glFramebufferTexture2D)           \
    X(glGenFramebuffers)                \
    X(glGenRenderbuffers)               \
    X(glGenTextures)                    \
    X(glGetError)                       \
    X(glGetIntegerv)                    \
    X(glGetString)                      \
    X(glHint)                           \
    X(glLineWidth)                      \
    X(glLoadIdentity)                   \
    X(glMatrixMode)                     \
    X(glOrtho)                          \
    X(glPixelStorei)                    \
    X(glPointSize)                      \
    X(glPopAttrib)                      \
    X(glPopMatrix)                      \
    X(glPushAttrib)                     \
    X(glPushMatrix)                     \
    X(glReadPixels)                     \
    X(glRenderbufferStorage)            \
    X(glRenderbufferStorageMultisample) \
    X(glScalef)                         \
    X(glScissor)                        \
    X(glTexCoord2f)                     \
    X(glTexImage2D)                     \
    X(glTexParameteri)                  \
    X(glTranslatef)                     \
    X(glVertex2f)                       \
    X(glViewport)

namespace vlm::gl {

// What an entry point does until the libraries are loaded: nothing, and it
// returns zero or null, as GL calls do without a current context (a view may
// release its GL objects after its context or before any was made).
template <class Function>
struct Unloaded;
template <class Result, class... Arguments>
struct Unloaded<Result (*)(Arguments...)> {
    static Result call(Arguments...) { return Result(); }
};

struct EntryPoints {
#define VLM_GL_ENTRY_POINTER(name) decltype(&::name) name##_ = &Unloaded<decltype(&::name)>::call;
    VLM_EGL_ENTRY_POINTS(VLM_GL_ENTRY_POINTER)
    VLM_GL_ENTRY_POINTS(VLM_GL_ENTRY_POINTER)
#undef VLM_GL_ENTRY_POINTER
};

// Loads libEGL and libOpenGL and every entry point above, once per process
// (any thread; later calls return the first call's result). False, with the
// reason in `error`, when a library or an entry point is missing; the entry
// points stay as they were then.
bool loadEntryPoints(std::string* error = nullptr);

// The entry points: the libraries' once loadEntryPoints() has returned true
// (a context exists only then), before that the Unloaded ones.
extern EntryPoints entryPoints;

}  // namespace vlm::gl

// Calls go through the loaded pointers. A name missing here but listed above
// fails to link (the libraries are not linked); one listed here but not
// above fails to compile.
#define VLM_GL_REDIRECT(name) (::vlm::gl::entryPoints.name##_)
#define eglBindAPI VLM_GL_REDIRECT(eglBindAPI)
#define eglCreateContext VLM_GL_REDIRECT(eglCreateContext)
#define eglDestroyContext VLM_GL_REDIRECT(eglDestroyContext)
#define eglGetCurrentContext VLM_GL_REDIRECT(eglGetCurrentContext)
#define eglGetError VLM_GL_REDIRECT(eglGetError)
#define eglGetProcAddress VLM_GL_REDIRECT(eglGetProcAddress)
#define eglInitialize VLM_GL_REDIRECT(eglInitialize)
#define eglMakeCurrent VLM_GL_REDIRECT(eglMakeCurrent)
#define glBegin VLM_GL_REDIRECT(glBegin)
#define glBindFramebuffer VLM_GL_REDIRECT(glBindFramebuffer)
#define glBindRenderbuffer VLM_GL_REDIRECT(glBindRenderbuffer)
#define glBindTexture VLM_GL_REDIRECT(glBindTexture)
#define glBlendEquation VLM_GL_REDIRECT(glBlendEquation)
#define glBlendFunc VLM_GL_REDIRECT(glBlendFunc)
#define glBlitFramebuffer VLM_GL_REDIRECT(glBlitFramebuffer)
#define glCheckFramebufferStatus VLM_GL_REDIRECT(glCheckFramebufferStatus)
#define glClear VLM_GL_REDIRECT(glClear)
#define glClearColor VLM_GL_REDIRECT(glClearColor)
#define glColor3f VLM_GL_REDIRECT(glColor3f)
#define glColor4f VLM_GL_REDIRECT(glColor4f)
#define glDeleteFramebuffers VLM_GL_REDIRECT(glDeleteFramebuffers)
#define glDeleteRenderbuffers VLM_GL_REDIRECT(glDeleteRenderbuffers)
#define glDeleteTextures VLM_GL_REDIRECT(glDeleteTextures)
#define glDisable VLM_GL_REDIRECT(glDisable)
#define glEnable VLM_GL_REDIRECT(glEnable)
#define glEnd VLM_GL_REDIRECT(glEnd)
#define glFlush VLM_GL_REDIRECT(glFlush)
#define glFramebufferRenderbuffer VLM_GL_REDIRECT(glFramebufferRenderbuffer)
#define glFramebufferTexture2D VLM_GL_REDIRECT(glFramebufferTexture2D)
#define glGenFramebuffers VLM_GL_REDIRECT(glGenFramebuffers)
#define glGenRenderbuffers VLM_GL_REDIRECT(glGenRenderbuffers)
#define glGenTextures VLM_GL_REDIRECT(glGenTextures)
#define glGetError VLM_GL_REDIRECT(glGetError)
#define glGetIntegerv VLM_GL_REDIRECT(glGetIntegerv)
#define glGetString VLM_GL_REDIRECT(glGetString)
#define glHint VLM_GL_REDIRECT(glHint)
#define glLineWidth VLM_GL_REDIRECT(glLineWidth)
#define glLoadIdentity VLM_GL_REDIRECT(glLoadIdentity)
#define glMatrixMode VLM_GL_REDIRECT(glMatrixMode)
#define glOrtho VLM_GL_REDIRECT(glOrtho)
#define glPixelStorei VLM_GL_REDIRECT(glPixelStorei)
#define glPointSize VLM_GL_REDIRECT(glPointSize)
#define glPopAttrib VLM_GL_REDIRECT(glPopAttrib)
#define glPopMatrix VLM_GL_REDIRECT(glPopMatrix)
#define glPushAttrib VLM_GL_REDIRECT(glPushAttrib)
#define glPushMatrix VLM_GL_REDIRECT(glPushMatrix)
#define glReadPixels VLM_GL_REDIRECT(glReadPixels)
#define glRenderbufferStorage VLM_GL_REDIRECT(glRenderbufferStorage)
#define glRenderbufferStorageMultisample VLM_GL_REDIRECT(glRenderbufferStorageMultisample)
#define glScalef VLM_GL_REDIRECT(glScalef)
#define glScissor VLM_GL_REDIRECT(glScissor)
#define glTexCoord2f VLM_GL_REDIRECT(glTexCoord2f)
#define glTexImage2D VLM_GL_REDIRECT(glTexImage2D)
#define glTexParameteri VLM_GL_REDIRECT(glTexParameteri)
#define glTranslatef VLM_GL_REDIRECT(glTranslatef)
#define glVertex2f VLM_GL_REDIRECT(glVertex2f)
#define glViewport VLM_GL_REDIRECT(glViewport)
