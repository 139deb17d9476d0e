// Apart from the layer, so a sketch that only needs the offscreen target does
// not pull in the layer's references to the product tables.
#include "framework/visual/VLMProjection.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/gl/renderer.h"

unsigned VLMGL_initFBO(QKGLCanvas canvas, unsigned& framebuffer, unsigned& texture, unsigned& depthBuffer) {
    using namespace vlm::gl;
    Renderer& r = current();
    const int width = static_cast<int>(canvas.width * canvas.scale);
    const int height = static_cast<int>(canvas.height * canvas.scale);
    RenderTarget target = r.createTextureTarget(width, height);
    framebuffer = target.framebuffer;
    texture = target.color;
    depthBuffer = target.depth;
    VLMLoadIdentityMatrices();
    r.viewport(0, 0, width, height);
    r.bindTexture(0);
    r.clearColor(0, 0, 0, 0);
    r.clear(ClearColor | ClearDepth);
    r.loadIdentity();
    return target.status;
}
