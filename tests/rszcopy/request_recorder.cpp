#include "request_recorder.h"

#include <algorithm>
#include <thread>

RequestRecorder::RequestRecorder(std::chrono::microseconds stayInside) : stayInside_(stayInside)
{
    CopyDevice_setObserver(&RequestRecorder::observe, this);
}

RequestRecorder::~RequestRecorder()
{
    CopyDevice_setObserver(nullptr, nullptr);
}

std::vector<RequestWords> RequestRecorder::requests() const
{
    const std::lock_guard guard(lock_);
    return requests_;
}

void RequestRecorder::observe(const UInt32 *words, void *self)
{
    auto *recorder = static_cast<RequestRecorder *>(self);
    RequestWords request;
    std::copy_n(words, request.size(), request.begin());
    {
        const std::lock_guard guard(recorder->lock_);
        recorder->requests_.push_back(request);
    }
    if (recorder->stayInside_.count() > 0) {
        std::this_thread::sleep_for(recorder->stayInside_);
    }
}
