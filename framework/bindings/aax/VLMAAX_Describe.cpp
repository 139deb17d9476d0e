/*
 * Describes the effect to the host and runs its audio. GetEffectDescriptions registers one
 * component per supported stem pair, and DescribeAlgorithmComponent declares its context fields
 * and callbacks. The init callback creates the engine and buffer views and keeps their pointers in
 * private fields; the process callback picks them up for each block, and PropertyChangeCallback
 * refreshes the latency. Declarations and uses share the indices of VLMAAXContextLayout, so the
 * two must change together. The engine pointer is published after setup and withdrawn before
 * deletion, because other threads read it.
 */
#include "framework/bindings/aax/VLMAAX_Describe.h"

#include "framework/bindings/aax/VLMAAX_DirectData.h"
#include "framework/bindings/aax/VLMAAX_Engine.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace vlm::aax;

namespace {

constexpr uint32_t kLatencyProperty = 12;
constexpr char kManufacturerCode[] = "VELM";

// The context of one instance: the host fills field i with a pointer to the
// data of the port or block declared at index i.
class Context {
public:
    explicit Context(const void* fields) : mFields(static_cast<void* const*>(fields)) {}

    // T must match what DescribeAlgorithmComponent declared at that index, as nothing checks it.
    // An index of -1 (no side chain, no transport node) must not get here; callers test the
    // product's flags first.
    template <typename T>
    T* field(int32_t index) const noexcept {
        return static_cast<T*>(mFields[index]);
    }
    // Words shared with other threads (the direct-data timer, the property hook).
    template <typename T>
    std::atomic_ref<T> shared(int32_t index) const noexcept {
        return std::atomic_ref<T>(*field<T>(index));
    }
    // A pointer kept in the first 8 bytes of a private block.
    template <typename T>
    std::atomic_ref<T*> pointer(int32_t index) const noexcept {
        return std::atomic_ref<T*>(*field<T*>(index));
    }

private:
    void* const* mFields;
};

AAX_CPropertyValue FourCC(const char* text) {
    // The first character goes into the top byte, so "VELM" packs to 0x56454C4D. The uint8_t casts
    // stop a negative char from setting the higher bits. The text must hold at least four
    // characters.
    return AAX_CPropertyValue((uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                              (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])));
}

// The product's identifier with its fourth character replaced.
AAX_CPropertyValue PlugInID(char letter) {
    char id[5] = {};
    // Three characters are kept and the letter becomes the fourth: "ABCD" with 'b' gives "ABCb".
    // The identifier needs at least three characters.
    std::memcpy(id, VLMAAXProduct().identifier, 3);
    id[3] = letter;
    return FourCC(id);
}

// Input and output may be the same buffer; there is nothing to copy then, and memcpy does not
// allow overlapping ranges.
void CopyChannel(const float* from, float* to, unsigned frames) noexcept {
    if (from != to)
        std::memcpy(to, from, frames * sizeof(float));
}

// Runs one block for one instance. The meter reset, transport and parameters reach the engine
// before the bypass test, so a bypassed engine still follows the controls and is up to date when
// the bypass ends.
template <int In, int Out>
void ProcessInstance(const Context& context, const VLMAAXContextLayout& layout,
                     const VLMAAXProductInfo& product) noexcept {
    const int32_t bypass = *context.field<int32_t>(layout.bypass);
    // A negative length becomes 0; converted to unsigned below, -1 would otherwise mean 4294967295
    // frames.
    const int32_t frameCount = std::max(*context.field<int32_t>(layout.bufferLength), int32_t(0));
    VLMAAXEngine* engine = context.pointer<VLMAAXEngine>(layout.engine).load(std::memory_order_acquire);
    if (!engine)
        return;

    auto meterReset = context.shared<float>(layout.meterReset);
    if (meterReset.load(std::memory_order_relaxed) != 0.0f) {  // NaN counts as a request
        // Cleared before the reset: a request arriving after this store survives for the next
        // block, and one arriving just before it is covered by the reset that follows.
        meterReset.store(0.0f, std::memory_order_relaxed);
        engine->resetNumericMeter();
    }

    // The audio fields point at the host's arrays of channel pointers.
    const float* const* hostIn = context.field<const float* const>(layout.audioIn);
    float* const* hostOut = context.field<float* const>(layout.audioOut);
    VLMAudioBuffer<float>* input = *context.field<VLMAudioBuffer<float>*>(layout.inputView);
    VLMAudioBuffer<float>* output = *context.field<VLMAudioBuffer<float>*>(layout.outputView);

    bool sideChainActive = false;
    int32_t sideChainIndex = 0;
    if (product.sideChain) {
        sideChainIndex = *context.field<int32_t>(layout.sideChain);
        // The field is an index into the host's input channels. Index 0 is the first main channel,
        // so it can stand for no side chain.
        sideChainActive = sideChainIndex != 0;
    }

    if (product.transport != VLMAAXTransportUse::none) {
        AAX_ITransport* transport = context.field<AAX_IMIDINode>(layout.transportNode)->GetTransport();
        if (product.transport == VLMAAXTransportUse::tempoSync && transport &&
            engine->getParameter(product.tempoSyncPid) > 0.0f) {
            double tempo = 0.0;
            int64_t location = 0, ticks = 0;
            int32_t ticksPerBeat = 0;
            // The order matters: the location must be known before its tick position is requested.
            // Any failed query leaves the engine's last beat and tempo in place. For example,
            // 1920000 ticks at 960000 per beat is beat 2.0.
            if (transport->GetCurrentTempo(&tempo) == AAX_SUCCESS &&
                transport->GetCurrentNativeSampleLocation(&location) == AAX_SUCCESS &&
                transport->GetCustomTickPosition(&ticks, location) == AAX_SUCCESS &&
                transport->GetCurrentTicksPerBeat(&ticksPerBeat) == AAX_SUCCESS && ticksPerBeat != 0)
                engine->setBeatAndTempo(double(ticks) / double(ticksPerBeat), tempo);
        }
        bool playing = false;
        if (transport && transport->IsTransportPlaying(&playing) != AAX_SUCCESS)
            playing = false;
        engine->setIsPlaying(playing);
    }

    for (uint32_t pid = 0; pid < product.parameterCount; ++pid)
        engine->setParameter(int(pid), *context.field<float>(layout.firstParameter + int32_t(pid)), false);

    int32_t* previousBypassField = context.field<int32_t>(layout.previousBypass);
    const int32_t previousBypass = *previousBypassField;
    std::atomic_ref<int32_t>(*previousBypassField).store(bypass, std::memory_order_relaxed);
    // Compared as truth values: going from 1 to 2 is no change, going from 0 to 1 is.
    const bool changed = (previousBypass != 0) != (bypass != 0);
    auto latency = context.shared<int32_t>(layout.latency);

    if (bypass != 0) {
        // The plain copy below adds no delay, so the latency drops to 0 on entering bypass;
        // further bypassed blocks leave the field alone.
        if (changed)
            latency.store(0, std::memory_order_relaxed);
        const unsigned frames = unsigned(frameCount);
        CopyChannel(hostIn[0], hostOut[0], frames);
        if constexpr (Out == 2)
            CopyChannel(hostIn[In == 2 ? 1 : 0], hostOut[1], frames);
        return;
    }
    if (changed)
        latency.store(engine->getLatencyInSamps(), std::memory_order_relaxed);

    // The whole host block in one call, the parameters and the bypass taken
    // once for it: the engine splits blocks longer than its maximum (the one
    // place that does).
    for (int c = 0; c < In; ++c)
        input->channels[c] = const_cast<float*>(hostIn[c]);
    // The side chain takes the slot after the main channels, channels[2] for stereo input and
    // channels[1] for mono; the init callback makes the view one channel wider for it. When
    // inactive, the slot is not refreshed and the flag given to process says so.
    if (sideChainActive)
        input->channels[In] = const_cast<float*>(hostIn[sideChainIndex]);
    for (int c = 0; c < Out; ++c)
        output->channels[c] = hostOut[c];
    engine->process(input, output, unsigned(frameCount), nullptr, sideChainActive);
}

template <AAX_EStemFormat InStem, AAX_EStemFormat OutStem>
void AddCallbacks(AAX_IComponentDescriptor& component, AAX_IPropertyMap* properties) {
    constexpr int In = AAX_STEM_FORMAT_CHANNEL_COUNT(InStem);
    constexpr int Out = AAX_STEM_FORMAT_CHANNEL_COUNT(OutStem);
    component.AddProcessProc_Native(&VLMAAX_AlgorithmProcessFunction<In, Out>, properties,
                                    &VLMAAX_AlgorithmInitFunction<In, Out>);
}

}  // namespace

std::string VLMAAXEffectID() { return std::string("com.VELM.") + VLMAAXProduct().identifier; }

// Each index of the layout is declared once, the optional ones under the same product flags that
// make() receives. With 10 parameters, a transport node and no side chain, the fields run from 0
// to 23, with the engine at 23.
void DescribeAlgorithmComponent(AAX_EStemFormat inputStem, AAX_EStemFormat outputStem,
                                AAX_IComponentDescriptor& component) {
    const VLMAAXProductInfo& product = VLMAAXProduct();
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();

    component.AddAudioIn(layout.audioIn);
    component.AddAudioOut(layout.audioOut);
    component.AddAudioBufferLength(layout.bufferLength);
    component.AddSampleRate(layout.sampleRate);
    component.AddDataInPort(layout.bypass, 4, AAX_eDataInPortType_Buffered);
    component.AddPrivateData(layout.previousBypass, 4, 0);
    for (uint32_t pid = 0; pid < product.parameterCount; ++pid)
        component.AddDataInPort(layout.firstParameter + int32_t(pid), 4, AAX_eDataInPortType_Buffered);
    component.AddPrivateData(layout.meterReset, 4, 0);
    component.AddPrivateData(layout.reserved4, 4, 0);
    component.AddPrivateData(layout.latency, 4, 0);
    if (product.sideChain)
        component.AddSideChainIn(layout.sideChain);
    component.AddPrivateData(layout.reserved8, 8, 0);
    component.AddPrivateData(layout.inputView, 24, 0);
    component.AddPrivateData(layout.outputView, 24, 0);
    if (product.transport != VLMAAXTransportUse::none)
        component.AddMIDINode(layout.transportNode, AAX_eMIDINodeType_Transport, "DemoMIDITrnsprt", 0xffff);
    // The block holds the engine's pointer; the engine itself lives on the heap.
    component.AddPrivateData(layout.engine, int32_t(sizeof(VLMAAXEngine*)), 0);

    AAX_IPropertyMap* properties = component.NewPropertyMap();
    if (!properties)
        return;
    properties->AddProperty(AAX_eProperty_ManufacturerID, FourCC(kManufacturerCode));
    properties->AddProperty(AAX_eProperty_ProductID, FourCC(product.identifier));
    if (product.transport != VLMAAXTransportUse::none)
        properties->AddProperty(AAX_eProperty_UsesTransport, 1);
    if (product.sideChain)
        properties->AddProperty(AAX_eProperty_SupportsSideChainInput, 1);
    properties->AddProperty(AAX_eProperty_CanBypass, 1);
    properties->AddProperty(AAX_eProperty_InputStemFormat, inputStem);
    properties->AddProperty(AAX_eProperty_OutputStemFormat, outputStem);

    const bool monoIn = inputStem == AAX_eStemFormat_Mono;
    const bool monoOut = outputStem == AAX_eStemFormat_Mono;
    // Each stem pair needs its own ID: mono to mono takes 'a', mono to stereo 'b', anything else
    // 'c'.
    properties->AddProperty(AAX_eProperty_PlugInID_Native, PlugInID(monoIn ? (monoOut ? 'a' : 'b') : 'c'));
    // Only matching input and output get an AudioSuite ID, so mono to stereo has none.
    if (monoIn == monoOut)
        properties->AddProperty(AAX_eProperty_PlugInID_AudioSuite, PlugInID(monoIn ? 'd' : 'f'));

    if (inputStem == AAX_eStemFormat_Stereo)
        AddCallbacks<AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo>(component, properties);
    else if (monoIn && outputStem == AAX_eStemFormat_Stereo)
        AddCallbacks<AAX_eStemFormat_Mono, AAX_eStemFormat_Stereo>(component, properties);
    else if (monoIn && monoOut)
        AddCallbacks<AAX_eStemFormat_Mono, AAX_eStemFormat_Mono>(component, properties);
}

AAX_Result GetEffectDescriptions(AAX_ICollection* collection) {
    const VLMAAXProductInfo& product = VLMAAXProduct();
    const std::string id = product.identifier;
    // Ordered from longest to shortest, so a host can pick one that fits its display. The name
    // "Foo" with identifier "ABCD" gives "Vlm Foo (ABCD)", "Foo (ABCD)", "ABCD", "AB" and "A".
    const std::string names[5] = {
        std::string("Vlm ") + product.displayName + " (" + id + ")",
        std::string(product.displayName) + " (" + id + ")",
        id,
        id.substr(0, 2),
        id.substr(0, 1),
    };

    // Returned unchanged when either descriptor cannot be created; the manufacturer and package
    // data are still set below.
    AAX_Result result = AAX_ERROR_NULL_OBJECT;
    AAX_IEffectDescriptor* effect = collection->NewDescriptor();
    AAX_IComponentDescriptor* component = effect ? effect->NewComponentDescriptor() : nullptr;
    if (effect && component) {
        for (const std::string& name : names)
            effect->AddName(name.c_str());
        for (uint32_t category : product.categories)
            effect->AddCategory(category);
        const std::pair<bool, std::pair<AAX_EStemFormat, AAX_EStemFormat>> pairs[] = {
            {product.monoToMono, {AAX_eStemFormat_Mono, AAX_eStemFormat_Mono}},
            {product.monoToStereo, {AAX_eStemFormat_Mono, AAX_eStemFormat_Stereo}},
            {product.stereoToStereo, {AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo}},
        };
        for (const auto& [supported, stems] : pairs) {
            if (!supported)
                continue;
            DescribeAlgorithmComponent(stems.first, stems.second, *component);
            effect->AddComponent(component);
            // One descriptor serves all stem pairs. Emptying it after AddComponent keeps the
            // fields and callbacks of one pair out of the next.
            component->Clear();
        }
        effect->AddProcPtr(reinterpret_cast<AAX_CProcPtr>(&VLMAAX_Parameters::Create),
                           kAAX_ProcPtrID_Create_EffectParameters);
        effect->AddProcPtr(reinterpret_cast<AAX_CProcPtr>(&VLMAAX_DirectData::Create),
                           kAAX_ProcPtrID_Create_EffectDirectData);
        if (const AAX_CCreateEffectGUIProc editor = VLMAAXEditorFactory())
            effect->AddProcPtr(reinterpret_cast<AAX_CProcPtr>(editor), kAAX_ProcPtrID_Create_EffectGUI);
        result = collection->AddEffect(VLMAAXEffectID().c_str(), effect);
    }
    collection->SetManufacturerName("Velmora");
    for (const std::string& name : names)
        collection->AddPackageName(name.c_str());
    collection->SetPackageVersion(2);
    return result;
}

// The host passes a range of instance pointers; an empty range does nothing. Product and layout
// are fetched once for the whole batch.
template <int In, int Out>
void VLMAAX_AlgorithmProcessFunction(void* const instancesBegin[], const void* instancesEnd) {
    const VLMAAXProductInfo& product = VLMAAXProduct();
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    for (void* const* instance = instancesBegin; instance != instancesEnd; ++instance)
        ProcessInstance<In, Out>(Context(*instance), layout, product);
}

// Installed as the engine's property hook, with the instance context as userData. For an engine
// latency of 64 samples it publishes 64, or 0 if the last block was bypassed. Without an engine
// nothing is written.
int32_t PropertyChangeCallback(void* userData, uint32_t propertyID) {
    if (propertyID != kLatencyProperty)
        return 0;
    const Context context(userData);
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    VLMAAXEngine* engine = context.pointer<VLMAAXEngine>(layout.engine).load(std::memory_order_acquire);
    if (!engine)
        return 0;
    // The previous-bypass field holds the bypass of the block that ran last.
    const bool bypassed = context.shared<int32_t>(layout.previousBypass).load(std::memory_order_relaxed) != 0;
    context.shared<int32_t>(layout.latency)
        .store(bypassed ? 0 : engine->getLatencyInSamps(), std::memory_order_relaxed);
    return 0;
}

template <int In, int Out>
int32_t VLMAAX_AlgorithmInitFunction(const void* instance, AAX_EComponentInstanceInitAction action) {
    const VLMAAXProductInfo& product = VLMAAXProduct();
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    const Context context(instance);
    // The hook gets the same context pointer the process callback sees, so PropertyChangeCallback
    // can find the fields by their layout index.
    void* const userData = const_cast<void*>(instance);
    auto engineSlot = context.pointer<VLMAAXEngine>(layout.engine);
    auto views = [&] {
        return std::pair(context.field<VLMAudioBuffer<float>*>(layout.inputView),
                         context.field<VLMAudioBuffer<float>*>(layout.outputView));
    };

    switch (action) {
    case AAX_eComponentInstanceInitAction_AddingNewInstance: {
        VLMAAXEngine* engine = VLMAAXCreateEngine();
        engine->init(kVLMAAXMaxFrames, double(*context.field<float>(layout.sampleRate)), In, Out,
                     product.sideChain ? 1 : 0);
        engine->setPropertyHook(&PropertyChangeCallback, userData);
        *context.field<int32_t>(layout.previousBypass) = 0;
        context.shared<float>(layout.meterReset).store(0.0f);
        auto [input, output] = views();
        *input = new VLMAudioBuffer<float>(In + (product.sideChain ? 1 : 0));
        *output = new VLMAudioBuffer<float>(Out);
        // Published once the engine and both views are complete; the release store pairs with the
        // acquire loads elsewhere, so a reader that finds the engine also finds it initialised.
        engineSlot.store(engine, std::memory_order_release);
        context.shared<int32_t>(layout.latency).store(engine->getLatencyInSamps());
        return 0;
    }
    case AAX_eComponentInstanceInitAction_ResetInstance: {
        VLMAAXEngine* engine = engineSlot.load(std::memory_order_acquire);
        if (!engine)
            return 0;
        engine->reset();
        engine->setPropertyHook(&PropertyChangeCallback, userData);
        *context.field<int32_t>(layout.previousBypass) = 0;
        context.shared<float>(layout.meterReset).store(0.0f);
        // The bypass was recorded as off just above, which matches the engine latency published
        // here. If the next block arrives bypassed, ProcessInstance sees a change and sets the
        // latency to 0.
        context.shared<int32_t>(layout.latency).store(engine->getLatencyInSamps());
        return 0;
    }
    case AAX_eComponentInstanceInitAction_RemovingInstance: {
        // The direct-data timer reads the engine pointer: it sees null before
        // the engine goes.
        if (VLMAAXEngine* engine = engineSlot.exchange(nullptr, std::memory_order_acq_rel)) {
            engine->cleanup();
            delete engine;
        }
        // Runs even when there was no engine. The exchange yields the engine pointer once and the
        // view pointers are nulled after deletion, so a repeated removal deletes nothing.
        auto [input, output] = views();
        delete *input;
        *input = nullptr;
        delete *output;
        *output = nullptr;
        return 0;
    }
    }
    return 0;
}

// The template definitions are in this source file, so other translation units can link only to
// the instantiations made here. They cover the three stem pairs used by AddCallbacks; a new pair
// needs a process line and an init line.
template void VLMAAX_AlgorithmProcessFunction<1, 1>(void* const[], const void*);
template void VLMAAX_AlgorithmProcessFunction<1, 2>(void* const[], const void*);
template void VLMAAX_AlgorithmProcessFunction<2, 2>(void* const[], const void*);
template int32_t VLMAAX_AlgorithmInitFunction<1, 1>(const void*, AAX_EComponentInstanceInitAction);
template int32_t VLMAAX_AlgorithmInitFunction<1, 2>(const void*, AAX_EComponentInstanceInitAction);
template int32_t VLMAAX_AlgorithmInitFunction<2, 2>(const void*, AAX_EComponentInstanceInitAction);
