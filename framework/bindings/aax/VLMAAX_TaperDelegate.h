// Taper of every product parameter: the product's own value mapping and its
// CoerceValue, so host automation, the editor and the engine agree on every
// value. N (the display's decimal places) only distinguishes the types.
#pragma once

#include "framework/bindings/aax/VLMAAX_Product.h"
#include "platform/aax/AAX_Delegates.h"

template <typename T, int N>
class VLMAAX_TaperDelegate : public vlm::aax::AAX_ITaperDelegate<T> {
public:
    VLMAAX_TaperDelegate(uint32_t pid, T minValue, T maxValue) : mPid(pid), mMin(minValue), mMax(maxValue) {}

    VLMAAX_TaperDelegate* Clone() const override { return new VLMAAX_TaperDelegate(*this); }
    T GetMaximumValue() const override { return mMax; }
    T GetMinimumValue() const override { return mMin; }
    T ConstrainRealValue(T value) const override { return T(CoerceValue(mPid, float(value))); }
    T NormalizedToReal(double position) const override {
        if (!known())
            return ConstrainRealValue(T(0));
        return ConstrainRealValue(T(PercentageToParameterFloatValue(mPid, float(position))));
    }
    double RealToNormalized(T value) const override {
        if (!known())
            return 0.0;
        return double(ParameterFloatValueToPercentage(mPid, CoerceValue(mPid, float(value))));
    }

private:
    bool known() const { return mPid < VLMAAXProduct().parameterCount; }

    uint32_t mPid;
    T mMin;
    T mMax;
};
