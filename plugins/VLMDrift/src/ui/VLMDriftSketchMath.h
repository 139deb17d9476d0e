#pragma once
#include "framework/model/VLMProductTables.h"  // ParameterFloatValueToPercentage
#include "framework/visual/feed/QKGLSketchAbstract.h"

// The computations of Drift Engine's sketch, apart from any drawing. Arrays
// are the sketch's own, allocated once in its init; nothing here allocates.

// Pids the sketch reads.
namespace VLMDriftPid {
enum : unsigned {
    RateMode = 1, Speed = 2, Note = 3, BPM = 4, Amount = 6, Shape = 8, DriveMeter = 12, InputMeter = 14,
    OutputMeter = 15, StereoPhase = 16, PhaseOffset = 17, FlutterAmount = 18, RandomMode = 21, RandomAmount = 23,
};
}

// The sketch colour with its HSL lightness times 0.7.
VLMRGBColor VLMDriftDarkColor(VLMRGBColor color);

struct VLMDriftWowInputs {
    float amount;         // P(6), percent
    float shape;          // P(8), percent
    float stereoPhase;    // P(16), degrees
    float phaseOffset;    // P(17), degrees
    float flutterAmount;  // P(18), percent
};

// One channel's wow curve (flutter included) at n points, mapped onto
// -yExtent..yExtent. `ramp` holds i / (n - 1); the three work arrays and
// `out` hold n floats.
void VLMDriftWowCurve(const VLMDriftWowInputs& in, int channel, const float* ramp, int n, float yExtent,
                      float* wowPhases, float* flutterPhases, float* flutterCurve, float* out);

// Weight 1 at the current wow phase falling to 0 at 0.15 of the width.
void VLMDriftHighlight(const float* ramp, int n, float wowPhase, float* out);

// What a random view shows: the band lo..hi and the current position, 0..1.
struct VLMDriftRandomView {
    bool visible;
    float lo, position, hi;
};
VLMDriftRandomView VLMDriftRandomViewFor(int canvasPid, float randomMode, float target, float randomAmount,
                                         const float randomPosition[2]);

// The conversions of the RateMode control, on the editor's values by pid.
void VLMDriftHertzToNote(float* values);
void VLMDriftNoteToHertz(float* values);
