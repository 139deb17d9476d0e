// Hand-written travel curve of the two compressor time constants: 0.1 to 8 on
// a logarithmic scale, 1.0 at about 0.5255 of the travel. The constants are
// single-precision ln 10, ln 80 and 1 / ln 80, as the product has always used
// them on the controls, in the host's taper and in the meters.

#include <cmath>

namespace {
constexpr float kLn10 = 2.3025851f;
constexpr float kLn80 = 4.3820267f;
constexpr float kInverseLn80 = 0.22820491f;
}  // namespace

float CrumpleTimeConstantPercentFromValue(float value) { return (std::log(value) + kLn10) * kInverseLn80; }

float CrumpleTimeConstantValueFromPercent(float position) { return std::exp(position * kLn80 - kLn10); }
