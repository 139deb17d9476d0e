// Host parameters: the interface the host sees, the typed parameter that owns
// its taper and display clones, and the manager that owns every parameter of an
// effect. Values are atomic words: the editor, the host's automation and the
// effect's timer may set them from different threads.
#pragma once

#include "platform/aax/AAX.h"
#include "platform/aax/AAX_Delegates.h"

#include <atomic>
#include <cstring>
#include <type_traits>
#include <memory>
#include <string>
#include <vector>

namespace vlm::aax {

// Declared ahead because the listener and the parameter interface refer to each other.
class AAX_IParameter;

// Told about every value change, so the change can reach the algorithm.
class AAX_IParameterListener {
public:
    virtual ~AAX_IParameterListener() = default;
    // Called synchronously on the thread that set the value, after the new value is stored, so an
    // implementation should be quick and may run on several threads at once.
    virtual void ParameterChanged(const AAX_IParameter& parameter) = 0;
};

// The type-free view that lets the manager, the dispatcher and the chunk code handle float and
// bool parameters alike. Positions are normalised to 0..1, while real values are in the
// parameter's own unit.
class AAX_IParameter {
public:
    virtual ~AAX_IParameter() = default;
    virtual AAX_CParamID Identifier() const = 0;
    virtual const AAX_CString& Name() const = 0;
    virtual bool Automatable() const = 0;
    virtual uint32_t GetNumberOfSteps() const = 0;
    virtual void SetNumberOfSteps(uint32_t steps) = 0;
    virtual AAX_EParameterType GetType() const = 0;
    virtual void SetType(AAX_EParameterType type) = 0;

    virtual double GetNormalizedValue() const = 0;
    virtual void SetNormalizedValue(double position) = 0;
    virtual double GetNormalizedDefaultValue() const = 0;
    virtual void SetToDefaultValue() = 0;
    // Real values; each fails (false) for a parameter of the other type.
    virtual bool GetValueAsFloat(float* value) const = 0;
    virtual bool SetValueWithFloat(float value) = 0;
    virtual bool GetValueAsBool(bool* value) const = 0;
    virtual bool SetValueWithBool(bool value) = 0;
    // Range and default as floats (a bool parameter reads 0 and 1).
    virtual float GetMinimumAsFloat() const = 0;
    virtual float GetMaximumAsFloat() const = 0;
    virtual float GetDefaultAsFloat() const = 0;

    virtual bool GetValueString(AAX_CString* text) const = 0;
    virtual bool GetValueString(int32_t maxNumChars, AAX_CString* text) const = 0;
    // Returns false when the text cannot be parsed; the value then stays as it is.
    virtual bool SetValueFromString(const AAX_CString& text) = 0;

    // The single-value packet: a bool as int32 0 or 1, anything else as float.
    virtual uint32_t GenerateSingleValuePacket(void* data4Bytes) const = 0;

    virtual void SetListener(AAX_IParameterListener* listener) = 0;
};

// Every setter ends in SetValue, so each change is constrained by the taper and reported to the
// listener. Getters read the atomic word directly and convert it through the taper or the display.
template <typename T>
class AAX_CParameter final : public AAX_IParameter {
    // Refuses at compile time any value type whose atomic would need a lock, since a thread
    // reading the value could then be held up by one writing it.
    static_assert(std::atomic<T>::is_always_lock_free);

public:
    // Clones both delegates, so the caller may pass temporaries. The default is constrained as
    // well: 12 with a linear taper ending at 6 becomes 6. No listener is told about this first
    // value.
    AAX_CParameter(AAX_CParamID identifier, const AAX_CString& name, T defaultValue,
                   const AAX_ITaperDelegate<T>& taper, const AAX_IDisplayDelegate<T>& display,
                   bool automatable)
        : mIdentifier(identifier),
          mName(name),
          mTaper(taper.Clone()),
          mDisplay(display.Clone()),
          mDefault(mTaper->ConstrainRealValue(defaultValue)),
          mValue(mDefault),
          mAutomatable(automatable) {}

    // The pointer stays valid as long as the parameter lives, because the identifier is not
    // changed after construction.
    AAX_CParamID Identifier() const override { return mIdentifier.c_str(); }
    const AAX_CString& Name() const override { return mName; }
    bool Automatable() const override { return mAutomatable; }
    uint32_t GetNumberOfSteps() const override { return mSteps; }
    // Only stored for the host to read; neither the taper nor SetValue uses the step count.
    void SetNumberOfSteps(uint32_t steps) override { mSteps = steps; }
    AAX_EParameterType GetType() const override { return mType; }
    void SetType(AAX_EParameterType type) override { mType = type; }

    double GetNormalizedValue() const override {
        return mTaper->RealToNormalized(mValue.load(std::memory_order_relaxed));
    }
    void SetNormalizedValue(double position) override { SetValue(mTaper->NormalizedToReal(position)); }
    double GetNormalizedDefaultValue() const override { return mTaper->RealToNormalized(mDefault); }
    // Counts as a change like any other, so the listener is told.
    void SetToDefaultValue() override { SetValue(mDefault); }

    bool GetValueAsFloat(float* value) const override {
        // Chosen at compile time, so the branch for the other type is not even instantiated. On
        // false the output is left untouched.
        if constexpr (std::is_same_v<T, bool>)
            return false;
        else {
            *value = float(mValue.load(std::memory_order_relaxed));
            return true;
        }
    }
    bool SetValueWithFloat(float value) override {
        if constexpr (std::is_same_v<T, bool>)
            return false;
        else {
            // An out-of-range number is still accepted and returns true; the taper decides what is
            // stored.
            SetValue(T(value));
            return true;
        }
    }
    bool GetValueAsBool(bool* value) const override {
        if constexpr (!std::is_same_v<T, bool>)
            return false;
        else {
            *value = mValue.load(std::memory_order_relaxed);
            return true;
        }
    }
    bool SetValueWithBool(bool value) override {
        if constexpr (!std::is_same_v<T, bool>)
            return false;
        else {
            SetValue(value);
            return true;
        }
    }
    float GetMinimumAsFloat() const override { return float(mTaper->GetMinimumValue()); }
    float GetMaximumAsFloat() const override { return float(mTaper->GetMaximumValue()); }
    float GetDefaultAsFloat() const override { return float(mDefault); }

    bool GetValueString(AAX_CString* text) const override {
        return mDisplay->ValueToString(mValue.load(std::memory_order_relaxed), text);
    }
    bool GetValueString(int32_t maxNumChars, AAX_CString* text) const override {
        return mDisplay->ValueToString(mValue.load(std::memory_order_relaxed), maxNumChars, text);
    }
    bool SetValueFromString(const AAX_CString& text) override {
        T parsed{};
        if (!mDisplay->StringToValue(text, &parsed))
            return false;
        // Parsed text may lie outside the range, so it takes the same constrained path as the
        // other setters.
        SetValue(parsed);
        return true;
    }

    uint32_t GenerateSingleValuePacket(void* data) const override {
        // Loaded once, so the whole packet comes from one value even if another thread sets the
        // parameter meanwhile.
        const T value = mValue.load(std::memory_order_relaxed);
        if constexpr (std::is_same_v<T, bool>) {
            // Widened to a full word because a bool is smaller than the four bytes being copied.
            // The data pointer must have room for four bytes; memcpy asks nothing of its
            // alignment.
            const int32_t word = value ? 1 : 0;
            std::memcpy(data, &word, 4);
        } else {
            const float word = float(value);
            std::memcpy(data, &word, 4);
        }
        return 4;
    }

    // The pointer is not atomic, so it must be set before other threads start changing the value.
    void SetListener(AAX_IParameterListener* listener) override { mListener = listener; }

    const AAX_ITaperDelegate<T>& TaperDelegate() const { return *mTaper; }
    const AAX_IDisplayDelegate<T>& DisplayDelegate() const { return *mDisplay; }

private:
    // The listener is told after the store, because it may cause the value to be read at once. The
    // store can be relaxed since the dispatcher's dirty flag is set with release and taken with
    // acquire, which makes the value visible to the dispatch. Setting an equal value reports a
    // change too.
    void SetValue(T value) {
        mValue.store(mTaper->ConstrainRealValue(value), std::memory_order_relaxed);
        if (mListener)
            mListener->ParameterChanged(*this);
    }

    std::string mIdentifier;
    AAX_CString mName;
    // Declaration order matters: members are initialised in this order, the default is constrained
    // through the taper, and the value is copied from the default.
    std::unique_ptr<AAX_ITaperDelegate<T>> mTaper;
    std::unique_ptr<AAX_IDisplayDelegate<T>> mDisplay;
    T mDefault;
    std::atomic<T> mValue;
    bool mAutomatable;
    // A bool has two steps; other types start with 128 until SetNumberOfSteps is called.
    uint32_t mSteps = std::is_same_v<T, bool> ? 2 : 128;
    AAX_EParameterType mType = AAX_eParameterType_Continuous;
    AAX_IParameterListener* mListener = nullptr;
};

// Owns the parameters of one effect, in the order they were added.
class AAX_CParameterManager {
public:
    // Takes ownership. A second parameter with an identifier already present is
    // refused (deleted) and false returned.
    bool AddParameter(AAX_IParameter* parameter);
    int32_t NumParameters() const noexcept { return int32_t(mParameters.size()); }
    AAX_IParameter* GetParameter(int32_t index) const noexcept;
    AAX_IParameter* GetParameterByID(AAX_CParamID identifier) const noexcept;
    int32_t GetParameterIndex(AAX_CParamID identifier) const noexcept;
    void SetListener(AAX_IParameterListener* listener);

private:
    // The position here is the index GetParameter takes and the order of records in the parameter
    // chunk. Holding pointers keeps parameter addresses stable when the vector grows.
    std::vector<std::unique_ptr<AAX_IParameter>> mParameters;
    AAX_IParameterListener* mListener = nullptr;
};

}  // namespace vlm::aax
