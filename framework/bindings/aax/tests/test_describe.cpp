#include "BindingFixture.h"

using namespace vlm::aax;
using vlm::host::AAXFieldDeclaration;
using Kind = AAXFieldDeclaration::Kind;

TEST(AAXDescribe, NamesIdentifierFactoriesAndPackage) {
    const auto& effect = TestPlugin()->effect();
    EXPECT_EQ(effect.describeResult, AAX_SUCCESS);
    // The same name goes from 22 characters down to 1, and the list serves both the effect and the
    // package.
    const std::vector<std::string> names = {"Vlm Test Engine (TE2X)", "Test Engine (TE2X)", "TE2X", "TE",
                                            "T"};
    EXPECT_EQ(effect.names, names);
    EXPECT_EQ(effect.packageNames, names);
    EXPECT_EQ(effect.effectID, "com.VELM.TE2X");
    EXPECT_EQ(effect.manufacturer, "Velmora");
    EXPECT_EQ(effect.packageVersion, 2u);
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{32, 8192}));
    EXPECT_TRUE(effect.procs.count(kAAX_ProcPtrID_Create_EffectParameters));
    EXPECT_TRUE(effect.procs.count(kAAX_ProcPtrID_Create_EffectDirectData));
}

TEST(AAXDescribe, OneComponentPerChannelPairWithItsProperties) {
    const auto& components = TestPlugin()->effect().components;
    ASSERT_EQ(components.size(), 3u);
    // A null offline entry means that the pair must not have an AudioSuite identifier at all.
    struct Expected {
        int32_t in, out;
        const char* native;
        const char* offline;
    };
    // 65538 - 65537 is 1, so the first pair has the same format on both sides. Only the pair with
    // differing formats lacks an offline identifier.
    const Expected expected[] = {
        {1, 65538 - 65537, "TE2a", "TE2d"}, {1, 65538, "TE2b", nullptr}, {65538, 65538, "TE2c", "TE2f"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = components[i];
        // Adds the component's index to any failure message from this pass.
        SCOPED_TRACE(i);
        EXPECT_EQ(c.property(AAX_eProperty_InputStemFormat), expected[i].in);
        EXPECT_EQ(c.property(AAX_eProperty_OutputStemFormat), expected[i].out);
        EXPECT_EQ(uint32_t(c.property(AAX_eProperty_ManufacturerID)), AAX_FourCC("VELM"));
        EXPECT_EQ(uint32_t(c.property(AAX_eProperty_ProductID)), AAX_FourCC("TE2X"));
        EXPECT_EQ(c.property(AAX_eProperty_CanBypass), 1);
        EXPECT_EQ(c.property(AAX_eProperty_UsesTransport), 1);
        // The second argument comes back when the property was never set, so -1 here proves that
        // it is absent and not merely 0.
        EXPECT_EQ(c.property(AAX_eProperty_SupportsSideChainInput, -1), -1);
        // Copies the four letters and a terminator into a char[5], the same type as the literals
        // passed to AAX_FourCC above.
        char native[5] = {expected[i].native[0], expected[i].native[1], expected[i].native[2],
                          expected[i].native[3], 0};
        EXPECT_EQ(uint32_t(c.property(AAX_eProperty_PlugInID_Native)), AAX_FourCC(native));
        if (expected[i].offline) {
            char offline[5] = {expected[i].offline[0], expected[i].offline[1], expected[i].offline[2],
                               expected[i].offline[3], 0};
            EXPECT_EQ(uint32_t(c.property(AAX_eProperty_PlugInID_AudioSuite)), AAX_FourCC(offline));
        } else {
            EXPECT_EQ(c.property(AAX_eProperty_PlugInID_AudioSuite, -1), -1);
        }
        EXPECT_NE(c.process, nullptr);
        EXPECT_NE(c.init, nullptr);
    }
    // Neighbouring pairs must have callbacks of their own; the first and third are not compared.
    EXPECT_NE(components[0].process, components[1].process);
    EXPECT_NE(components[1].process, components[2].process);
}

TEST(AAXDescribe, FieldsFollowTheLayout) {
    const auto& fields = TestPlugin()->effect().components[0].fields;
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    // With p = 4 the engine is at 4 + 13 = 17, which makes 18 fields.
    ASSERT_EQ(int32_t(fields.size()), layout.fieldCount);  // P = 4, transport node, no side-chain
    // Searches by declared index and not by position, so the order of declaration does not matter.
    // A missing index records a failure and returns a default field, which lets the remaining
    // checks run.
    auto at = [&](int32_t index) {
        for (const auto& f : fields)
            if (f.index == index)
                return f;
        ADD_FAILURE() << "no field " << index;
        return AAXFieldDeclaration{};
    };
    EXPECT_EQ(at(0).kind, Kind::DataInPort);
    EXPECT_EQ(at(1).kind, Kind::PrivateData);
    for (int32_t pid = 0; pid < 4; ++pid)
        EXPECT_EQ(at(2 + pid).kind, Kind::DataInPort);
    EXPECT_EQ(at(6).kind, Kind::PrivateData);  // meter reset
    EXPECT_EQ(at(7).kind, Kind::AudioIn);
    EXPECT_EQ(at(8).kind, Kind::AudioOut);
    EXPECT_EQ(at(9).kind, Kind::BufferLength);
    EXPECT_EQ(at(10).kind, Kind::SampleRate);
    // 14 is p + 10, the input view. The gap before it holds a reserved field, the latency and
    // another reserved field, at 11 to 13.
    EXPECT_EQ(at(14).size, 24u);
    EXPECT_EQ(at(16).kind, Kind::MIDINode);
    EXPECT_EQ(at(16).name, "DemoMIDITrnsprt");
    EXPECT_EQ(at(16).type, int32_t(AAX_eMIDINodeType_Transport));
    EXPECT_EQ(at(16).channelMask, 0xffffu);
    EXPECT_EQ(at(17).kind, Kind::PrivateData);  // engine
}

namespace {

// A collection that offers no effect descriptor, or an effect descriptor that
// offers no component descriptor; it records the package calls.
struct StingyCollection final : AAX_ICollection, AAX_IEffectDescriptor {
    bool giveEffect = false;
    // Counts AddEffect calls, which must not happen when a descriptor is missing.
    int added = 0;
    std::vector<std::string> packageNames;
    std::string manufacturer;
    AAX_IEffectDescriptor* NewDescriptor() override { return giveEffect ? this : nullptr; }
    AAX_Result AddEffect(const char*, AAX_IEffectDescriptor*) override {
        ++added;
        return AAX_SUCCESS;
    }
    AAX_Result SetManufacturerName(const char* name) override {
        manufacturer = name;
        return AAX_SUCCESS;
    }
    AAX_Result AddPackageName(const char* name) override {
        packageNames.emplace_back(name);
        return AAX_SUCCESS;
    }
    AAX_Result SetPackageVersion(uint32_t) override { return AAX_SUCCESS; }
    // Even when the effect descriptor is given, description stops here for lack of a component.
    AAX_IComponentDescriptor* NewComponentDescriptor() override { return nullptr; }
    AAX_Result AddName(const char*) override { return AAX_SUCCESS; }
    AAX_Result AddCategory(uint32_t) override { return AAX_SUCCESS; }
    AAX_Result AddComponent(AAX_IComponentDescriptor*) override { return AAX_SUCCESS; }
    AAX_Result AddProcPtr(AAX_CProcPtr, int32_t) override { return AAX_SUCCESS; }
};

}  // namespace

TEST(AAXDescribe, MissingDescriptorsRegisterNothingButStillNameThePackage) {
    // With false the effect descriptor is null; with true the component descriptor is. Both must
    // end in the same error.
    for (bool giveEffect : {false, true}) {
        StingyCollection collection;
        collection.giveEffect = giveEffect;
        EXPECT_EQ(GetEffectDescriptions(&collection), AAX_ERROR_NULL_OBJECT);
        EXPECT_EQ(collection.added, 0);
        EXPECT_EQ(collection.manufacturer, "Velmora");
        // All five names from the list at the top still reach the package.
        EXPECT_EQ(collection.packageNames.size(), 5u);
    }
}

namespace {

// A component descriptor from a host that offers no property map.
struct NoPropertyMapComponent final : AAX_IComponentDescriptor {
    // Each field method adds one here, whatever the kind of field, so the total can be compared
    // with the layout's field count.
    int fields = 0;
    // Set only by AddProcessProc_Native, so it stays false unless callbacks are registered.
    bool callbacks = false;
    AAX_Result Clear() override { return AAX_SUCCESS; }
    AAX_Result AddAudioIn(AAX_CFieldIndex) override { return ++fields, AAX_SUCCESS; }
    AAX_Result AddAudioOut(AAX_CFieldIndex) override { return ++fields, AAX_SUCCESS; }
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex) override { return ++fields, AAX_SUCCESS; }
    AAX_Result AddSampleRate(AAX_CFieldIndex) override { return ++fields, AAX_SUCCESS; }
    AAX_Result AddSideChainIn(AAX_CFieldIndex) override { return ++fields, AAX_SUCCESS; }
    AAX_Result AddDataInPort(AAX_CFieldIndex, uint32_t, AAX_EDataInPortType) override {
        return ++fields, AAX_SUCCESS;
    }
    AAX_Result AddPrivateData(AAX_CFieldIndex, int32_t, int32_t) override { return ++fields, AAX_SUCCESS; }
    AAX_Result AddMIDINode(AAX_CFieldIndex, AAX_EMIDINodeType, const char*, uint32_t) override {
        return ++fields, AAX_SUCCESS;
    }
    // The refusal under test: callbacks are registered together with a property map, and there is
    // none.
    AAX_IPropertyMap* NewPropertyMap() override { return nullptr; }
    AAX_Result AddProcessProc_Native(AAX_CProcessProc, AAX_IPropertyMap*, AAX_CInitProc) override {
        callbacks = true;
        return AAX_SUCCESS;
    }
};

}  // namespace

TEST(AAXDescribe, WithoutAPropertyMapAComponentGetsItsFieldsButNoCallbacks) {
    NoPropertyMapComponent component;
    DescribeAlgorithmComponent(AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo, component);
    // All fields are declared although the map is missing, so a failed map does not cut the field
    // list short.
    EXPECT_EQ(component.fields, VLMAAXProductLayout().fieldCount);
    EXPECT_FALSE(component.callbacks);
}
