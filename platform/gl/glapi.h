#pragma once
// The one way this project includes OpenGL: prototypes for the extension
// entry points (framebuffer objects, blits, blend equations) must be declared
// before the first GL header is seen.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
