#pragma once

// The measured tube transfer curve, kept as generated source
// (tools/pulse_tables). VLMPulseDSP derives from this holder, so the table
// reads as a static member of the DSP class.
struct VLMPulseTubeTable {
    static constexpr int kEntries = 4752;
    // Entry i is the output for the input (i - kOffset) / kScale.
    static constexpr double kScale = 1023.75;
    static constexpr double kOffset = 4095.0;

    static const double tubeTable[kEntries];
    // The curve's output at input 0 (entry kOffset).
    static constexpr double kTubeOffsetAtZero = -0.000480893954420913;
};
