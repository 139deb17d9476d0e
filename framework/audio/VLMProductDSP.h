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
  // The description's rules (VLMCoerce); 0 for an unknown pid.
  float coerceParameterValue(int pid, float value) const noexcept override {
    return VLMCoerceParameter<Description>(pid, value);
  }

 protected:
  // The attached sketch, as the feed this DSP writes, or null: valid within
  // the current block only (the engine hands it over at a block start and
  // lets go at the block end).
  Feed* sketch() const noexcept { return static_cast<Feed*>(vizRef); }
};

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
  static std::span<const VLMLogWarp> audioUnitWarps() noexcept {
    if constexpr (requires { DSP::audioUnitWarps(); }) {
      return DSP::audioUnitWarps();
    } else {
      return {};
    }
  }
  // Converted here, where the static types are known, so the DSP's void*
  // viz ref holds exactly a Feed* (never a base reached at an offset).
  static void* dspVizRef(Sketch* sketch) noexcept { return static_cast<Feed*>(sketch); }
};
