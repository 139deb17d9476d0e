// Smearline's AAX registration, in-process: the three components, the
// parameters with their steps, tapers and texts ("Off Hz", "Off %"), and
// the host's coercion.
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMAAXProductTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlm::aax;
using namespace vlm::host;
using namespace vlm::hosttesting;

TEST(SmearAAX, DescriptionIsThreeComponentsInTheEffectCategory) {
    const AAXEffect& effect = LinkedProduct()->effect();
    // AAX takes several names so that a host can show one that fits its display. Comparing whole
    // vectors pins their order, longest to shortest, as well as their text.
    EXPECT_EQ(effect.names,
              (std::vector<std::string>{"Vlm Smearline (CL2X)", "Smearline (CL2X)", "CL2X", "CL", "C"}));
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{8192}));
    ASSERT_EQ(effect.components.size(), 3u);
    struct Component {
        int in, out;
        AAX_CTypeID native, offline;
    };
    // Each layout is looked up by its channel counts, so the order in which the components were
    // registered does not matter. A zero offline ID marks the mono-to-stereo layout, which has no
    // AudioSuite ID to compare.
    for (const Component& c :
         {Component{1, 1, AAX_FourCC("CL2a"), AAX_FourCC("CL2d")}, Component{1, 2, AAX_FourCC("CL2b"), 0},
          Component{2, 2, AAX_FourCC("CL2c"), AAX_FourCC("CL2f")}}) {
        const AAXComponent* component = LinkedProduct()->component(c.in, c.out);
        // ASSERT rather than EXPECT: a null component ends the test here, before the next line
        // dereferences it.
        ASSERT_NE(component, nullptr) << c.in << "-" << c.out;
        EXPECT_EQ(uint32_t(component->property(AAX_eProperty_PlugInID_Native)), c.native);
        if (c.offline) {
            EXPECT_EQ(uint32_t(component->property(AAX_eProperty_PlugInID_AudioSuite)), c.offline);
        }
    }
}

TEST(SmearAAX, ParametersWithTheirStepsAndTapers) {
    // The step counts follow two conventions. Loss Amount counts values, 0 to 100 in whole
    // percents making 101; the finer parameters count intervals of 0.1, so a cut frequency has
    // (20000 - 20) / 0.1 = 199800 and Gate Threshold 96 / 0.1 = 960.
    const HostParameterRow rows[] = {
        {"MasterBypassID", 2, true},
        {"Master On/Off", 2, true, 1},
        {"Loss Amount", 101, false, 0},
        {"Loss Speed", 101, false, 100},
        {"Loss Gain", 480, false, 0},
        {"Low Cut Freq", 199800, false, 20},
        {"High Cut Freq", 199800, false, 20000},
        {"Filter Slope", 900, false, 24},
        {"Master Mix", 101, false, 100},
        {"Stereo Mode", 3, true, 0},
        {"Gate Threshold", 960, false, -96},
        {"Weighting", 2, true, 0},
        {"Auto Gain", 101, false, 0},
        {"Loss Mode", 7, true, 0},
        {"Filter Mode", 2, true, 0},
        {"Preset", 18, false, 0},
    };
    // Two inputs are needed: with a mono input the engine holds Stereo Mode at 2, and the expected
    // 1 at position 0.5 below could not be reached.
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    expectHostParameters(instance, rows);
    // Normalised 0.5 on each taper; the cut frequencies travel in octaves.
    struct Position {
        const char* id;
        double position;
        float value;
    };
    // Halfway in octaves is the geometric mean: sqrt(20 * 20000) = 632.46, which the 0.1 Hz step
    // rounds to 632.5; a linear taper would give 10010. Lists land on their middle entry, so Loss
    // Mode's 0 to 6 gives 3.
    for (const Position& p : {Position{"Loss Amount", 0.5, 50}, Position{"Loss Gain", 0.5, 0},
                              Position{"Low Cut Freq", 0.5, 632.5f}, Position{"Filter Slope", 0.5, 51},
                              Position{"Gate Threshold", 0.5, -48}, Position{"Stereo Mode", 0.5, 1},
                              Position{"Loss Mode", 0.5, 3}, Position{"High Cut Freq", 0.0, 20},
                              Position{"High Cut Freq", 1.0, 20000}}) {
        instance.parameter(p.id).SetNormalizedValue(p.position);
        EXPECT_FLOAT_EQ(ParameterValue(instance, p.id), p.value) << p.id << " at " << p.position;
    }
    // Preset comes last, so whatever a preset load changes cannot disturb the values read above.
    // Its 18 steps are intervals from 0, which puts the top position at 18.
    instance.parameter("Preset").SetNormalizedValue(1.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 18.0f);
}

TEST(SmearAAX, HostTexts) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    // "Off" replaces only the number at the inactive end of a range and the unit stays. One hertz
    // below the top, High Cut Freq already reads as a number again.
    expectHostTexts(instance, {{"High Cut Freq", 20000, "Off Hz"},
                               {"High Cut Freq", 19999, "19999.0 Hz"},
                               {"Low Cut Freq", 1000, "1000.0 Hz"},
                               {"Low Cut Freq", 20, "Off Hz"},
                               {"Auto Gain", 0, "Off %"},
                               {"Gate Threshold", -96, "Off dB"},
                               {"Loss Gain", -3, "-3.0 dB"},
                               {"Loss Amount", 50, "50 %"},
                               {"Master On/Off", 1, "On"},
                               {"Loss Mode", 6, "Std. + Packet Repeat"},
                               {"Stereo Mode", 1, "Joint Stereo"},
                               {"Filter Mode", 1, "Invert"}});
}
