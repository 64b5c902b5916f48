// Makes the global operator new of a test program fail on demand, so a test can show what the code
// under test does when the host runs out of memory.
#pragma once

class FailingAllocations {
public:
    // Lets `succeeding` more allocations through, then makes every one throw std::bad_alloc until the
    // object goes.
    explicit FailingAllocations(long succeeding = 0);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;

    // How many allocations were refused so far.
    long refused() const;
};
