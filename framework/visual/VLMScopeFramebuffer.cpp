/*
 * Lets a scope draw into a multisampled buffer of its own and then copies the picture to the
 * framebuffer that was bound before. begin remembers that framebuffer in entry_, makes or binds
 * the target and sets the drawing state; end copies and restores. end therefore belongs after a
 * begin that returned true.
 */
#include "framework/visual/VLMProjection.h"
#include "framework/visual/VLMScopeFramebuffer.h"

#include <algorithm>

using namespace vlm::gl;

VLMScopeFramebuffer::~VLMScopeFramebuffer() {
    if (target_.framebuffer)
        current().deleteTarget(target_);
}

bool VLMScopeFramebuffer::begin(const QKGLCanvas& canvas) {
    Renderer& r = current();
    // Read before anything else, because the steps below change the binding.
    entry_ = r.currentFramebuffer();
    const int w = static_cast<int>(canvas.width * canvas.scale);
    const int h = static_cast<int>(canvas.height * canvas.scale);
    if (!ready_) {
        if (target_.framebuffer)
            r.deleteTarget(target_);
        // A copy between two multisampled buffers needs equal sample counts, so
        // over a multisampled layer the scope takes the layer's count.
        const int entrySamples = r.currentFramebufferSamples();
        // Over a layer with 4 samples the target gets 4; over a single-sampled one with a maximum
        // of 16 it gets 8.
        target_ =
            r.createMultisampleTarget(w, h, entrySamples > 0 ? entrySamples : std::min(r.maxSamples(), 8));
        ready_ = target_.status == kFramebufferComplete;
    } else {
        r.bindFramebuffer(target_.framebuffer);
    }
    if (!ready_ || r.framebufferStatus() != kFramebufferComplete) {
        // The caller's framebuffer is bound again here, so after false it can simply return
        // without calling end.
        r.bindFramebuffer(entry_);
        return false;
    }
    r.viewport(0, 0, w, h);
    r.clearColor(0, 0, 0, 0);
    r.clear(ClearColor | ClearDepth | ClearStencil);
    VLMLoadIdentityMatrices();
    r.enable(Capability::Blend);
    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
    return true;
}

void VLMScopeFramebuffer::end() {
    Renderer& r = current();
    r.blit(target_.framebuffer, entry_, target_.width, target_.height);
    r.bindFramebuffer(entry_);
}
