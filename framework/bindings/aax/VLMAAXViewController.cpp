/*
 * Connects the generic editor to the host. loadView collects the stems, size, parameter values,
 * preset and A/B settings, fills a new editor, and becomes its delegate once the values are in.
 * After that, editor callbacks turn into calls on the effect parameters, the host controller or
 * the view container. Pids are translated to the host's string IDs through the configuration, and
 * an unknown pid is ignored. The host pointers may be null, so they are tested before use.
 */
#include "framework/bindings/aax/VLMAAXViewController.h"

#include "framework/bindings/aax/VLMAAX_Engine.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/bindings/aax/VLMAAX_ProductEditor.h"
#include "framework/editor/VLMProductEditor.h"
#include "platform/kit/Event.h"

using namespace vlm::aax;

std::shared_ptr<VLMAAXViewController> VLMAAXViewController::viewControllerWithParametersController(
    AAX_IEffectParameters* parameters, AAX_IController* controller) {
    // loadView reads both pointers, so they are set before the controller is handed out. The view
    // container arrives separately through SetViewContainerOnViews.
    auto made = std::make_shared<VLMAAXViewController>();
    made->SetParameters(parameters);
    made->SetController(controller);
    return made;
}

VLMAAXViewController::VLMAAXViewController() : _config(VLMConfig::inlinedConfig()) {}

VLMAAXViewController::~VLMAAXViewController() {
    // The engine lets go of the sketch before the editor that owns it goes.
    if (mEffectParameters)
        mEffectParameters->SetCustomData(kVLMAAXSelectorVizRef, sizeof(void*), nullptr);
    if (mVizRef)
        VLMAAXUnregisterVizRef(mVizRef);
    // The editor is shared and was also given to setView, so it can outlive this object; dropping
    // the delegate keeps it from calling a destroyed controller.
    if (_ui)
        _ui->setDelegate(nullptr);
}

uint32_t VLMAAXViewController::GetAAXModifiersFromEvent(const vlm::kit::Event* event) {
    if (!event)
        return 0;
    namespace Modifier = vlm::kit::Modifier;
    // The mask removes Shift and the other flags before the shift. Control moves from bit 18 to
    // value 2, so Control with Option gives 2 | 4 = 6.
    uint32_t bits = (event->modifierFlags & (Modifier::Control | Modifier::Option | Modifier::Command)) >> 17;
    switch (event->type) {
    case vlm::kit::EventType::RightMouseDown:
    case vlm::kit::EventType::RightMouseUp:
    case vlm::kit::EventType::RightMouseDragged:
        // Added to the keyboard bits: Command with a right click yields 8 | 16 = 24. A right click
        // alone is already non-zero and so counts as a modified click.
        bits |= AAX_eModifiers_SecondaryButton;
        break;
    case vlm::kit::EventType::LeftMouseDown:
    case vlm::kit::EventType::LeftMouseUp:
    case vlm::kit::EventType::LeftMouseDragged:
    case vlm::kit::EventType::MouseMoved:
    case vlm::kit::EventType::ScrollWheel:
    case vlm::kit::EventType::KeyDown:
    case vlm::kit::EventType::KeyUp:
    case vlm::kit::EventType::FlagsChanged:
        break;
    }
    return bits;
}

// An empty string stands for a pid the configuration does not have; callers test for it before
// asking the host.
std::string VLMAAXViewController::identifier(std::int64_t pid) const {
    const VLMParameter* parameter = _config.parameterForPid(pid);
    return parameter ? parameter->C_codename() : std::string();
}

AAX_IParameter* VLMAAXViewController::hostParameter(std::int64_t pid) const {
    const std::string id = identifier(pid);
    return mEffectParameters && !id.empty() ? mEffectParameters->GetParameterByID(id.c_str()) : nullptr;
}

void VLMAAXViewController::loadView() {
    // The layout from the instance's stems: mono is 1, anything else 2.
    AAX_EStemFormat inputStem = AAX_eStemFormat_Stereo, outputStem = AAX_eStemFormat_Stereo;
    if (mController) {
        mController->GetInputStemFormat(&inputStem);
        mController->GetOutputStemFormat(&outputStem);
    }
    const unsigned chanIn = inputStem == AAX_eStemFormat_Mono ? 1 : 2;
    const unsigned chanOut = outputStem == AAX_eStemFormat_Mono ? 1 : 2;

    // Stays 0 when there are no effect parameters. The stored number is normalised before it
    // selects a frame, as in interfaceWantsToAssumeFrame.
    int32_t sizeState = 0;
    if (mEffectParameters)
        mEffectParameters->GetCustomData(kVLMAAXSelectorUIState, sizeof sizeState, &sizeState, nullptr);
    sizeState = VLMAAXSizeStateOrNormal(sizeState);
    const vlm::kit::Size size = VLMEditorLayout::forConfig(_config).sizeForAltFrame(sizeState);
    _ui = VLMMakeProductEditor(vlm::kit::Rect{{0, 0}, size}, _config, chanIn, chanOut);
    _ui->setSketchFactory(VLMAAXSketchFactory());

    // The host's values, as the product coerces them; a pid the host does not
    // know keeps the editor's starting value.
    for (std::int64_t pid = 0; pid < _config.numParameters; ++pid) {
        const AAX_IParameter* parameter = hostParameter(pid);
        float value = 0.0f;
        if (parameter && parameter->GetValueAsFloat(&value))
            _ui->setMemoizedPValueDirectly(pid, CoerceValue(uint32_t(pid), value));
    }
    _ui->completeInterfaceSetup();
    // Set after the starting values are in place, so writing them above cannot come back as edits
    // of the host's parameters.
    _ui->setDelegate(this);

    // The stored preset shows in the selector; no value changes.
    if (const AAX_IParameter* preset =
            mEffectParameters ? mEffectParameters->GetParameterByID("Preset") : nullptr) {
        float index = 0.0f;
        if (preset->GetValueAsFloat(&index))
            _ui->lastSavedPresetWasKeyed(std::int64_t(index));
    }
    VLMAAX_ABRecord record;
    if (mEffectParameters)
        mEffectParameters->GetCustomData(kVLMAAXSelectorABState, sizeof record, &record, nullptr);
    // Needs both a state and a settings string; otherwise the editor stays as built from the
    // host's values.
    if (record.state != kVLMAAXNoABState && record.settings)
        _ui->restoreABStateSettings(record.state, *record.settings);
    _ui->assumeAltFrameScaleChanged(sizeState, false);
    setView(_ui);
}

void VLMAAXViewController::interfaceUpdatedParameterKeyedValue(VLMGenericUI&, std::int64_t pid, float value) {
    if (AAX_IParameter* parameter = hostParameter(pid))
        parameter->SetValueWithFloat(value);
}

void VLMAAXViewController::interfaceBeganInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid,
                                                                       const vlm::kit::Event* event) {
    const std::string id = identifier(pid);
    if (id.empty())
        return;
    // A modified click belongs to the host; the parameter is not touched.
    if (const uint32_t modifiers = GetAAXModifiersFromEvent(event); modifiers != 0 && mViewContainer) {
        mViewContainer->HandleParameterMouseDown(id.c_str(), modifiers);
        return;
    }
    // Reached for a plain press, and for a modified one while no view container is set.
    // interfaceEndedInteractionWithParameterKeyed closes the gesture opened here.
    if (mEffectParameters)
        mEffectParameters->TouchParameter(id.c_str());
}

void VLMAAXViewController::interfaceEndedInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid) {
    const std::string id = identifier(pid);
    if (!id.empty() && mEffectParameters)
        mEffectParameters->ReleaseParameter(id.c_str());
}

void VLMAAXViewController::interfaceDiscretelyInteractedWithParameterKeyed(VLMGenericUI&, std::int64_t pid) {
    const std::string id = identifier(pid);
    if (id.empty() || !mEffectParameters)
        return;
    // Opens and closes the gesture at once, so a single-step change leaves no touch pending on the
    // host.
    mEffectParameters->TouchParameter(id.c_str());
    mEffectParameters->ReleaseParameter(id.c_str());
}

void VLMAAXViewController::interfaceDidUpdateCurrentPresetToValueNamed(VLMGenericUI&, const std::string&,
                                                                       std::int64_t index) {
    // Only an index of the list is stored: the host parameter would clamp any
    // other to an end of its range and name a preset that was never chosen.
    AAX_IParameter* preset = mEffectParameters ? mEffectParameters->GetParameterByID("Preset") : nullptr;
    // With 10 names, 0 to 9 are stored, while 10 and -1 are ignored.
    if (preset && index >= 0 && std::size_t(index) < VLMAAXPresetNames().size())
        preset->SetValueWithFloat(float(index));
}

void VLMAAXViewController::interfaceWantsToResetMetering(VLMGenericUI&) {
    const int32_t request = 1;
    if (mEffectParameters)
        mEffectParameters->SetCustomData(kVLMAAXSelectorMeterReset, sizeof request, &request);
}

void VLMAAXViewController::interfaceHasReadiedVizRef(VLMGenericUI&, void* vizRef) {
    if (!mEffectParameters)
        return;
    // Only a registered sketch passes the effect's check.
    if (vizRef != mVizRef) {
        if (mVizRef)
            VLMAAXUnregisterVizRef(mVizRef);
        // mVizRef keeps only a sketch that was registered, so the destructor does not unregister a
        // refused one. A null vizRef just drops the old entry.
        mVizRef = vizRef && VLMAAXRegisterVizRef(vizRef) ? vizRef : nullptr;
    }
    // The sketch pointer itself is the data argument, not the address of a variable holding it;
    // interfaceWantsVizRef, in contrast, passes the address of a local to be filled.
    mEffectParameters->SetCustomData(kVLMAAXSelectorVizRef, sizeof(void*), vizRef);
}

void* VLMAAXViewController::interfaceWantsVizRef(VLMGenericUI&) {
    void* vizRef = nullptr;
    if (mEffectParameters)
        mEffectParameters->GetCustomData(kVLMAAXSelectorVizRef, sizeof vizRef, &vizRef, nullptr);
    return vizRef;
}

void VLMAAXViewController::interfaceWantsToSaveAlternateState(VLMGenericUI&, int state,
                                                              const std::string& settings) {
    if (!mEffectParameters)
        return;
    // The record is a local, so the effect has to copy it during the call. Its text is a shared
    // copy, independent of the editor's string.
    const VLMAAX_ABRecord record{state, std::make_shared<const std::string>(settings)};
    mEffectParameters->SetCustomData(kVLMAAXSelectorABState, sizeof record, &record);
}

void VLMAAXViewController::interfaceWantsToSaveUIState(VLMGenericUI&, int state) {
    // A fixed 4-byte integer, matching the size and type loadView requests with the same selector.
    const int32_t value = state;
    if (mEffectParameters)
        mEffectParameters->SetCustomData(kVLMAAXSelectorUIState, sizeof value, &value);
}

void VLMAAXViewController::interfaceWantsSampleRateMaxFrames(VLMGenericUI&, double* sampleRate,
                                                             std::uint32_t* maxFrames) {
    float rate = 0.0f;
    if (sampleRate && mController && mController->GetSampleRate(&rate) == AAX_SUCCESS)
        *sampleRate = double(rate);
    // The same limit the engine is initialised with in VLMAAX_AlgorithmInitFunction.
    if (maxFrames)
        *maxFrames = kVLMAAXMaxFrames;
}

void VLMAAXViewController::interfaceWantsToAssumeFrame(VLMGenericUI&, int altFrame) {
    const int state = VLMAAXSizeStateOrNormal(altFrame);
    const vlm::kit::Size size = VLMEditorLayout::forConfig(_config).sizeForAltFrame(state);
    // The point takes the height first, then the width.
    if (mViewContainer)
        mViewContainer->SetViewSize(AAX_Point{float(size.height), float(size.width)});
    if (_ui)
        _ui->assumeAltFrameScaleChanged(state, false);
}
