/*
 * Gives product DSPs their default behaviour: a parameter store built in init and emptied in
 * cleanup, plus hooks that do nothing until overridden. The stored count guards the store, so
 * parameter calls before init or after cleanup find no pid. Values pass through the product's
 * coercion on the way in and again on the way out.
 */
#include "framework/audio/VLMAbstractDSP.h"

void VLMAbstractDSP::init(unsigned frames, double rate, unsigned inputs, unsigned outputs,
                          unsigned sidechains, unsigned factor) {
    const unsigned n = parameterCount();
    params = std::make_unique<VLMParameterValue[]>(n);
    for (unsigned pid = 0; pid < n; ++pid) {
        const float initial = pid < defaults_.size() ? defaults_[pid] : 0.0f;
        // Value and previous start equal, so only the pending flag makes the first block report
        // each parameter as changed.
        params[pid] = {initial, initial, true, true};
    }
    storedCount_ = n;
    maxFrames = frames;
    sampleRate = rate;
    numInputs = inputs;
    numOutputs = outputs;
    numSidechains = sidechains;
    oversampling = factor;
    vizRef = nullptr;
    isOversampled = factor != 0;
    // The arguments are at this instance's own rate, so the host's figures come from dividing:
    // 1024 frames at factor 2 give 512. Factor 0 marks the normal instance and skips the division.
    baseMaxFrames = isOversampled ? frames / factor : frames;
    baseSampleRate = isOversampled ? rate / factor : rate;
    latency = 0;
    results = true;
}

void VLMAbstractDSP::postProcess(VLMAudioBuffer<float>*, unsigned, const VLMProcessContext&) noexcept {}
void VLMAbstractDSP::addAudioBuffer(unsigned, VLMAudioBuffer<float>*) {}
void VLMAbstractDSP::reset() {}
void VLMAbstractDSP::resetNumericMeter() noexcept {}

void VLMAbstractDSP::cleanup() {
    params.reset();
    storedCount_ = 0;
}

unsigned VLMAbstractDSP::getMaxLatencyInSamps() const noexcept { return latency; }
unsigned VLMAbstractDSP::getLatencyInSamps() const noexcept { return latency; }

void VLMAbstractDSP::setParameter(int pid, float value, bool force) noexcept {
    if (!hasParameter(pid))
        return;
    VLMParameterValue& stored = params[pid];
    // Ordered comparison: a NaN on either side always stores (and coerces).
    if (value == stored.value)
        return;
    stored.value = coerceParameterValue(pid, value);
    if (force)
        stored.changed = true;
}

float VLMAbstractDSP::getParameter(int pid) const noexcept {
    if (!hasParameter(pid))
        return 0.0f;
    // Defaults enter the store uncoerced, so they are coerced here.
    return coerceParameterValue(pid, params[pid].value);
}

void VLMAbstractDSP::setBeatAndTempo(double position, double beatsPerMinute) noexcept {
    beatPosition = position;
    tempo = beatsPerMinute;
}

void VLMAbstractDSP::setIsPlaying(bool playing) noexcept { isPlaying = playing; }
void VLMAbstractDSP::getInternalState(float*) const noexcept {}
unsigned VLMAbstractDSP::getInternalStateSize() const noexcept { return 0; }
bool VLMAbstractDSP::getResults() const noexcept { return results; }
