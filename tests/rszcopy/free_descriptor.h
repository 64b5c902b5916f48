// The lowest descriptor number the process would hand out next: equal before and after a call
// means the call left no descriptor open.
#pragma once

#include <unistd.h>

inline int lowestFreeDescriptor()
{
    const int fd = dup(STDERR_FILENO);
    close(fd);
    return fd;
}
