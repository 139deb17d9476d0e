// Crumple Box's equaliser: its measured curve, designed in the background.
#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

#include "plugins/VLMCrumple/src/VLMCrumpleStages.h"
#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;
using namespace vlm::crumple;

// Doubling the size with the rate band keeps the bins equally wide at the top of each: 48000 / 512
// = 96000 / 1024 = 93.75 Hz.
unsigned VLMCrumpleDSP::eqFftSizeForRate(double sr) {
    if (sr <= 48000.0)
        return 512;
    if (sr <= 96000.0)
        return 1024;
    return 2048;
}

// Writes eqBinCount_ values, so out must have room for that many.
void VLMCrumpleDSP::readResponse(const double* table, int entries, double* out) const noexcept {
    vd::lookupLinear(table, static_cast<std::size_t>(entries), eqBinPositions_.data(), out, eqBinCount_);
}

VLMCrumpleDSP::EqRequest VLMCrumpleDSP::eqRequest() const noexcept {
    return {value(kLoFiAmount), value(kMasterMix)};
}

void VLMCrumpleDSP::calcEqCurve(unsigned n, bool offline) noexcept {
    eqDesigns_.beginBlock(n, offline);
    // Requested even while a crossfade runs; only taking up the result waits for it.
    if (changed(kLoFiAmount) || changed(kMasterMix))
        eqDesigns_.request(eqRequest());
    // Taken up once the equaliser's running crossfade has ended; flat after
    // flat changes nothing.
    if (!eq_->acceptsDesign())
        return;
    if (const EqDesign* fresh = eqDesigns_.adopt())
        if (!(fresh->fir.flat && eq_->newFir().flat))
            eq_->loadDesign(fresh->fir);
}

// Overwrites the member eqLongCurve_ as working space, so two calls must not overlap.
void VLMCrumpleDSP::designEq(const EqRequest& request, EqDesign& design) noexcept {
    double* curve = design.curve.data();
    const double a = request.loFiAmount / 100.0;
    if (a == 0) {
        vd::clear(curve, eqBinCount_);
    } else if (a <= 0.5) {
        readResponse(longRespTable, kLongEntries, curve);
        // The factor reaches 1 at a = 0.5, where the blend below starts with w = 0, so the curve
        // doesn't jump. An amount of 25 gives half the long response; 75 gives w = 0.5, equal
        // parts of both.
        vd::scale(curve, 2.0 * a, curve, eqBinCount_);
    } else {
        const double w = (a - 0.5) * 2.0;
        readResponse(lofiRespTable, kLofiEntries, curve);
        readResponse(longRespTable, kLongEntries, eqLongCurve_.data());
        for (unsigned k = 0; k < eqBinCount_; ++k)
            curve[k] = w * curve[k] + (1.0 - w) * eqLongCurve_[k];
    }
    vd::add(curve, eqAirCurve_.data(), curve, eqBinCount_);
    // Scaled after the air curve is added, so a mix of 0 zeroes that too, whereas a Lo-Fi amount
    // of 0 leaves it in.
    vd::scale(curve, request.masterMix / 100.0, curve, eqBinCount_);
    eq_->design(*eqFirDesigner_, curve, eqDesignScratch_.data(), design.fir);
}
