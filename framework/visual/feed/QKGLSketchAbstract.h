#pragma once
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

#include "framework/model/QKSketchTables.h"
#include "framework/visual/feed/VLMRelaxed.h"

namespace vlm::kit {
class Canvas;
}

// Plain types of the sketch layer and the base class of every product's
// sketch object. The table rows (QKSketch, QKParameterRow) are the model's.

struct VLMFloat32Range {
    float min;
    float max;
};

struct VLMRGBAColor {
    float r, g, b, a;
};

// Passed by value to every sketch operation; rebuilt from the layer each call.
struct QKGLCanvas {
    std::uint32_t sid;
    QKSketch sketch;
    float param[17];  // the QK_Parameters row of sketch.pid, bit for bit; zero for pid -1
    float width;      // points
    float height;     // points
    float scale;      // backing pixels per point

    QKParameterRow parameterRow() const {
        QKParameterRow row;
        std::memcpy(&row, param, sizeof row);
        return row;
    }
    void setParameterRow(const QKParameterRow& row) { std::memcpy(param, &row, sizeof param); }
    float paramMinimum() const { return param[1]; }
    bool paramHorizontal() const { return parameterRow().flags[0] != 0; }
    QKRect indicator() const { return {param[12], param[13], param[14], param[15]}; }
    VLMRGBColor paramColor() const { return {param[5], param[6], param[7]}; }
};

// The sketch's record of one parameter. The audio thread writes value,
// previous and changed, the main thread interpolated; every access from the
// other side goes through relaxed atomic loads (see `load`).
struct VLMParameterState {
    float value;
    float previous;
    float interpolated;
    bool changed;

    // A whole-word snapshot of a state another thread may be writing.
    static VLMParameterState load(const VLMParameterState& state) {
        return {vlmLoadRelaxed(state.value), vlmLoadRelaxed(state.previous),
                vlmLoadRelaxed(state.interpolated), vlmLoadRelaxed(state.changed)};
    }
};

class QKGLSketchAbstract {
public:
    QKGLSketchAbstract() = default;
    QKGLSketchAbstract(const QKGLSketchAbstract&) = delete;
    QKGLSketchAbstract& operator=(const QKGLSketchAbstract&) = delete;

    // Slots, in order. Drawing slots run on the main thread with a current
    // context (see vlm::gl::current()).
    virtual void initNumericMeter() {}
    virtual void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) = 0;
    virtual void prepareForDrawing(QKGLCanvas canvas, float dt);
    virtual void glDraw(QKGLCanvas canvas) = 0;
    // Static artwork into the editor's 2-D drawing context.
    virtual void backgroundDraw(QKGLCanvas canvas, vlm::kit::Canvas* context);
    virtual void performStaticConversion(unsigned conversion, float* values);
    virtual ~QKGLSketchAbstract();

    // Main thread, once, right after the first init: allocates the state and
    // value arrays, zeroed so nothing reads garbage before the first hand-over.
    void addParamCount(unsigned n);

    // Audio thread, after every block and once when the engine receives the
    // viz ref. `V` is the engine's parameter record (value, previous,
    // changed); at most `count` entries are read. No allocation, no lock.
    template <class V>
    void setParameterStatesWithValues(const V* values, unsigned count = UINT_MAX) noexcept;
    template <class V>
    void setParameterStateWithValueForPid(const V* values, int pid) noexcept;

    // Main thread, once per display frame.
    void performInterp();
    // Copies paramCount whole records (changed reduced to 0 or 1).
    void addParameterStates(const VLMParameterState* states);

    // Fields (order as the layer and editor know them).
    std::uint32_t chanIn = 0;
    std::uint32_t chanOut = 0;
    double sampleRate = 0.0;
    std::uint32_t paramCount = 0;
    VLMParameterState* parameterStates = nullptr;
    float* targetValues = nullptr;
    float* currentValues = nullptr;
    float* scratchValues = nullptr;
    std::atomic<float> interpProgress{0.0f};
    std::atomic<bool> interpolating{false};
    std::atomic<bool> interpolationRunning{false};
    std::atomic<float> numericMeterValue{0.0f};  // written by the product DSP on the audio thread
    const char* numericMeterFormat = "";
    const char* numericMeterSuffix = "";
    std::int32_t refCount = 0;  // layers sharing this object (main thread)
    std::atomic<bool> firstUpdate{true};

    // Interpolation constants: progress p -> p * a + b per frame.
    static constexpr float kInterpA = 0.4345982f;
    static constexpr float kInterpB = 0.5654018f;
    static constexpr float kInterpArrival = 0.9933f;

private:
    void startInterpolation(bool anyChanged) noexcept;
    // One engine record into state i and its target; returns its changed flag.
    template <class V>
    bool storeState(const V& record, unsigned i) noexcept {
        const float value = record.value;
        const bool changed = record.changed;
        vlmStoreRelaxed(parameterStates[i].value, value);
        vlmStoreRelaxed(targetValues[i], value);
        vlmStoreRelaxed(parameterStates[i].previous, static_cast<float>(record.previous));
        vlmStoreRelaxed(parameterStates[i].changed, changed);
        return changed;
    }
};

template <class V>
void QKGLSketchAbstract::setParameterStatesWithValues(const V* values, unsigned count) noexcept {
    if (!values || !parameterStates)
        return;
    const unsigned n = std::min(count, paramCount);
    bool anyChanged = false;
    for (unsigned i = 0; i < n; ++i)
        anyChanged = storeState(values[i], i) || anyChanged;
    startInterpolation(anyChanged);
}

template <class V>
void QKGLSketchAbstract::setParameterStateWithValueForPid(const V* values, int pid) noexcept {
    if (!values || !parameterStates || pid < 0 || static_cast<unsigned>(pid) >= paramCount)
        return;
    startInterpolation(storeState(values[pid], static_cast<unsigned>(pid)));
}
