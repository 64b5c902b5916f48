// Objects of another user: a process of user nobody is refused root's shared semaphore and shared
// state, gets a null handle and an error line naming the key, whether or not it may enter the
// critical section; and it still sees root's process as alive.
#include <gtest/gtest.h>

#include <sys/sem.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "case_name.h"
#include "child_process.h"
#include "gt.h"
#include "ipc_keys.h"
#include "osal_sem.h"
#include "osal_shared.h"
#include "trace_capture.h"

namespace {

struct RefusalCase {
    const char *name;
    bool sharedState;        // else a SemMP semaphore
    bool sectionOpenToNobody; // the critical section belongs to nobody, so only the object refuses
};

// Test listings name a case by its name.
void PrintTo(const RefusalCase &printed, std::ostream *os)
{
    *os << printed.name;
}

const RefusalCase refusalCases[] = {
    {"SemMP", false, false},
    {"SemMPWithOpenSection", false, true},
    {"SharedState", true, false},
    {"SharedStateWithOpenSection", true, true},
};

// Hands the critical section's set to another user for the lifetime of the object.
class SectionOwner {
public:
    explicit SectionOwner(uid_t owner) : setId_(semget(static_cast<key_t>(kv_ce_osal_linux_SemMP_ipcKey), 1, 0600))
    {
        setOwner(owner);
    }
    ~SectionOwner() { setOwner(0); }
    SectionOwner(const SectionOwner &) = delete;
    SectionOwner &operator=(const SectionOwner &) = delete;
    bool valid() const { return setId_ >= 0; }

private:
    // The fourth argument of semctl, which the caller defines.
    union SemArg {
        int val;
        semid_ds *buf;
    };

    void setOwner(uid_t owner) const
    {
        semid_ds status{};
        SemArg arg{};
        arg.buf = &status;
        if (setId_ >= 0 && semctl(setId_, 0, IPC_STAT, arg) == 0) {
            status.sem_perm.uid = owner;
            semctl(setId_, 0, IPC_SET, arg);
        }
    }
    int setId_;
};

void noInit(void *) {}

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, AnotherUsersObjectGivesANullHandleAndAnErrorNamingTheKey)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const RefusalCase &refusal = GetParam();
    const UInt32 key = testKey(40);
    SemMP_Handle sem = nullptr;
    SharedState_Handle state = nullptr;
    if (refusal.sharedState) {
        state = SharedState_attach(key, 0x1234, 64, noInit);
        ASSERT_NE(state, nullptr);
    } else {
        sem = SemMP_create(static_cast<Int>(key), 1);
        ASSERT_NE(sem, nullptr);
    }
    SectionOwner section(refusal.sectionOpenToNobody ? 65534 : 0);
    ASSERT_TRUE(section.valid());
    const pid_t parent = getpid();

    ChildProcess child([&](const Channel &channel) {
        if (!becomeNobody()) {
            return 3;
        }
        TraceCapture capture;
        _GT_set("kv.ce.osal+7,GT_prefix=2");
        const bool refused = refusal.sharedState ? SharedState_attach(key, 0x1234, 64, noInit) == nullptr
                                                 : SemMP_create(static_cast<Int>(key), 1) == nullptr;
        channel.sendText(capture.text());
        if (!refused) {
            return 1;
        }
        return SharedState_pidAlive(static_cast<Int32>(parent)) ? 0 : 2;
    });
    const std::string text = child.channel().receiveText();
    EXPECT_EQ(child.wait(), 0);
    char keyText[16];
    std::snprintf(keyText, sizeof keyText, "0x%x", key);
    EXPECT_NE(text.find(keyText), std::string::npos) << text;
    EXPECT_NE(text.find(refusal.sharedState ? "kv.ce.osal.SharedState - " : "kv.ce.osal.SemMP - "), std::string::npos)
        << text;

    if (refusal.sharedState) {
        SharedState_detach(state);
        EXPECT_FALSE(segmentExists(key));
    } else {
        SemMP_delete(sem);
        EXPECT_FALSE(semaphoreSetExists(key));
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, testing::ValuesIn(refusalCases),
                         CaseName());

} // namespace
