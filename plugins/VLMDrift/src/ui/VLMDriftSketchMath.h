#pragma once
#include "framework/model/VLMProductTables.h"  // ParameterFloatValueToPercentage
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "VLMDriftDescription.h"

// The computations of Drift Engine's sketch, apart from any drawing. Arrays
// are the sketch's own, allocated once in its init; nothing here allocates.

// Pids the sketch reads, from the generated description; each meter sits on
// the parameter whose control it draws in.
namespace VLMDriftPid {
using D = VLMDriftDescription;
inline constexpr unsigned RateMode = D::kRateMode, Speed = D::kSpeed, Note = D::kNote, BPM = D::kBPM,
                          Amount = D::kAmount, Shape = D::kShape, DriveMeter = D::kAnalogSaturation,
                          InputMeter = D::kInputGain, OutputMeter = D::kOutputGain,
                          StereoPhase = D::kStereoPhase, PhaseOffset = D::kPhaseOffset,
                          FlutterAmount = D::kFlutterAmount, RandomMode = D::kRandomMode,
                          RandomAmount = D::kRandomAmount;
}  // namespace VLMDriftPid

// The sketch colour with its HSL lightness times 0.7.
VLMRGBColor VLMDriftDarkColor(VLMRGBColor color);

struct VLMDriftWowInputs {
    float amount;         // Amount, percent
    float shape;          // Shape, percent
    float stereoPhase;    // Stereo Phase, degrees
    float phaseOffset;    // Phase Offset, degrees
    float flutterAmount;  // Flutter Amount, percent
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
