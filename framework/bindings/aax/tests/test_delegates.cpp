/*
 * Checks the two delegates that sit between a host parameter and the product's own parameter
 * rules. The taper converts between normalized and real values with the product's mapping, range
 * and rounding. The display decorator wraps a number display, puts the product's special texts in
 * place of numbers and appends the unit.
 */
#include "BindingProduct.h"

#include "framework/bindings/aax/VLMAAX_TaperDelegate.h"
#include "framework/bindings/aax/VLMAAX_UnitDisplayDelegateDecorator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlm::aax;

namespace {

using Decorator = VLMAAX_UnitDisplayDelegateDecorator<float>;
// Built on first use and shared by the tests. The wrapped display shows one decimal and puts a
// space after the number, so the decorator adds only the unit itself.
const Decorator& GainDisplay() {
    static const Decorator display(AAX_CNumberDisplayDelegate<float, 1, 1>(), Product::kGain, "dB");
    return display;
}

}  // namespace

TEST(AAXDelegates, TaperUsesTheProductsMappingAndCoercion) {
    const VLMAAX_TaperDelegate<float, 1> gain(Product::kGain, -24, 24);
    EXPECT_EQ(gain.NormalizedToReal(0.0), -24.0f);
    EXPECT_EQ(gain.NormalizedToReal(1.0), 24.0f);
    // 0.5123 * 48 - 24 is about 0.59, which rounds to 0.6.
    EXPECT_EQ(gain.NormalizedToReal(0.5123), 0.6f);  // rounded to the 0.1 grid
    EXPECT_EQ(gain.RealToNormalized(100.0f), 1.0);   // clamped first
    EXPECT_EQ(gain.RealToNormalized(-100.0f), 0.0);
    // NaN compares false with both limits, so a plain clamp could let it through; it becomes the
    // minimum.
    EXPECT_EQ(gain.ConstrainRealValue(NAN), -24.0f);
    std::unique_ptr<AAX_ITaperDelegate<float>> clone(gain.Clone());
    EXPECT_EQ(clone->GetMinimumValue(), -24.0f);
    EXPECT_EQ(clone->NormalizedToReal(1.0), 24.0f);

    // The count is one past the last valid index, so no product parameter matches and both
    // directions give 0.
    const VLMAAX_TaperDelegate<float, 0> unknown(Product::kParameterCount, 0, 1);
    EXPECT_EQ(unknown.NormalizedToReal(0.7), 0.0f);
    EXPECT_EQ(unknown.RealToNormalized(0.7f), 0.0);
}

TEST(AAXDelegates, DecoratorShowsSpecialTextsAndAppendsTheUnit) {
    struct Case {
        float value;
        const char* text;
    };
    // -23.995 already counts as the minimum and shows the special text, while -23.9 is still a
    // number. The unit follows either kind of text.
    for (const Case& c :
         {Case{-24.0f, "Off dB"}, Case{-23.995f, "Off dB"}, Case{-23.9f, "-23.9 dB"}, Case{3.0f, "3.0 dB"}}) {
        AAX_CString text;
        EXPECT_TRUE(GainDisplay().ValueToString(c.value, &text));
        EXPECT_STREQ(text.Get(), c.text) << c.value;
    }
}

TEST(AAXDelegates, ShortFormAppendsTheUnitOnlyWhenItFits) {
    struct Case {
        int32_t max;
        const char* text;
    };
    // "-12.5 " has 6 characters, so the unit fits into 8 but not into 7.
    for (const Case& c : {Case{8, "-12.5 dB"}, Case{7, "-12.5 "}, Case{-3, "-12 "}}) {
        AAX_CString text;
        GainDisplay().ValueToString(-12.5f, c.max, &text);
        EXPECT_STREQ(text.Get(), c.text) << c.max;
    }
}

TEST(AAXDelegates, ParsingIgnoresATrailingUnitAndRejectsTexts) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    for (const Case& c : {Case{"-6.5 dB", true, -6.5f}, Case{"-6.5dB", true, -6.5f}, Case{"4", true, 4.0f},
                          Case{"dB", false, 0.0f}, Case{"Off", false, 0.0f}, Case{"Off dB", false, 0.0f}}) {
        // The odd start value shows that a failed parse also writes its result, which is 0.
        float value = 99.0f;
        EXPECT_EQ(GainDisplay().StringToValue(AAX_CString(c.text), &value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    std::unique_ptr<AAX_IDisplayDelegate<float>> clone(GainDisplay().Clone());
    AAX_CString text;
    clone->ValueToString(-24.0f, &text);
    EXPECT_STREQ(text.Get(), "Off dB");
}
