// Number display with the parameter's unit appended and the product's special
// value texts ("Off" at the bottom of a noise level).
#pragma once

#include "framework/bindings/aax/VLMAAX_Product.h"
#include "platform/aax/AAX_Delegates.h"

#include <algorithm>
#include <cmath>

// Both ValueToString overloads first look for a special text, otherwise let the wrapped delegate
// write the number, and then append the unit. StringToValue goes the other way: it cuts the unit
// off and leaves the parsing to the wrapped delegate.
template <typename T>
class VLMAAX_UnitDisplayDelegateDecorator : public vlm::aax::AAX_IDisplayDelegateDecorator<T> {
    using Base = vlm::aax::AAX_IDisplayDelegateDecorator<T>;

public:
    VLMAAX_UnitDisplayDelegateDecorator(const vlm::aax::AAX_IDisplayDelegate<T>& wrapped, uint32_t pid,
                                        const vlm::aax::AAX_CString& unit)
        : Base(wrapped), mPid(pid), mUnit(unit) {}

    VLMAAX_UnitDisplayDelegateDecorator* Clone() const override {
        return new VLMAAX_UnitDisplayDelegateDecorator(*this);
    }

    // The space after a special text sets it apart from the unit: a gain of -24 with the text
    // "Off" and the unit "dB" reads "Off dB".
    bool ValueToString(T value, vlm::aax::AAX_CString* text) const override {
        if (const char* special = SpecialText(value))
            *text = vlm::aax::AAX_CString(std::string(special) + " ");
        else
            Base::ValueToString(value, text);
        text->Append(mUnit);
        return true;
    }

    bool ValueToString(T value, int32_t maxNumChars, vlm::aax::AAX_CString* text) const override {
        if (const char* special = SpecialText(value))
            *text = vlm::aax::AAX_CString(std::string(special) + " ");
        else
            Base::ValueToString(value, maxNumChars, text);
        const int32_t room = std::max(maxNumChars, int32_t(0));
        // The unit goes in whole or not at all. With "Off " (4 characters) and "dB", a limit of 6
        // gives "Off dB" and a limit of 5 leaves the unit out. Signed 64-bit arithmetic keeps the
        // difference negative, not wrapped, when the text is already longer than the room.
        if (int64_t(room) - int64_t(text->Length()) >= int64_t(mUnit.Length()))
            text->Append(mUnit);
        return true;
    }

    bool StringToValue(const vlm::aax::AAX_CString& text, T* value) const override {
        const std::string_view whole = text.view();
        const std::string_view unit = mUnit.view();
        // The strict comparison passes a text that is nothing but the unit on as it stands, so the
        // wrapped delegate is not handed an empty string for it.
        if (whole.size() > unit.size() && whole.ends_with(unit))
            return Base::StringToValue(
                vlm::aax::AAX_CString(std::string(whole.substr(0, whole.size() - unit.size()))), value);
        return Base::StringToValue(text, value);
    }

private:
    const char* SpecialText(T value) const {
        // The first matching row wins. The tolerance absorbs float error yet stays below a 0.1
        // step: with a special value of -24, -23.9 still shows as a number.
        for (const VLMAAXSpecialValue& special : VLMAAXProduct().specialValues)
            if (special.pid == mPid && double(std::fabs(float(value) - special.value)) < 0.01)
                return special.text;
        return nullptr;
    }

    uint32_t mPid;
    vlm::aax::AAX_CString mUnit;
};
