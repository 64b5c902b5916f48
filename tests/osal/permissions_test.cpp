// Objects of another user are never used, by root either. A process of user nobody is refused root's
// critical section with an error naming that section's key, and, inside a section of its own, root's
// shared semaphore or state with an error naming the object's key; it still sees root's process as
// alive. Root is refused an object of another user while a process uses it, and reclaims it once
// none does.
#include <gtest/gtest.h>

#include <sys/sem.h>
#include <sys/shm.h>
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

constexpr uid_t nobody = 65534;

// The fourth argument of semctl, which the caller defines.
union SemArg {
    int val;
    semid_ds *buf;
};

bool statSet(int setId, semid_ds &status)
{
    SemArg arg{};
    arg.buf = &status;
    return semctl(setId, 0, IPC_STAT, arg) == 0;
}

// The owner of the object under key (a segment, or else a semaphore set); -1 when there is none.
long ownerOf(UInt32 key, bool segment)
{
    if (segment) {
        shmid_ds status{};
        const int shmId = shmget(static_cast<key_t>(key), 0, 0);
        return shmId >= 0 && shmctl(shmId, IPC_STAT, &status) == 0 ? static_cast<long>(status.shm_perm.uid) : -1;
    }
    semid_ds status{};
    const int setId = semget(static_cast<key_t>(key), 0, 0);
    return setId >= 0 && statSet(setId, status) ? static_cast<long>(status.sem_perm.uid) : -1;
}

// Gives the object under key to another owner, as that user's own run would have left it.
bool handOver(UInt32 key, bool segment, uid_t owner)
{
    if (segment) {
        shmid_ds status{};
        const int shmId = shmget(static_cast<key_t>(key), 0, 0);
        if (shmId < 0 || shmctl(shmId, IPC_STAT, &status) != 0) {
            return false;
        }
        status.shm_perm.uid = owner;
        return shmctl(shmId, IPC_SET, &status) == 0;
    }
    semid_ds status{};
    const int setId = semget(static_cast<key_t>(key), 0, 0);
    if (setId < 0 || !statSet(setId, status)) {
        return false;
    }
    status.sem_perm.uid = owner;
    SemArg arg{};
    arg.buf = &status;
    return semctl(setId, 0, IPC_SET, arg) == 0;
}

void noInit(void *) {}

// The shared semaphore or the shared state under key; true when a handle was given.
struct Object {
    bool sharedState;
    UInt32 key;
    SemMP_Handle sem = nullptr;
    SharedState_Handle state = nullptr;

    bool open()
    {
        if (sharedState) {
            state = SharedState_attach(key, 0x1234, 64, noInit);
            return state != nullptr;
        }
        sem = SemMP_create(static_cast<Int>(key), 1);
        return sem != nullptr;
    }
    void close()
    {
        SharedState_detach(state);
        SemMP_delete(sem);
        state = nullptr;
        sem = nullptr;
    }
    bool exists() const { return sharedState ? segmentExists(key) : semaphoreSetExists(key); }
};

struct RefusalCase {
    const char *name;
    bool sharedState;  // else a SemMP semaphore
    bool ownSection;   // nobody runs in a critical section of its own, so only the object refuses
};

// Test listings name a case by its name.
void PrintTo(const RefusalCase &printed, std::ostream *os)
{
    *os << printed.name;
}

const RefusalCase refusalCases[] = {
    {"SemMP", false, false},
    {"SemMPInOwnSection", false, true},
    {"SharedState", true, false},
    {"SharedStateInOwnSection", true, true},
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, AnotherUsersObjectGivesANullHandleAndAnErrorNamingTheRefusedKey)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const RefusalCase &refusal = GetParam();
    const UInt32 sectionKey = kv_ce_osal_linux_SemMP_ipcKey;
    Object mine{refusal.sharedState, testKey(40)};
    ASSERT_TRUE(mine.open());
    if (refusal.ownSection) {
        // Taken away under this process, which finds a section again when it next needs one.
        semctl(semget(static_cast<key_t>(sectionKey), 0, 0), 0, IPC_RMID);
    }
    const pid_t parent = getpid();

    ChildProcess child([&](const Channel &channel) {
        if (!becomeNobody()) {
            return 3;
        }
        TraceCapture capture;
        _GT_set("kv.ce.osal+7,GT_prefix=2");
        Object theirs{refusal.sharedState, mine.key};
        const bool refused = !theirs.open();
        channel.sendText(capture.text());
        if (!refused) {
            return 1;
        }
        return SharedState_pidAlive(static_cast<Int32>(parent)) ? 0 : 2;
    });
    const std::string text = child.channel().receiveText();
    EXPECT_EQ(child.wait(), 0);
    const UInt32 refusedKey = refusal.ownSection ? mine.key : sectionKey;
    const UInt32 otherKey = refusal.ownSection ? sectionKey : mine.key;
    EXPECT_NE(text.find(hexKey(refusedKey) + ": Permission denied"), std::string::npos) << text;
    EXPECT_EQ(text.find(hexKey(otherKey)), std::string::npos) << text;
    EXPECT_NE(text.find(refusal.sharedState ? "kv.ce.osal.SharedState - " : "kv.ce.osal.SemMP - "), std::string::npos)
        << text;

    // The section the child left behind is reclaimed; the object goes with its last handle.
    mine.close();
    EXPECT_FALSE(mine.exists());
    EXPECT_EQ(ownerOf(sectionKey, false), 0);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, testing::ValuesIn(refusalCases), CaseName());

struct ForeignCase {
    const char *name;
    bool sharedState;
    bool holderAlive; // a process still uses the object
};

void PrintTo(const ForeignCase &printed, std::ostream *os)
{
    *os << printed.name;
}

const ForeignCase foreignCases[] = {
    {"SemMPInUse", false, true},
    {"SemMPLeftBehind", false, false},
    {"SharedStateInUse", true, true},
    {"SharedStateLeftBehind", true, false},
};

class ForeignObjectTest : public testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignObjectTest, RootIsRefusedAnObjectOfAnotherUserInUseAndReclaimsOneLeftBehind)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand objects to another user";
    }
    const ForeignCase &foreign = GetParam();
    const UInt32 key = testKey(41);
    // The holder makes the object, hands it to nobody, and stays or ends without closing it.
    ChildProcess holder([&](const Channel &channel) {
        Object held{foreign.sharedState, key};
        if (!held.open() || !handOver(key, foreign.sharedState, nobody)) {
            return 1;
        }
        channel.send('H');
        if (foreign.holderAlive) {
            channel.receive();
            held.close();
        }
        return 0;
    });
    ASSERT_EQ(holder.channel().receive(), 'H');
    if (!foreign.holderAlive) {
        ASSERT_EQ(holder.wait(), 0);
    }

    TraceCapture capture;
    _GT_set("kv.ce.osal+7,GT_prefix=2");
    Object mine{foreign.sharedState, key};
    const bool opened = mine.open();
    _GT_set("kv.ce.osal=");
    if (foreign.holderAlive) {
        EXPECT_FALSE(opened);
        EXPECT_NE(capture.text().find(hexKey(key) + ": Permission denied"), std::string::npos) << capture.text();
        EXPECT_EQ(ownerOf(key, foreign.sharedState), static_cast<long>(nobody));
        holder.channel().send('G');
    } else {
        EXPECT_TRUE(opened) << capture.text();
        EXPECT_EQ(ownerOf(key, foreign.sharedState), 0);
    }
    EXPECT_EQ(holder.wait(), 0);
    mine.close();
    EXPECT_FALSE(mine.exists());
}

INSTANTIATE_TEST_SUITE_P(Owners, ForeignObjectTest, testing::ValuesIn(foreignCases), CaseName());

} // namespace
