#pragma once
// The test side of a product's generated tables (the fixed-name functions of
// framework/model/VLMProductTables.h, compiled into the product's table test).

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "framework/model/VLMProductTables.h"

namespace vlm::testing {

// The parameter `pid` of the tables; a test failure when there is none.
inline const VLMParameter& param(unsigned pid) {
    const VLMParameter* p = GetParameter(pid);
    EXPECT_NE(p, nullptr) << "no parameter " << pid;
    return *p;
}

// What the editor shows for a value: the text, and the suffix beside it
// (std::nullopt: the parameter has no suffix).
struct ValueText {
    unsigned pid;
    float value;
    const char* text;
    std::optional<std::string> suffix;
};

inline void expectValueTexts(std::span<const ValueText> cases) {
    for (const ValueText& c : cases) {
        EXPECT_EQ(ParameterValueToString(c.pid, c.value), c.text) << "pid " << c.pid << " value " << c.value;
        EXPECT_EQ(ParameterValueToSuffix(c.pid, c.value), c.suffix)
            << "pid " << c.pid << " value " << c.value;
    }
}

}  // namespace vlm::testing
