// The DMA copy utility: one ioctl on the kv2mmap device per copy, serialised across the process.
#include "rszcopy.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr const char *kDevicePath = "/dev/kv2mmap";
constexpr unsigned long kCommandMemcpy = 7;

// One lock for every copy object, so at most one request of the process is in the driver.
pthread_mutex_t dmaLock = PTHREAD_MUTEX_INITIALIZER;

// The request for one copy of the object's geometry; the products wrap modulo 2^32.
Rszcopy_Request requestFor(const Rszcopy_Obj &obj, UInt32 srcAddr, UInt32 dstAddr)
{
    const UInt32 height = static_cast<UInt32>(obj.height);
    const UInt32 srcPitch = static_cast<UInt32>(obj.srcPitch);
    const UInt32 dstPitch = static_cast<UInt32>(obj.dstPitch);

    Rszcopy_Request request{};
    request.srcAddr = srcAddr;
    request.dstAddr = dstAddr;
    request.srcMode = 0;
    request.srcFifoWidth = 0;
    request.srcBIdx = srcPitch;
    request.srcCIdx = srcPitch * height;
    request.dstMode = 0;
    request.dstFifoWidth = 0;
    request.dstBIdx = dstPitch;
    request.dstCIdx = dstPitch * height;
    request.aCnt = srcPitch;
    request.bCnt = height;
    request.cCnt = 1;
    request.bCntReload = height;
    request.syncMode = 1;
    return request;
}

} // namespace

extern "C" {

Rszcopy_Handle Rszcopy_create(void)
{
    Rszcopy_Handle hRszcopy = static_cast<Rszcopy_Handle>(calloc(1, sizeof(Rszcopy_Obj)));
    if (hRszcopy == nullptr) {
        return nullptr;
    }
    hRszcopy->fd = open(kDevicePath, O_RDWR | O_SYNC);
    if (hRszcopy->fd == -1) {
        fprintf(stderr, "Rszcopy: failed to open device\n");
        free(hRszcopy);
        return nullptr;
    }
    return hRszcopy;
}

Int Rszcopy_config(Rszcopy_Handle hRszcopy, Int32 width, Int32 height, Int32 srcPitch, Int32 dstPitch)
{
    hRszcopy->width = width;
    hRszcopy->height = height;
    hRszcopy->srcPitch = srcPitch;
    hRszcopy->dstPitch = dstPitch;
    return 1;
}

Int Rszcopy_execute(Rszcopy_Handle hRszcopy, UInt32 srcAddr, UInt32 dstAddr)
{
    pthread_mutex_lock(&dmaLock);
    Rszcopy_Request request = requestFor(*hRszcopy, srcAddr, dstAddr);
    Int result = 1;
    if (ioctl(hRszcopy->fd, kCommandMemcpy, &request) == -1) {
        fprintf(stderr, "Rszcopy: Failed to do memcpy\n");
        result = 0;
    }
    pthread_mutex_unlock(&dmaLock);
    return result;
}

void Rszcopy_delete(Rszcopy_Handle hRszcopy)
{
    if (hRszcopy == nullptr) {
        return;
    }
    if (hRszcopy->fd >= 0) {
        close(hRszcopy->fd);
    }
    free(hRszcopy);
}

} // extern "C"
