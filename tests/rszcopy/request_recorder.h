// Watches the emulated copy device while installed: records the words of every request it receives
// and can hold each request inside the device for a while, so overlapping requests would meet.
#pragma once

#include <array>
#include <chrono>
#include <mutex>
#include <vector>

#include "copy_device.h"

using RequestWords = std::array<UInt32, COPYDEVICE_NUM_WORDS>;

class RequestRecorder {
public:
    explicit RequestRecorder(std::chrono::microseconds stayInside = std::chrono::microseconds{0});
    ~RequestRecorder();
    RequestRecorder(const RequestRecorder &) = delete;
    RequestRecorder &operator=(const RequestRecorder &) = delete;

    std::vector<RequestWords> requests() const;

private:
    static void observe(const UInt32 *words, void *self);

    std::chrono::microseconds stayInside_;
    mutable std::mutex lock_;
    std::vector<RequestWords> requests_;
};
