#pragma once
#include <string>
#include <vector>

#include "framework/audio/VLMAbstractDSP.h"
#include "framework/visual/QKProduct.h"

// The test program's product is the test engine (its tables linked in:
// three sketch areas, the main one, one over pid 1 redrawn every frame and
// one over pid 2 redrawn only while interpolating); its sketch class is this
// one, which records what the layers ask of it.
struct RecordingSketch final : QKGLSketchAbstract {
    struct Call {
        std::string what;
        std::uint32_t sid;
        float width, height;
    };
    static inline int destroyed = 0;
    std::vector<Call> calls;
    void initNumericMeter() override { calls.push_back({"initNumericMeter", 0, 0, 0}); }
    void init(QKGLCanvas c, float, unsigned) override { calls.push_back({"init", c.sid, c.width, c.height}); }
    void prepareForDrawing(QKGLCanvas c, float) override {
        calls.push_back({"prepare", c.sid, c.width, c.height});
    }
    void glDraw(QKGLCanvas c) override;
    ~RecordingSketch() override { ++destroyed; }
    int count(const std::string& what, std::uint32_t sid) const;
};

// The test engine's parameter count (checked against its header where no
// editor header is in sight).
inline constexpr unsigned kParamCount = 4;
