// The runtime as the engine's tests use it: started once per process, with the engine table and the
// argument checks swapped for the length of a test.
#ifndef KV_TESTS_CE_RUNTIME_H
#define KV_TESTS_CE_RUNTIME_H

#include "engine.h"
#include "kv_std.h"

namespace kv::test {

// A scratch group that tests use besides the configured group 1.
constexpr Int spareGroup = 2;

// Starts the runtime once per process (CERuntime_init), with spareGroup marked as used first.
void startRuntime();

// Engine_config.engineTable replaced with table until the end of the scope.
class ScopedEngineTable {
public:
    explicit ScopedEngineTable(Engine_Desc *table);
    ~ScopedEngineTable();
    ScopedEngineTable(const ScopedEngineTable &) = delete;
    ScopedEngineTable &operator=(const ScopedEngineTable &) = delete;

private:
    Engine_Desc *saved_;
};

// VISA_checked set until the end of the scope.
class ScopedChecks {
public:
    explicit ScopedChecks(Bool checked);
    ~ScopedChecks();
    ScopedChecks(const ScopedChecks &) = delete;
    ScopedChecks &operator=(const ScopedChecks &) = delete;

private:
    Bool saved_;
};

// Type tables of the two classes.
extern String videoTypes[];
extern String imageTypes[];

} // namespace kv::test

#endif
