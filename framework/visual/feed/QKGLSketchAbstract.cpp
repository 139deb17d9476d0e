/*
 * Glides parameter values toward targets stored by the audio thread. A store through the header's
 * templates calls startInterpolation, which arms the glide; performInterp then advances it once
 * per frame and publishes the results in parameterStates. The four arrays share the length
 * paramCount, so addParamCount must run before values can be stored.
 */
#include "framework/visual/feed/QKGLSketchAbstract.h"

void QKGLSketchAbstract::prepareForDrawing(QKGLCanvas, float) { performInterp(); }

void QKGLSketchAbstract::backgroundDraw(QKGLCanvas, vlm::kit::Canvas*) {}

void QKGLSketchAbstract::performStaticConversion(unsigned, float*) {}

QKGLSketchAbstract::~QKGLSketchAbstract() {
    delete[] parameterStates;
    delete[] targetValues;
    delete[] currentValues;
    delete[] scratchValues;
}

void QKGLSketchAbstract::addParamCount(unsigned n) {
    delete[] parameterStates;
    delete[] targetValues;
    delete[] currentValues;
    delete[] scratchValues;
    paramCount = n;
    parameterStates = new VLMParameterState[n]();
    targetValues = new float[n]();
    currentValues = new float[n]();
    scratchValues = new float[n]();
}

// Restarting resets only the progress; currentValues stay put, so a retargeted glide continues
// from where it was. The first update starts at 1, so the next frame lands on the targets
// directly.
void QKGLSketchAbstract::startInterpolation(bool anyChanged) noexcept {
    const bool first = firstUpdate.load(std::memory_order_relaxed);
    if (!anyChanged && !first)
        return;
    interpProgress.store(first ? 1.0f : 0.0f, std::memory_order_relaxed);
    interpolationRunning.store(true, std::memory_order_relaxed);
    interpolating.store(true, std::memory_order_relaxed);
    firstUpdate.store(false, std::memory_order_relaxed);
}

void QKGLSketchAbstract::performInterp() {
    if (!interpolating.load(std::memory_order_relaxed))
        return;
    // The frame after arrival ends here; later frames leave at the check above.
    if (!interpolationRunning.load(std::memory_order_relaxed)) {
        interpolating.store(false, std::memory_order_relaxed);
        return;
    }
    const float progress = interpProgress.load(std::memory_order_relaxed) * kInterpA + kInterpB;
    interpProgress.store(progress, std::memory_order_relaxed);
    // From 0 the progress runs 0.565, 0.811, 0.918 and so on, arriving on the seventh frame.
    // Copying the targets removes the remaining error.
    if (progress >= kInterpArrival) {
        for (unsigned i = 0; i < paramCount; ++i)
            currentValues[i] = vlmLoadRelaxed(targetValues[i]);
        interpolationRunning.store(false, std::memory_order_relaxed);
        for (unsigned i = 0; i < paramCount; ++i)
            vlmStoreRelaxed(parameterStates[i].changed, false);
    } else {
        // No fused multiply-add here: targets * b into scratch, then current * a + scratch.
        for (unsigned i = 0; i < paramCount; ++i)
            scratchValues[i] = vlmLoadRelaxed(targetValues[i]) * kInterpB;
        for (unsigned i = 0; i < paramCount; ++i)
            currentValues[i] = currentValues[i] * kInterpA + scratchValues[i];
    }
    for (unsigned i = 0; i < paramCount; ++i)
        vlmStoreRelaxed(parameterStates[i].interpolated, currentValues[i]);
}

// `states` must hold paramCount records. Targets and currentValues stay untouched, so a running
// glide overwrites `interpolated` on its next frame.
void QKGLSketchAbstract::addParameterStates(const VLMParameterState* states) {
    if (!states || !parameterStates)
        return;
    for (unsigned i = 0; i < paramCount; ++i) {
        vlmStoreRelaxed(parameterStates[i].value, states[i].value);
        vlmStoreRelaxed(parameterStates[i].previous, states[i].previous);
        vlmStoreRelaxed(parameterStates[i].interpolated, states[i].interpolated);
        vlmStoreRelaxed(parameterStates[i].changed, states[i].changed ? true : false);
    }
}
