// Taper and display delegates of host parameters. A taper maps the host's
// normalised position (0..1, double) to a real value and constrains real values;
// a display delegate turns a value into text and back. Parameters own clones.
#pragma once

#include "platform/aax/AAX.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <system_error>

namespace vlm::aax {

// Parameters hold tapers through this interface and copy them with Clone, which returns a new
// object that the caller owns. The methods are const and serve several threads, so an
// implementation should keep no changing state.
template <typename T>
class AAX_ITaperDelegate {
public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual AAX_ITaperDelegate* Clone() const = 0;
    virtual T GetMaximumValue() const = 0;
    virtual T GetMinimumValue() const = 0;
    // Decides what a parameter may hold: every stored value passes through it, so it must return
    // something usable for any input.
    virtual T ConstrainRealValue(T value) const = 0;
    virtual T NormalizedToReal(double normalizedValue) const = 0;
    virtual double RealToNormalized(T realValue) const = 0;
};

template <typename T>
class AAX_IDisplayDelegate {
public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual AAX_IDisplayDelegate* Clone() const = 0;
    virtual bool ValueToString(T value, AAX_CString* valueString) const = 0;
    // The short form, for displays with room for only maxNumChars characters.
    virtual bool ValueToString(T value, int32_t maxNumChars, AAX_CString* valueString) const = 0;
    // Returns false for text it cannot read. What the output then holds depends on the delegate,
    // so callers must go by the result.
    virtual bool StringToValue(const AAX_CString& valueString, T* value) const = 0;
};

// Linear over [min, max]. RealPrecision > 0 rounds real values to multiples of
// 1 / RealPrecision (1 keeps whole numbers, as an index parameter needs).
template <typename T, int32_t RealPrecision = 0>
class AAX_CLinearTaperDelegate : public AAX_ITaperDelegate<T> {
public:
    // Expects minValue to be no greater than maxValue.
    AAX_CLinearTaperDelegate(T minValue, T maxValue) : mMin(minValue), mMax(maxValue) {}
    AAX_CLinearTaperDelegate* Clone() const override { return new AAX_CLinearTaperDelegate(*this); }
    T GetMaximumValue() const override { return mMax; }
    T GetMinimumValue() const override { return mMin; }
    T ConstrainRealValue(T value) const override {
        // Rounds before the range check, because rounding can step outside the range: with a
        // precision of 10 and a maximum of 0.96, the value 0.96 rounds to 1.0 and is then brought
        // back to 0.96.
        if constexpr (RealPrecision > 0)
            value = T(std::round(double(value) * RealPrecision) / RealPrecision);
        // Written as a negated comparison because NaN fails every comparison; a plain value < mMin
        // would let it through.
        if (!(value >= mMin))
            return mMin;  // NaN too
        return value > mMax ? mMax : value;
    }
    T NormalizedToReal(double position) const override {
        // For a float taper over 0..3 that keeps whole numbers, position 0.4 gives 1.2 and so 1,
        // while 0.5 gives 1.5 and so 2.
        return ConstrainRealValue(T(double(mMin) + position * (double(mMax) - double(mMin))));
    }
    double RealToNormalized(T value) const override {
        // An empty range would divide by zero below, so its single value sits at position 0.
        if (mMax == mMin)
            return 0.0;
        // Constrains first, so the result stays within 0..1 even for a value outside the range. On
        // a range of -20 to 20, the value 10 gives 30 / 40 = 0.75.
        return (double(ConstrainRealValue(value)) - double(mMin)) / (double(mMax) - double(mMin));
    }

private:
    T mMin, mMax;
};

// Two states; a position of 0.5 or more is true.
template <typename T>
class AAX_CBinaryTaperDelegate : public AAX_ITaperDelegate<T> {
public:
    AAX_CBinaryTaperDelegate* Clone() const override { return new AAX_CBinaryTaperDelegate(*this); }
    T GetMaximumValue() const override { return T(true); }
    T GetMinimumValue() const override { return T(false); }
    T ConstrainRealValue(T value) const override { return value; }
    // A NaN position compares false and so gives the false state.
    T NormalizedToReal(double position) const override { return T(position >= 0.5); }
    double RealToNormalized(T value) const override { return value ? 1.0 : 0.0; }
};

// Shows one of two fixed texts and reads back exactly those, with case and blanks taken into
// account.
template <typename T>
class AAX_CBinaryDisplayDelegate : public AAX_IDisplayDelegate<T> {
public:
    AAX_CBinaryDisplayDelegate(const char* falseString, const char* trueString)
        : mFalse(falseString), mTrue(trueString) {}
    AAX_CBinaryDisplayDelegate* Clone() const override { return new AAX_CBinaryDisplayDelegate(*this); }
    bool ValueToString(T value, AAX_CString* text) const override {
        *text = value ? mTrue : mFalse;
        return true;
    }
    bool ValueToString(T value, int32_t maxNumChars, AAX_CString* text) const override {
        ValueToString(value, text);
        // Cuts the text to the limit; a negative limit counts as zero and leaves it empty. A
        // shortened text may no longer be readable by StringToValue.
        text->Truncate(uint32_t(std::max(maxNumChars, 0)));
        return true;
    }
    bool StringToValue(const AAX_CString& text, T* value) const override {
        // The true text is tried first, so it wins if both texts are the same.
        if (text == mTrue) {
            *value = T(true);
            return true;
        }
        if (text == mFalse) {
            *value = T(false);
            return true;
        }
        return false;
    }

private:
    AAX_CString mFalse, mTrue;
};

// Decimal number with Precision places followed by SpaceAfter blanks, in the C
// locale. The short form drops decimals until the number fits.
template <typename T, int32_t Precision = 2, int32_t SpaceAfter = 0>
class AAX_CNumberDisplayDelegate : public AAX_IDisplayDelegate<T> {
public:
    AAX_CNumberDisplayDelegate* Clone() const override { return new AAX_CNumberDisplayDelegate(*this); }
    bool ValueToString(T value, AAX_CString* text) const override {
        *text = Format(value, Precision);
        return true;
    }
    bool ValueToString(T value, int32_t maxNumChars, AAX_CString* text) const override {
        const uint32_t limit = uint32_t(std::max(maxNumChars, 0));
        int32_t precision = Precision;
        std::string formatted = Format(value, precision);
        // Formats again at each step instead of cutting digits, so the result stays correctly
        // rounded: 12.36 with a limit of 4 goes from "12.36" to "12.4". The trailing blanks count
        // towards the limit. The loop ends at zero decimals even if the text is still longer.
        while (formatted.size() > limit && precision > 0)
            formatted = Format(value, --precision);
        *text = std::move(formatted);
        return true;
    }
    bool StringToValue(const AAX_CString& text, T* value) const override {
        std::string_view s = text.view();
        // Blanks are removed by hand because from_chars skips none, and the trailing ones are what
        // Format itself adds, so displayed text can be read back.
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        // from_chars accepts a leading minus but not a plus.
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        double parsed = 0.0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
        // The whole text must be used up, so "12 dB" is refused rather than read as 12. A failure
        // writes zero to the output as well as returning false.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
            *value = T(0);
            return false;
        }
        *value = T(parsed);
        return true;
    }

private:
    static std::string Format(T value, int32_t precision) {
        char buffer[64];
        const int n = std::snprintf(buffer, sizeof buffer, "%.*f", int(precision), double(value));
        // snprintf returns the length the full text would have had, or a negative number on error.
        // The clamp keeps the copy within the 63 characters the buffer can hold and turns an error
        // into an empty number.
        std::string out(buffer, std::size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
        out.append(std::size_t(SpaceAfter), ' ');
        return out;
    }
};

// Texts for exact values (the values of an indexed parameter).
template <typename T>
class AAX_CStringDisplayDelegate : public AAX_IDisplayDelegate<T> {
public:
    // Lookup needs an exact match, so the parameter's taper should yield precisely the keys, for
    // instance a linear taper that rounds to whole numbers.
    explicit AAX_CStringDisplayDelegate(std::map<T, AAX_CString> texts) : mTexts(std::move(texts)) {}
    AAX_CStringDisplayDelegate* Clone() const override { return new AAX_CStringDisplayDelegate(*this); }
    bool ValueToString(T value, AAX_CString* text) const override {
        const auto it = mTexts.find(value);
        if (it == mTexts.end()) {
            // Cleared so that a caller ignoring the result does not show the text of an earlier
            // value.
            text->Clear();
            return false;
        }
        *text = it->second;
        return true;
    }
    bool ValueToString(T value, int32_t maxNumChars, AAX_CString* text) const override {
        const bool found = ValueToString(value, text);
        text->Truncate(uint32_t(std::max(maxNumChars, 0)));
        return found;
    }
    bool StringToValue(const AAX_CString& text, T* value) const override {
        // Walks the keys in ascending order, so when two values share a text the smaller one is
        // returned. An unknown text leaves the output untouched.
        for (const auto& [key, candidate] : mTexts)
            if (candidate == text) {
                *value = key;
                return true;
            }
        return false;
    }

private:
    std::map<T, AAX_CString> mTexts;
};

// Base of display delegates that wrap another: owns a clone of the wrapped one
// and forwards to it.
template <typename T>
class AAX_IDisplayDelegateDecorator : public AAX_IDisplayDelegate<T> {
public:
    explicit AAX_IDisplayDelegateDecorator(const AAX_IDisplayDelegate<T>& wrapped)
        : mWrapped(wrapped.Clone()) {}
    // Written out because the owned pointer cannot be copied. A subclass can then implement Clone
    // with its own copy constructor, and each copy gets its own wrapped delegate.
    AAX_IDisplayDelegateDecorator(const AAX_IDisplayDelegateDecorator& other)
        : mWrapped(other.mWrapped->Clone()) {}
    AAX_IDisplayDelegateDecorator& operator=(const AAX_IDisplayDelegateDecorator&) = delete;

    // A subclass overrides only the conversions it changes and calls these for the wrapped result;
    // Clone is left for it to supply.
    bool ValueToString(T value, AAX_CString* text) const override {
        return mWrapped->ValueToString(value, text);
    }
    bool ValueToString(T value, int32_t maxNumChars, AAX_CString* text) const override {
        return mWrapped->ValueToString(value, maxNumChars, text);
    }
    bool StringToValue(const AAX_CString& text, T* value) const override {
        return mWrapped->StringToValue(text, value);
    }

private:
    // Private, so subclasses reach the wrapped delegate only through the forwarding methods. It is
    // set at construction and not replaced afterwards.
    std::unique_ptr<AAX_IDisplayDelegate<T>> mWrapped;
};

}  // namespace vlm::aax
