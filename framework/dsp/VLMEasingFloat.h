#pragma once
// Per-sample smoother for every parameter whose change would be audible.
//
// A new destination plans a cubic p(t), t = 0 .. 1 over `rampLength` samples,
// that starts at the current value with the current slope (so re-targeting in
// the middle of a move bends the curve without a kink) and ends flat, exactly
// on the destination. A move of size |d| lasts |d| / maxStep samples, never
// less than minPerc of a move across `range`. `ramping` stays true for one
// block after the move has arrived, so the helpers of that block still see a
// (constant) ramp. At rest every vector helper degrades to a constant gain or a
// copy.
//
// Owned by one thread: `setDestWithMinPerc` and `vRamp` run where the owner's
// blocks are processed (the audio thread). Nothing allocates after
// construction; `vRamp` must be called once per block before the helpers.

#include <cstdint>

#include "framework/dsp/VLMAudioBuffer.h"

template <class T>
class VLMEasingFloat {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);

public:
    // Chained ramp functions, applied in order to `ramp` after every `vRamp`
    // (`value` stays in the smoother's own unit).
    enum FunctionKind : std::int32_t {
        kMultiplyBySource = 1,
        kDivideBySource = 2,
        kPowerOfSource = 3,
        kDecibelsToGain = 4,  // exp(x * ln(10) / 20)
        kExponential = 5,
        kAbsolute = 6,
    };
    static constexpr int kMaxFunctions = 4;
    static constexpr double kDecibelsToGainFactor = 0.11512925464970228;

    double value = 0;
    double destination = 0;
    T* ramp = nullptr;  // maxFrames values: the block's output after clipping and functions
    bool ramping = false;
    std::uint32_t maxFrames = 0;
    std::int32_t functionKinds[kMaxFunctions] = {};
    VLMEasingFloat* functionSources[kMaxFunctions] = {};  // not owned
    std::int32_t functionCount = 0;
    double previousValue = 0;  // one sample before `value`: the slope for the next cubic
    double rampTime = 100;     // ms for a move across `range`
    double range = 1.0;
    double sampleRate = 44100;
    double maxStep = 0;  // largest change per sample
    double rampLength = 0;
    double rampPosition = 0;
    double c3 = 0, c2 = 0, c1 = 0, c0 = 0;
    bool jumpNext = false;  // adopt the next destination at once
    // The owner promises never to write into `ramp`: at rest the ramp is
    // made once for a value (and the values its function sources rest at),
    // not again every block.
    bool keepsRestRamp = false;
    bool clipLow = false;
    bool clipHigh = false;
    double low = 0;
    double high = 0;

    // A null, zero, negative or non-finite sample rate counts as 44100 Hz.
    VLMEasingFloat(unsigned maxFrames, const double* sampleRate);
    ~VLMEasingFloat();
    VLMEasingFloat(const VLMEasingFloat&) = delete;
    VLMEasingFloat& operator=(const VLMEasingFloat&) = delete;

    // rampTime = max(one sample, ms) and maxStep derived from it and `range`, so
    // a zero or negative time gives the shortest move instead of a division by 0.
    void setRampTime(double ms) noexcept;

    // Plans a move to d. A non-finite d is ignored: it would poison the cubic
    // and every later move. A maxStep that is not positive adopts d at once.
    void setDestWithMinPerc(double d, double minPerc) noexcept;

    // The next n (<= maxFrames) values into `ramp`.
    void vRamp(unsigned n) noexcept;
    // Evaluates the current cubic in place over the first n values of `ramp`,
    // which hold the normalised times t.
    void vSpline(unsigned n) noexcept;
    void clipWithMinMax(unsigned n) noexcept;
    void applyRampFunction(unsigned n) noexcept;

    // This smoother or one of its chained sources is moving.
    bool isMoving() const noexcept;
    // After this block's vRamp: nothing moves and the ramp holds exactly
    // `value` (a fade fully in or out, whose crossfade would only copy).
    bool restsAt(T value) const noexcept { return !isMoving() && ramp[0] == value; }

    void vMult(VLMAudioBuffer<T>* buffer, unsigned n) noexcept;
    void vMult(T* samples, unsigned n) noexcept;
    // out = a * g + b * (1 - g); out may be a or b.
    void vCrossfade(T* a, T* b, T* out, unsigned n) noexcept;
    // out = a * sin(g pi/2) + b * cos(g pi/2); a and scratch are used as scratch.
    void vCrossfadeEqPwr(T* scratch, T* a, T* b, T* out, unsigned n) noexcept;
    // b fades out over the first half of a move, then a fades in:
    // out = a * max(2g - 1, 0) + b * max(1 - 2g, 0); scratch receives a's gain.
    // out may be a or b.
    void vFadeInFadeOut(T* scratch, T* a, T* b, T* out, unsigned n) noexcept;
    // vRamp(n), then vCrossfade channel by channel.
    void vRampCrossfade(VLMAudioBuffer<T>* a, VLMAudioBuffer<T>* b, VLMAudioBuffer<T>* out,
                        unsigned n) noexcept;

private:
    double restValue = 0;                         // the value the ramp holds at rest ...
    unsigned restFrames = 0;                      // ... over this many frames (0: not known) ...
    double restSourceValues[kMaxFunctions] = {};  // ... with the sources at these values

    double clipped(double v) const noexcept;
    // Every function source rests at the value it had when the resting ramp was made.
    bool sourcesAsAtRestFill() const noexcept;
    // Notes what a resting ramp of n frames was just made from.
    void noteRestFill(unsigned n) noexcept;
    void fillRamp(double v, unsigned n) noexcept;
    // At rest at exactly 0 copies b, at exactly 1 copies a, and says so.
    bool copiedAtRest(const T* a, const T* b, T* out, unsigned n) const noexcept;
};

extern template class VLMEasingFloat<float>;
extern template class VLMEasingFloat<double>;
