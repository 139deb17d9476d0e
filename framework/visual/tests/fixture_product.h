#pragma once
#include <string>
#include <vector>

#include "framework/visual/QKProduct.h"

// The test program's product: three sketch areas (main; an auxiliary area of
// pid 1 redrawn every frame; one of pid 2 redrawn only while interpolating)
// and a sketch class that records what the layers ask of it.
struct FixtureSketch final : QKGLSketchAbstract {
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
    ~FixtureSketch() override { ++destroyed; }
    int count(const std::string& what, std::uint32_t sid) const;
};

struct FixtureParameterValue {
    float value;
    float previous;
    bool changed;
    bool pending;
};

inline constexpr unsigned kFixtureParamCount = 4;
