// Starts of the modules that have nothing to set up for a local engine: no communication with a
// server, no thread pool, no other processor, no locks created ahead of use.
#include "osal_trace.h"
#include "runtime.h"

namespace {

constinit kv::gt::TraceMask commTrace{"OC"};
constinit kv::gt::TraceMask threadTrace{"OT"};
constinit kv::gt::TraceMask processorTrace{"OP"};
constinit kv::gt::TraceMask lockMPTrace{"kv.ce.osal.LockMP"};
constinit kv::gt::TraceMask lockTrace{"OL"};

kv::osal::TraceOnlyStart commStart{commTrace, "Comm_init"};
kv::osal::TraceOnlyStart threadStart{threadTrace, "Thread_init"};
kv::osal::TraceOnlyStart processorStart{processorTrace, "Processor_init"};
kv::osal::TraceOnlyStart lockMPStart{lockMPTrace, "LockMP_init"};
kv::osal::TraceOnlyStart lockStart{lockTrace, "Lock_init"};

} // namespace

extern "C" {

void Comm_init(void)
{
    commStart();
}

void Thread_init(void)
{
    threadStart();
}

void Processor_init(void)
{
    processorStart();
}

void LockMP_init(void)
{
    lockMPStart();
}

void Lock_init(void)
{
    lockStart();
}

} // extern "C"
