/*
 * Formats into a 256-byte buffer, truncating longer messages, and prints one prefixed line on
 * standard error.
 */
#include "cmem_error.h"

#include <cstdarg>
#include <cstdio>

namespace kv::cmem {

void reportError(const char *format, ...)
{
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "CMEM Error: %s\n", message);
}

} // namespace kv::cmem
