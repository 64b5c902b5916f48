// Resource managers made for the registry tests: each counts its init and exit calls and returns
// the statuses a test sets. Fakes 0 to 4 have protocol names of their own; the twin has fake 0's
// name and revision in a table of its own; the successor has fake 0's name with major revision 2.
#ifndef KV_TESTS_RMAN_FAKE_MANAGER_H
#define KV_TESTS_RMAN_FAKE_MANAGER_H

#include "rman.h"

namespace rmantest {

struct FakeManagerState {
    IRES_Status initStatus = IRES_OK;
    IRES_Status exitStatus = IRES_OK;
    int inits = 0;
    int exits = 0;
    IRESMAN_Params *lastInitArgs = nullptr;
};

enum FakeId { kFake0, kFake1, kFake2, kFake3, kFake4, kTwin, kSuccessor, kFakeCount };

IRESMAN_Fxns *fakeManager(FakeId id);
FakeManagerState &fakeState(FakeId id);
void resetFakes();

} // namespace rmantest

#endif
