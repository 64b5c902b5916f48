// Names the instances of a table-driven test after the cases' name field.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case> &instance)
{
    return instance.param.name;
}
