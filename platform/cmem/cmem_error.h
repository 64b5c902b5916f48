// The allocator's failure lines: "CMEM Error: " and the message, one line on standard error.
#ifndef KV_CMEM_ERROR_H
#define KV_CMEM_ERROR_H

namespace kv::cmem {

__attribute__((format(printf, 1, 2))) void reportError(const char *format, ...);

} // namespace kv::cmem

#endif
