#pragma once

#include <gtest/gtest.h>

#include <string>

// A table of cases run as a parameterised test, one test per row named by the row's `name`
// (letters, digits and '_'): INSTANTIATE_TEST_SUITE_P(Prefix, Test, ValuesIn(kCases),
// CaseName()). A failing row is reported by its name, and the other rows still run.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
