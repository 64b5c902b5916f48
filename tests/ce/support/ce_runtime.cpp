/*
 * Test support for the runtime: it starts the runtime once per process and has guards that put
 * back the engine table and VISA_checked when their scope ends.
 */
#include "ce_runtime.h"

#include <mutex>

#include "algorithm.h"
#include "videnc1.h"

namespace kv::test {

void startRuntime()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // std::call_once makes repeated calls in the same process do nothing.
        _ALG_groupUsed[spareGroup] = 1;
        CERuntime_init();
    });
}

ScopedEngineTable::ScopedEngineTable(Engine_Desc *table) : saved_(Engine_config.engineTable)
{
    Engine_config.engineTable = table;
}

ScopedEngineTable::~ScopedEngineTable()
{
    Engine_config.engineTable = saved_;
}

ScopedChecks::ScopedChecks(Bool checked) : saved_(VISA_checked)
{
    VISA_checked = checked;
}

ScopedChecks::~ScopedChecks()
{
    VISA_checked = saved_;
}

// The trailing null ends each type list.
String videoTypes[] = {const_cast<String>("kv.ce.video1.IVIDENC1"), nullptr};
String imageTypes[] = {const_cast<String>("kv.ce.image1.IIMGENC1"), nullptr};

} // namespace kv::test
