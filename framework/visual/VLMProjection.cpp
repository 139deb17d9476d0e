/*
 * Resets the current renderer's two matrices for one of two drawing spaces, projection first, so
 * that model-view is left selected for the transforms a sketch applies next.
 */
#include "framework/visual/VLMProjection.h"

#include "platform/gl/renderer.h"

using namespace vlm::gl;

void VLMLoadIdentityMatrices() {
    Renderer& r = current();
    r.matrixMode(MatrixMode::Projection);
    r.loadIdentity();
    r.matrixMode(MatrixMode::ModelView);
    r.loadIdentity();
}

void VLMLoadPointProjection(const QKGLCanvas& canvas) {
    Renderer& r = current();
    r.matrixMode(MatrixMode::Projection);
    r.loadIdentity();
    r.ortho(0, canvas.width, 0, canvas.height, 0, 1);
    r.matrixMode(MatrixMode::ModelView);
    r.loadIdentity();
}
