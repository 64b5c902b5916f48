// One item of a trace mask and how it acts on a module's levels.
#ifndef KV_GT_MASK_ITEM_H
#define KV_GT_MASK_ITEM_H

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gt.h"

namespace kv::gt {

enum class LevelOp { Add, Remove, Set };

// MOD+LEVELS, MOD-LEVELS, MOD=LEVELS; levels holds bit n for level n.
struct LevelItem {
    std::string module;
    LevelOp op;
    UInt16 levels;
};

// GT_prefix=DIGITS; elements holds bit n for digit n.
struct PrefixItem {
    unsigned elements;
};

// GT_time=DIGIT.
struct TimeItem {
    unsigned unit;
};

using MaskItem = std::variant<LevelItem, PrefixItem, TimeItem>;

// The item that text spells, blanks around it ignored; nothing when it is malformed.
std::optional<MaskItem> parseMaskItem(std::string_view text);

// True when pattern selects the module: "*", the module's name, or a part of it that ends at a ".".
bool selectsModule(std::string_view pattern, std::string_view module);

UInt16 applyLevels(UInt16 flags, const LevelItem &item);

} // namespace kv::gt

#endif
