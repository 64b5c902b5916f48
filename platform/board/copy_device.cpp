// The emulated kv2mmap copy device, put below open, ioctl and close by the linker's --wrap: the
// device path gives an anonymous memory file whose descriptor the device then recognises; every
// other path and descriptor goes to the real calls.
#include "copy_device.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

#include "board.h"

extern "C" {
int __real_open(const char *path, int flags, ...);
int __real_open64(const char *path, int flags, ...);
int __real___open_2(const char *path, int flags);
int __real___open64_2(const char *path, int flags);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_close(int fd);

int __wrap_open(const char *path, int flags, ...);
int __wrap_open64(const char *path, int flags, ...);
int __wrap___open_2(const char *path, int flags);
int __wrap___open64_2(const char *path, int flags);
int __wrap_ioctl(int fd, unsigned long request, ...);
int __wrap_close(int fd);
}

namespace {

// The descriptors of the device open in this process, with the flags each was opened with: plain
// data constant-initialised, so calls made before main or while the process ends find it intact.
class DeviceDescriptors {
public:
    bool add(int fd, int flags)
    {
        const Locked locked(lock_);
        if (count_ == kMaxOpen) {
            return false;
        }
        fds_[count_] = fd;
        flags_[count_] = flags;
        ++count_;
        return true;
    }

    void remove(int fd)
    {
        const Locked locked(lock_);
        const int i = find(fd);
        if (i >= 0) {
            --count_;
            fds_[i] = fds_[count_];
            flags_[i] = flags_[count_];
        }
    }

    bool contains(int fd)
    {
        const Locked locked(lock_);
        return find(fd) >= 0;
    }

    // -1 when fd is not one of the device's.
    int flagsOf(int fd)
    {
        const Locked locked(lock_);
        const int i = find(fd);
        return i >= 0 ? flags_[i] : -1;
    }

private:
    static constexpr int kMaxOpen = 64;

    class Locked {
    public:
        explicit Locked(pthread_mutex_t &lock) : lock_(lock) { pthread_mutex_lock(&lock_); }
        ~Locked() { pthread_mutex_unlock(&lock_); }
        Locked(const Locked &) = delete;
        Locked &operator=(const Locked &) = delete;

    private:
        pthread_mutex_t &lock_;
    };

    int find(int fd) const
    {
        for (int i = 0; i < count_; ++i) {
            if (fds_[i] == fd) {
                return i;
            }
        }
        return -1;
    }

    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    int fds_[kMaxOpen] = {};
    int flags_[kMaxOpen] = {};
    int count_ = 0;
};

constinit DeviceDescriptors descriptors;

struct Observer {
    CopyDevice_ObserverFxn fxn;
    void *arg;
};
constinit pthread_mutex_t observerLock = PTHREAD_MUTEX_INITIALIZER;
constinit Observer observer = {nullptr, nullptr};

Observer currentObserver()
{
    pthread_mutex_lock(&observerLock);
    const Observer current = observer;
    pthread_mutex_unlock(&observerLock);
    return current;
}

// Requests inside the device; more than one at a time means the caller failed to serialise.
constinit std::atomic<int> requestsInside{0};

class Inside {
public:
    Inside() : alone_(requestsInside.fetch_add(1) == 0) {}
    ~Inside() { requestsInside.fetch_sub(1); }
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;
    bool alone() const { return alone_; }

private:
    bool alone_;
};

int fail(int error)
{
    errno = error;
    return -1;
}

// Calls move(dst, src, aCnt) for every line of the transfer in order, with host addresses; false
// at the first line outside the emulated memory.
template <typename Move>
bool forEachLine(const UInt32 *words, Move move)
{
    const UInt32 aCnt = words[COPYDEVICE_ACNT];
    auto lineAddress = [words](int addr, int cIdx, int bIdx, UInt32 c, UInt32 b) {
        return words[addr] + c * words[cIdx] + b * words[bIdx];
    };
    for (UInt32 c = 0; c < words[COPYDEVICE_CCNT]; ++c) {
        for (UInt32 b = 0; b < words[COPYDEVICE_BCNT]; ++b) {
            const UInt32 src = lineAddress(COPYDEVICE_SRC_ADDR, COPYDEVICE_SRC_CIDX, COPYDEVICE_SRC_BIDX, c, b);
            const UInt32 dst = lineAddress(COPYDEVICE_DST_ADDR, COPYDEVICE_DST_CIDX, COPYDEVICE_DST_BIDX, c, b);
            void *srcVirt = Board_physToVirt(src, aCnt);
            void *dstVirt = Board_physToVirt(dst, aCnt);
            if (srcVirt == nullptr || dstVirt == nullptr) {
                return false;
            }
            move(dstVirt, srcVirt, aCnt);
        }
    }
    return true;
}

int transfer(const UInt32 *words)
{
    if (words[COPYDEVICE_SRC_MODE] != 0 || words[COPYDEVICE_DST_MODE] != 0) {
        return fail(EINVAL);
    }
    if (words[COPYDEVICE_ACNT] == 0 || words[COPYDEVICE_BCNT] == 0 || words[COPYDEVICE_CCNT] == 0) {
        return 0;
    }
    // Every line is checked before the first byte moves, so a refused request changes nothing.
    if (!forEachLine(words, [](void *, const void *, size_t) {})) {
        return fail(EFAULT);
    }
    if (!forEachLine(words, [](void *dst, const void *src, size_t size) { memmove(dst, src, size); })) {
        return fail(EFAULT);
    }
    return 0;
}

int deviceCommand(unsigned long command, const void *arg)
{
    if (command != COPYDEVICE_CMD_MEMCPY) {
        return fail(EINVAL);
    }
    if (arg == nullptr) {
        return fail(EFAULT);
    }
    const Inside inside;
    if (!inside.alone()) {
        return fail(EBUSY);
    }
    UInt32 words[COPYDEVICE_NUM_WORDS];
    memcpy(words, arg, sizeof words);
    const Observer current = currentObserver();
    if (current.fxn != nullptr) {
        current.fxn(words, current.arg);
    }
    return transfer(words);
}

bool isDevicePath(const char *path)
{
    return path != nullptr && strcmp(path, COPYDEVICE_PATH) == 0;
}

bool needsMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t modeArgument(int flags, va_list args)
{
    return needsMode(flags) ? va_arg(args, mode_t) : 0;
}

int openDevice(int flags)
{
    // An anonymous memory file holds the descriptor number, so the kernel hands it to no one else.
    const int fd = memfd_create("kv2mmap", (flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0U);
    if (fd < 0) {
        return -1;
    }
    if (!descriptors.add(fd, flags)) {
        __real_close(fd);
        return fail(ENFILE);
    }
    return fd;
}

} // namespace

extern "C" {

void CopyDevice_setObserver(CopyDevice_ObserverFxn fxn, void *arg)
{
    pthread_mutex_lock(&observerLock);
    observer = Observer{fxn, arg};
    pthread_mutex_unlock(&observerLock);
}

int CopyDevice_openFlags(int fd)
{
    return descriptors.flagsOf(fd);
}

int __wrap_open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return isDevicePath(path) ? openDevice(flags) : __real_open(path, flags, mode);
}

int __wrap_open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return isDevicePath(path) ? openDevice(flags) : __real_open64(path, flags, mode);
}

int __wrap___open_2(const char *path, int flags)
{
    return isDevicePath(path) ? openDevice(flags) : __real___open_2(path, flags);
}

int __wrap___open64_2(const char *path, int flags)
{
    return isDevicePath(path) ? openDevice(flags) : __real___open64_2(path, flags);
}

int __wrap_ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    return descriptors.contains(fd) ? deviceCommand(request, arg) : __real_ioctl(fd, request, arg);
}

int __wrap_close(int fd)
{
    descriptors.remove(fd);
    return __real_close(fd);
}

} // extern "C"
