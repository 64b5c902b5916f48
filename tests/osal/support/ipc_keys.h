// System V keys for tests: distinct per test process, so runs without a private IPC namespace
// (not root) do not meet each other's objects.
#pragma once

#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kv_std.h"

inline UInt32 testKey(unsigned n)
{
    return 0x7E000000u | ((static_cast<UInt32>(getpid()) & 0xFFFFu) << 8) | (n & 0xFFu);
}

inline bool semaphoreSetExists(UInt32 key)
{
    return semget(static_cast<key_t>(key), 0, 0) >= 0;
}

inline bool segmentExists(UInt32 key)
{
    return shmget(static_cast<key_t>(key), 0, 0) >= 0;
}

// The key as trace lines print it.
inline std::string hexKey(UInt32 key)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(key));
    return text;
}
