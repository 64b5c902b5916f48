// Parsing of mask items.
#include "gt_mask_item.h"

#include "gt_line.h"

namespace kv::gt {
namespace {

std::string_view trimmed(std::string_view text)
{
    // Only blanks and tabs count. An all-blank item becomes empty and then fails for lack of an
    // operator.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Bit n for every digit n; nothing when a character is not a digit up to highest.
std::optional<unsigned> digitBits(std::string_view digits, unsigned highest)
{
    unsigned bits = 0;
    for (const char c : digits) {
        // A digit past highest fails the whole item. Empty digits give 0 and a repeated digit sets
        // the same bit again, so "GT_prefix=" turns every element off and "CE=" clears CE.
        if (c < '0' || c > static_cast<char>('0' + highest)) {
            return std::nullopt;
        }
        bits |= 1u << static_cast<unsigned>(c - '0');
    }
    return bits;
}

std::optional<MaskItem> prefixItem(char op, std::string_view digits)
{
    const auto bits = digitBits(digits, LINE_ELEMENT_LAST);
    // GT_prefix takes only "=", so "GT_prefix+1" is rejected rather than read as a level item.
    if (op != '=' || !bits) {
        return std::nullopt;
    }
    return PrefixItem{*bits};
}

std::optional<MaskItem> timeItem(char op, std::string_view digits)
{
    if (op != '=' || digits.size() != 1 || !digitBits(digits, TIME_UNIT_LAST)) {
        return std::nullopt;
    }
    return TimeItem{static_cast<unsigned>(digits[0] - '0')};
}

} // namespace

std::optional<MaskItem> parseMaskItem(std::string_view text)
{
    const std::string_view item = trimmed(text);
    // The first operator ends the name, so a name cannot contain +, - or =. Blanks around the
    // operator stay, so "CE = 3" fails because " 3" is not a digit string.
    const auto opAt = item.find_first_of("+-=");
    if (opAt == std::string_view::npos || opAt == 0) {
        return std::nullopt;
    }
    const std::string_view name = item.substr(0, opAt);
    const char op = item[opAt];
    const std::string_view digits = item.substr(opAt + 1);
    if (name == "GT_prefix") {
        return prefixItem(op, digits);
    }
    if (name == "GT_time") {
        return timeItem(op, digits);
    }
    const auto levels = digitBits(digits, GT_7CLASS);
    if (!levels) {
        return std::nullopt;
    }
    const LevelOp levelOp = op == '+' ? LevelOp::Add : op == '-' ? LevelOp::Remove : LevelOp::Set;
    return LevelItem{std::string(name), levelOp, static_cast<UInt16>(*levels)};
}

bool selectsModule(std::string_view pattern, std::string_view module)
{
    if (pattern == "*" || pattern == module) {
        return true;
    }
    // "CE" selects "CE.x" (size 4 > 2, a matching start, then ".") but not "CEX", whose third
    // character is "X".
    return module.size() > pattern.size() && module.starts_with(pattern) && module[pattern.size()] == '.';
}

UInt16 applyLevels(UInt16 flags, const LevelItem &item)
{
    switch (item.op) {
    case LevelOp::Add:
        return static_cast<UInt16>(flags | item.levels);
    case LevelOp::Remove:
        return static_cast<UInt16>(flags & ~item.levels);
    case LevelOp::Set:
        break;
    }
    // Set reaches here and replaces the flags. Flags 0b0011 with Add 0b0100 give 0b0111; with
    // Remove 0b0001 they give 0b0010.
    return item.levels;
}

} // namespace kv::gt
