// The registry of trace modules and the masks applied to them.
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "gt.h"
#include "gt_line.h"
#include "gt_mask_item.h"

namespace kv::gt {
namespace {

// Each Module is held through unique_ptr so that name and flags keep their addresses while
// modules_ grows. GT_create hands out pointers to both, and no module is ever removed.
struct Module {
    std::string name;
    UInt16 flags = 0;
};

UInt16 loadFlags(const UInt16 &flags)
{
    // Access goes through atomic_ref because GT_query reads flags without the registry lock while
    // applyMask writes them under it.
    return std::atomic_ref<const UInt16>(flags).load(std::memory_order_relaxed);
}

void storeFlags(UInt16 &flags, UInt16 value)
{
    std::atomic_ref<UInt16>(flags).store(value, std::memory_order_relaxed);
}

class Registry {
public:
    Module &module(std::string_view name)
    {
        std::lock_guard guard(lock_);
        for (const auto &known : modules_) {
            if (known->name == name) {
                return *known;
            }
        }
        // A new module replays every kept level item in the order it was applied, so it ends as if
        // it had existed when the masks were set.
        auto &created = *modules_.emplace_back(std::make_unique<Module>(Module{std::string(name)}));
        for (const auto &item : applied_) {
            apply(created, item);
        }
        return created;
    }

    void applyMask(std::string_view mask)
    {
        std::lock_guard guard(lock_);
        // Each comma ends an item. Empty pieces, such as the middle of "a,,b", fail to parse and
        // are skipped.
        while (!mask.empty()) {
            const auto comma = mask.find(',');
            applyItem(mask.substr(0, comma));
            mask = comma == std::string_view::npos ? std::string_view() : mask.substr(comma + 1);
        }
    }

private:
    static void apply(Module &module, const LevelItem &item)
    {
        if (selectsModule(item.module, module.name)) {
            storeFlags(module.flags, applyLevels(loadFlags(module.flags), item));
        }
    }

    void applyItem(std::string_view text)
    {
        const auto item = parseMaskItem(text);
        if (!item) {
            return;
        }
        // Level items act on existing modules now and are kept for later ones. Prefix and time
        // items set global line state and are not kept.
        if (const auto *levels = std::get_if<LevelItem>(&*item)) {
            for (const auto &module : modules_) {
                apply(*module, *levels);
            }
            applied_.push_back(*levels);
        } else if (const auto *prefix = std::get_if<PrefixItem>(&*item)) {
            setLineElements(prefix->elements);
        } else {
            setTimeUnit(std::get<TimeItem>(*item).unit);
        }
    }

    std::mutex lock_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<LevelItem> applied_;
};

// Never destroyed: exit handlers trace after static destructors may have run.
Registry &registry()
{
    static Registry *const instance = new Registry;
    return *instance;
}

void reportOutOfMemory(const char *function, const char *what)
{
    if (GT != nullptr && GT->ERRORFXN != nullptr) {
        GT->ERRORFXN("%s> out of memory: %s\n", function, what);
    }
}

} // namespace
} // namespace kv::gt

extern "C" {

void GT_create(GT_Mask *mask, const char *modName)
{
    if (mask == nullptr || modName == nullptr) {
        return;
    }
    try {
        auto &module = kv::gt::registry().module(modName);
        // Both pointers point into the registry's module, which is never freed, so they stay valid
        // for the life of the process.
        mask->modName = module.name.c_str();
        mask->flags = &module.flags;
    } catch (const std::bad_alloc &) {
        kv::gt::reportOutOfMemory("GT_create", modName); // the mask stays as it was: never created, all off
    }
}

void _GT_set(const char *mask)
{
    if (mask == nullptr) {
        return;
    }
    try {
        kv::gt::registry().applyMask(mask);
    } catch (const std::bad_alloc &) {
        kv::gt::reportOutOfMemory("_GT_set", "the mask is applied up to the item that failed");
    }
}

Bool GT_query(const GT_Mask *mask, Int level)
{
    // A mask that was never created has null flags and reads every level as off. The range check 0
    // to 7 keeps the shift inside the flag bits.
    if (mask == nullptr || mask->flags == nullptr || level < GT_ENTER || level > GT_7CLASS) {
        return FALSE;
    }
    return (kv::gt::loadFlags(*mask->flags) >> level) & 1u ? TRUE : FALSE;
}

} // extern "C"
