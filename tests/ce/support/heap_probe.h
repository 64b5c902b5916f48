// How much of the contiguous heap is free, found by allocating: tests compare it before and after
// instances live and die.
#ifndef KV_TESTS_HEAP_PROBE_H
#define KV_TESTS_HEAP_PROBE_H

#include <cstddef>

namespace kv::test {

// The free bytes of block 0's heap: the largest allocations taken one after another until none
// fits, then all given back.
size_t heapFreeBytes();

} // namespace kv::test

#endif
