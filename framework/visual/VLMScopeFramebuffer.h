#pragma once
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "platform/gl/renderer.h"

// The multisampled offscreen buffer the scopes draw into before copying the
// picture into their area: made on first use with min(maximum samples, 8)
// samples (the layer's own count when that is multisampled) at the area's
// pixel size, made again while it cannot be completed.
class VLMScopeFramebuffer {
public:
    VLMScopeFramebuffer() = default;
    ~VLMScopeFramebuffer();
    VLMScopeFramebuffer(const VLMScopeFramebuffer&) = delete;
    VLMScopeFramebuffer& operator=(const VLMScopeFramebuffer&) = delete;

    // Binds the buffer, clears it and sets identity matrices (both axes -1..1)
    // with alpha blending. False when it is incomplete: draw nothing then.
    bool begin(const QKGLCanvas& canvas);
    // Copies the picture into the framebuffer bound at `begin` and rebinds it.
    void end();
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
    unsigned entry_ = 0;
    vlm::gl::RenderTarget target_;
};
