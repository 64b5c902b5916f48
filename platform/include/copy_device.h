/* The emulated kv2mmap copy device. A program or test that emulates it links with the options of
   the CMake target kv_copy_device (--wrap of open, open64, __open_2, __open64_2, ioctl and close):
   opening exactly COPYDEVICE_PATH then gives a descriptor of this device, while every other path
   and descriptor goes to the real system calls. Nothing under the host's /dev is touched.

   The device takes one command, COPYDEVICE_CMD_MEMCPY, whose argument points to fifteen 32-bit
   words (indexes below). It copies cCnt blocks of bCnt lines of aCnt bytes between board physical
   addresses of the emulated contiguous memory: line b of block c starts at addr + c x cIdx + b x bIdx,
   modulo 2^32. A zero count copies nothing and succeeds. It returns 0, or -1 with errno:
   EINVAL for another command or a FIFO addressing mode, EFAULT for a null argument or any line
   outside the emulated memory (nothing is copied then), EBUSY when another request of the process
   is inside the device at the same time. */
#ifndef KV_COPY_DEVICE_H
#define KV_COPY_DEVICE_H

#include "kv_std.h"

KV_EXTERN_C_BEGIN

#define COPYDEVICE_PATH "/dev/kv2mmap"

enum { COPYDEVICE_CMD_MEMCPY = 7, COPYDEVICE_NUM_WORDS = 15 };

enum {
    COPYDEVICE_SRC_ADDR = 0,
    COPYDEVICE_DST_ADDR = 1,
    COPYDEVICE_SRC_MODE = 2,
    COPYDEVICE_SRC_FIFO_WIDTH = 3,
    COPYDEVICE_SRC_BIDX = 4,
    COPYDEVICE_SRC_CIDX = 5,
    COPYDEVICE_DST_MODE = 6,
    COPYDEVICE_DST_FIFO_WIDTH = 7,
    COPYDEVICE_DST_BIDX = 8,
    COPYDEVICE_DST_CIDX = 9,
    COPYDEVICE_ACNT = 10,
    COPYDEVICE_BCNT = 11,
    COPYDEVICE_CCNT = 12,
    COPYDEVICE_BCNT_RELOAD = 13,
    COPYDEVICE_SYNC_MODE = 14
};

/* For tests: called with the words of every copy request while it is inside the device, before the
   device checks or performs it; null removes the observer. The words are valid during the call. */
typedef void (*CopyDevice_ObserverFxn)(const UInt32 *words, void *arg);
void CopyDevice_setObserver(CopyDevice_ObserverFxn fxn, void *arg);

/* For tests: the flags of the open call that gave fd, or -1 when fd is no descriptor of the device. */
int CopyDevice_openFlags(int fd);

KV_EXTERN_C_END

#endif
