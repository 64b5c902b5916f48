// Reads the memory layout of the board's blocks from a CMEM_LAYOUT value:
// "heap=SIZE pools=NxSIZE[,NxSIZE...] heap_1=SIZE pools_1=..." with sizes in bytes, K or M.
#include "board.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// Heap size of block 0 when no layout text is given at all; block 0 then has no pools.
constexpr UInt32 kDefaultHeapSize = 192u * 1024u * 1024u;
// Buffer size of the single one-buffer pool block 1 gets when no layout text is given.
constexpr UInt32 kDefaultTcmPoolSize = 28672u;

// Keys in the order of their bit in the "seen" mask.
enum class Key { heap, pools, heap1, pools1 };

struct KeyName {
    std::string_view name;
    Key key;
};
// findKey compares whole names, so "heap_1" never matches the "heap" entry and a prefix such as
// "hea" matches nothing.
constexpr KeyName kKeys[] = {
    {"heap", Key::heap}, {"pools", Key::pools}, {"heap_1", Key::heap1}, {"pools_1", Key::pools1}};

// Writes a failure reason into the caller's buffer, truncated and terminated by vsnprintf, or
// nothing with a null buffer or zero size; fail always returns -1 so a parser can return its
// result directly.
class FailureReason {
public:
    FailureReason(char *buffer, size_t size) : buffer_(buffer), size_(size) {}

    __attribute__((format(printf, 2, 3))) int fail(const char *format, ...) const
    {
        if (buffer_ != nullptr && size_ > 0) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(buffer_, size_, format, args);
            va_end(args);
            // The reason is one line, whatever bytes the layout text echoed into it.
            for (char *c = buffer_; *c != '\0'; ++c) {
                // The cast keeps bytes of 0x80 and above unchanged where char is signed; only
                // control bytes and DEL become '?'.
                if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) {
                    *c = '?';
                }
            }
        }
        return -1;
    }

private:
    char *buffer_;
    size_t size_;
};

// A plain decimal number that fits 32 bits; nullopt otherwise.
std::optional<UInt32> parseNumber(std::string_view text)
{
    // Only text starting with a digit is taken, so a sign, a blank or an empty value is refused
    // here.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    UInt32 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // from_chars reports values above UINT32_MAX as out of range, and the end check refuses
    // trailing characters, so "12a" and "1.5" give nullopt.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A number of bytes with an optional K or M multiplier that fits 32 bits; nullopt otherwise.
std::optional<UInt32> parseSize(std::string_view text)
{
    uint64_t multiplier = 1;
    // Only upper-case K and M count: "4k" keeps its 'k', which parseNumber refuses, and "K" alone
    // leaves an empty number.
    if (!text.empty() && (text.back() == 'K' || text.back() == 'M')) {
        multiplier = text.back() == 'K' ? 1024u : 1024u * 1024u;
        text.remove_suffix(1);
    }
    const std::optional<UInt32> value = parseNumber(text);
    // The product is taken in 64 bits, so it cannot wrap: "4095M" gives 4293918720 and passes,
    // "4096M" gives 4294967296 and is refused.
    if (!value || *value * multiplier > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<UInt32>(*value * multiplier);
}

std::optional<Key> findKey(std::string_view name)
{
    for (const KeyName &entry : kKeys) {
        if (entry.name == name) {
            return entry.key;
        }
    }
    return std::nullopt;
}

int formatWidth(std::string_view text)
{
    // Caps echoed text at 64 characters; the precision also keeps %.*s inside the view, which is
    // not terminated at its own end.
    return static_cast<int>(text.size() > 64 ? 64 : text.size());
}

int parsePools(std::string_view value, std::string_view key, Board_BlockLayout &block, const FailureReason &error)
{
    // A pools key replaces the block's list rather than adding to it.
    block.numPools = 0;
    while (true) {
        const size_t comma = value.find(',');
        // With no comma the item is the rest; an empty item, as from "pools=" or a trailing comma,
        // has no 'x' and fails below.
        const std::string_view item = value.substr(0, comma);
        const size_t cross = item.find('x');
        if (cross == std::string_view::npos) {
            return error.fail("%.*s: \"%.*s\" is not COUNTxSIZE", formatWidth(key), key.data(),
                              formatWidth(item), item.data());
        }
        const std::string_view countText = item.substr(0, cross);
        // The split is at the first 'x', so "2x4Kx3" leaves "4Kx3" as the size, which parseSize
        // refuses.
        const std::string_view sizeText = item.substr(cross + 1);
        const std::optional<UInt32> count = parseNumber(countText);
        const std::optional<UInt32> size = parseSize(sizeText);
        if (!count) {
            return error.fail("%.*s: bad pool count \"%.*s\"", formatWidth(key), key.data(),
                              formatWidth(countText), countText.data());
        }
        if (!size) {
            return error.fail("%.*s: pool size \"%.*s\" is not a byte count below 4G", formatWidth(key), key.data(),
                              formatWidth(sizeText), sizeText.data());
        }
        if (*count == 0 || *size == 0) {
            return error.fail("%.*s: a pool needs at least one buffer of at least one byte", formatWidth(key),
                              key.data());
        }
        // The limit is checked only after the item parses, so a malformed extra item reports its
        // own error first.
        if (block.numPools == BOARD_MAX_POOLS) {
            return error.fail("%.*s: more than %d pools", formatWidth(key), key.data(), BOARD_MAX_POOLS);
        }
        block.pools[block.numPools++] = Board_Pool{*count, *size};
        if (comma == std::string_view::npos) {
            return 0;
        }
        value.remove_prefix(comma + 1);
    }
}

int parseWord(std::string_view word, Board_Layout &layout, unsigned &seen, const FailureReason &error)
{
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos) {
        return error.fail("\"%.*s\" is not KEY=VALUE", formatWidth(word), word.data());
    }
    const std::string_view name = word.substr(0, equals);
    const std::string_view value = word.substr(equals + 1);
    const std::optional<Key> key = findKey(name);
    if (!key) {
        return error.fail("unknown key \"%.*s\"", formatWidth(name), name.data());
    }
    // Bits follow the enum: heap 1, pools 2, heap_1 4, pools_1 8; a key given twice fails even
    // with the same value.
    const unsigned bit = 1u << static_cast<unsigned>(*key);
    if ((seen & bit) != 0) {
        return error.fail("%.*s given twice", formatWidth(name), name.data());
    }
    seen |= bit;

    Board_BlockLayout &block = layout.blocks[(*key == Key::heap || *key == Key::pools) ? 0 : 1];
    if (*key == Key::pools || *key == Key::pools1) {
        return parsePools(value, name, block, error);
    }
    const std::optional<UInt32> size = parseSize(value);
    if (!size) {
        return error.fail("%.*s: \"%.*s\" is not a byte count below 4G (digits, then K or M if wanted)",
                          formatWidth(name), name.data(), formatWidth(value), value.data());
    }
    block.heapSize = *size;
    return 0;
}

void setDefaultLayout(Board_Layout &layout)
{
    // Called only on a zero-initialised layout, so block 0 keeps no pools and block 1 a zero heap.
    layout.blocks[0].heapSize = kDefaultHeapSize;
    layout.blocks[1].numPools = 1;
    layout.blocks[1].pools[0] = Board_Pool{1, kDefaultTcmPoolSize};
}

bool isBlank(char c)
{
    // The six characters isspace accepts in the C locale, tested directly so the current locale
    // has no effect.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

extern "C" int Board_parseLayout(const char *text, Board_Layout *layout, char *err, size_t errSize)
{
    const FailureReason error(err, errSize);
    if (err != nullptr && errSize > 0) {
        err[0] = '\0';
    }
    if (layout == nullptr) {
        return error.fail("no layout record");
    }
    // Parsed into a local record; the caller's layout is written only on success, so a failure
    // leaves it unchanged.
    Board_Layout parsed{};
    // Only a null text gives the defaults; an empty or all-blank text gives no heap and no pools
    // in either block, and any key left out stays zero.
    if (text == nullptr) {
        setDefaultLayout(parsed);
        *layout = parsed;
        return 0;
    }

    unsigned seen = 0;
    std::string_view rest(text);
    while (true) {
        while (!rest.empty() && isBlank(rest.front())) {
            rest.remove_prefix(1);
        }
        if (rest.empty()) {
            break;
        }
        size_t length = 0;
        // A word runs to the next blank, so "heap= 4M" is two words and the first fails as an
        // empty size.
        while (length < rest.size() && !isBlank(rest[length])) {
            ++length;
        }
        if (parseWord(rest.substr(0, length), parsed, seen, error) != 0) {
            return -1;
        }
        rest.remove_prefix(length);
    }

    for (int blockid = 0; blockid < BOARD_MAX_BLOCKS; ++blockid) {
        // Board_blockBytes rounds the heap and each pool buffer up to whole pages and saturates,
        // so a sum that would overflow still exceeds the window.
        const uint64_t bytes = Board_blockBytes(&parsed.blocks[blockid]);
        const uint64_t window = Board_blockWindow(blockid);
        if (bytes > window) {
            return error.fail("block %d does not fit its physical window of %llu bytes", blockid,
                              static_cast<unsigned long long>(window));
        }
    }
    *layout = parsed;
    return 0;
}
