#pragma once
// The product kit's two pieces on the engine side:
//   VLMProductDSP<Description, Sketch, Feed>  the base of a product's DSP class:
//       defaults, parameter count and coercion from the generated description
//       (<Code>Description.h), and the attached sketch typed as the feed the
//       DSP writes into;
//   VLMProduct<DSP>  what the engine (VLMPublicDSP) needs of the product,
//       derived from the DSP class alone.
// A product DSP overrides `coerceParameterValue` only for the rules that are
// not data, and calls the base for every other pid.

#include <span>

#include "framework/audio/VLMAbstractDSP.h"
#include "framework/audio/VLMEngineSupport.h"
#include "framework/audio/VLMEngineTable.h"
#include "framework/audio/VLMProductDescription.h"

// Description: the generated <Code>Description.
// Sketch: the type the sketch layers hand the engine (QKGLSketchAbstract for a
//   product whose sketch draws with GL).
// Feed: the part of the product's sketch that its DSP writes on the audio
//   thread (a GL-free class derived from Sketch, or Sketch itself).
template <class DescriptionT, class SketchT, class FeedT = SketchT>
class VLMProductDSP : public VLMAbstractDSP {
public:
    using Description = DescriptionT;
    using Sketch = SketchT;
    using Feed = FeedT;
    static constexpr unsigned kParameterCount = Description::kParameterCount;

    VLMProductDSP() noexcept : VLMAbstractDSP(std::span<const float>(Description::kDefaults)) {}

    unsigned parameterCount() const noexcept override { return kParameterCount; }
    // The description's rules (VLMCoerceIncoming: host-warped pids of a product
    // that ships only as an Audio Unit effect are unwarped first); 0 for an
    // unknown pid.
    float coerceParameterValue(int pid, float value) const noexcept override {
        return VLMCoerceIncoming<Description>(pid, value);
    }

    // A host-warped pid arrives as a warped number while the store holds hertz:
    // the two are compared only after the coercion (else a host value equal to
    // the stored hertz would be dropped). Every other pid keeps the base rule.
    void setParameter(int pid, float value, bool force) noexcept override {
        if (!takesWarped(pid)) {
            VLMAbstractDSP::setParameter(pid, value, force);
            return;
        }
        const float stored = coerceParameterValue(pid, value);
        if (stored == params[pid].value)
            return;
        params[pid].value = stored;
        if (force)
            params[pid].changed = true;
    }
    // The stored value as it is (coercing stored hertz again would unwarp them
    // twice).
    float getParameter(int pid) const noexcept override {
        return takesWarped(pid) ? params[pid].value : VLMAbstractDSP::getParameter(pid);
    }

protected:
    // True for a stored pid whose incoming values are host-warped.
    bool takesWarped(int pid) const noexcept {
        if constexpr (Description::kHasAudioUnitEffect && !Description::kHasAAX) {
            return hasParameter(pid) && VLMFindLogWarp(Description::kAudioUnitWarps, pid) != nullptr;
        } else {
            return false;
        }
    }

    // The attached sketch, as the feed this DSP writes, or null: valid within
    // the current block only (the engine hands it over at a block start and
    // lets go at the block end).
    Feed* sketch() const noexcept { return static_cast<Feed*>(vizRef); }
};

// The host format a product's engine runs under when nothing else says: its
// AAX build, or its Audio Unit build for a product that ships only as an
// Audio Unit effect.
template <class Description>
inline constexpr VLMHostFormat VLMProductHostFormat =
    Description::kHasAAX ? VLMHostFormat::AAX : VLMHostFormat::AudioUnit;

// The engine's view of a product, from its DSP class (see VLMEngineProduct).
// A DSP may supply `static std::span<const VLMLogWarp> audioUnitWarps()`.
template <class DSPClass>
struct VLMProduct {
    using DSP = DSPClass;
    using Description = typename DSP::Description;
    using Sketch = typename DSP::Sketch;
    using Feed = typename DSP::Feed;
    static constexpr int hqPid = Description::kHQModePid;
    static const VLMProductEngineTable& engineTable() noexcept { return GetEngineTable(); }
    // The DSP's own warps, or else those of a description whose engine takes
    // host-warped values (an Audio Unit effect only): what a new instance
    // receives in an HQ swap must coerce back to the stored hertz.
    static std::span<const VLMLogWarp> audioUnitWarps() noexcept {
        if constexpr (requires { DSP::audioUnitWarps(); }) {
            return DSP::audioUnitWarps();
        } else if constexpr (Description::kHasAudioUnitEffect && !Description::kHasAAX) {
            return Description::kAudioUnitWarps;
        } else {
            return {};
        }
    }
    // Converted here, where the static types are known, so the DSP's void*
    // viz ref holds exactly a Feed* (never a base reached at an offset).
    static void* dspVizRef(Sketch* sketch) noexcept { return static_cast<Feed*>(sketch); }
};
