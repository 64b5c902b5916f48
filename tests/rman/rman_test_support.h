// Pieces the resource-manager tests share: counted handle memory, a fixture that gives the registry
// that memory and ends it after every test, and helpers for requests.
#ifndef KV_TESTS_RMAN_SUPPORT_H
#define KV_TESTS_RMAN_SUPPORT_H

#include <gtest/gtest.h>

#include "rman.h"

namespace rmantest {

// Handle memory from the C library, counted so a test sees every handle come back.
Bool countingAlloc(IALG_MemRec *memTab, Int numRecs);
void countingFree(IALG_MemRec *memTab, Int numRecs);
int liveAllocations();

// Calls RMAN_exit until the registry has ended.
void endRegistry();

// RMAN_PARAMS with the counting functions for the length of a test; at its end the registry ends
// and every handle must have been returned.
class RmanTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A registration record with the counting functions.
    static IRESMAN_Params record();

private:
    RMAN_Params saved_{};
};

// A request record of a protocol: cleared, with its size and mode set.
template <class Args> Args protocolArgs(IRES_RequestMode mode)
{
    Args args{};
    args.base.size = static_cast<Int32>(sizeof(Args));
    args.base.mode = mode;
    return args;
}

// A manager started directly, without the registry; it exits when the object ends.
class DirectManager {
public:
    explicit DirectManager(IRESMAN_Fxns &fxns) : fxns_(fxns) {}
    ~DirectManager() { stop(); }
    DirectManager(const DirectManager &) = delete;
    DirectManager &operator=(const DirectManager &) = delete;

    IRES_Status start(IRESMAN_Params *initArgs)
    {
        const IRES_Status status = fxns_.init(initArgs);
        started_ = status == IRES_OK;
        return status;
    }
    void stop()
    {
        if (started_) {
            EXPECT_EQ(fxns_.exit(), IRES_OK);
            started_ = false;
        }
    }

    // The granted object, or null; *status receives the manager's status when given.
    template <class Obj, class Args> Obj *get(Args &args, Int group, IRES_Status *status = nullptr)
    {
        IRES_Status result = IRES_EFAIL;
        IRES_Handle handle = fxns_.getHandle(nullptr, &args.base, group, &result);
        EXPECT_EQ(result == IRES_OK, handle != nullptr);
        if (status != nullptr) {
            *status = result;
        }
        return reinterpret_cast<Obj *>(handle);
    }
    template <class Obj, class Args> IRES_Status release(Obj *object, Args &args, Int group)
    {
        return fxns_.freeHandle(nullptr, reinterpret_cast<IRES_Handle>(object), &args.base, group);
    }

private:
    IRESMAN_Fxns &fxns_;
    bool started_ = false;
};

// A fixture around one manager started directly, for requests of its protocol one at a time: a
// test builds a request with newRequest(), has it granted with grant(), and releases the handle
// with the last request built.
template <class Args, class Obj>
class DirectManagerTest : public RmanTest {
protected:
    explicit DirectManagerTest(IRESMAN_Fxns &fxns) : manager_(fxns) {}

    IRES_Status start() { return manager_.start(&params_); }
    void stop() { manager_.stop(); }

    // A cleared request of mode, for the test to fill in.
    Args &newRequest(IRES_RequestMode mode)
    {
        args_ = protocolArgs<Args>(mode);
        return args_;
    }
    Obj *grant(Int group, IRES_Status *status) { return manager_.get<Obj>(args_, group, status); }
    void release(Obj *handle, Int group) { EXPECT_EQ(manager_.release(handle, args_, group), IRES_OK); }

private:
    IRESMAN_Params params_ = record();
    Args args_{};
    DirectManager manager_;
};

} // namespace rmantest

#endif
