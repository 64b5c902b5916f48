// Names the instances of a table-driven test after their cases: a case's name field (through a
// pointer too), a tuple's parts joined by '_'. A character a test name cannot hold becomes '_'.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>

struct CaseName {
    template <typename Param>
    std::string operator()(const testing::TestParamInfo<Param> &tested) const
    {
        std::string name = nameOf(tested.param);
        for (char &c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
                c = '_';
            }
        }
        return name;
    }

private:
    template <typename Case>
    static std::string nameOf(const Case &named)
    {
        return std::string(named.name);
    }

    template <typename Case>
    static std::string nameOf(const Case *named)
    {
        return nameOf(*named);
    }

    template <typename... Parts>
    static std::string nameOf(const std::tuple<Parts...> &parts)
    {
        return std::apply(
            [](const auto &first, const auto &...rest) { return (nameOf(first) + ... + ("_" + nameOf(rest))); },
            parts);
    }
};
