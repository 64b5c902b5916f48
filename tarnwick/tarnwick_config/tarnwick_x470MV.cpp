// Build-time configuration of the platform for both programs: the engine table with its codecs, the
// resource manager's parameters and registry list, the platform modules' values, the trace record, the
// build information and the runtime start-up.
#include <stdlib.h>

#include "algorithm.h"
#include "engine.h"
#include "gt.h"
#include "ih264venc.h"
#include "ijpegenc.h"
#include "imp4venc.h"
#include "iresman_addrspace.h"
#include "iresman_edma3chan.h"
#include "iresman_grouputils.h"
#include "iresman_hdvicp.h"
#include "iresman_memtcm.h"
#include "iresman_vicp2.h"
#include "osal_sem.h"
#include "rman.h"
#include "runtime.h"
#include "videnc1.h"

/* ---- Engines and codecs ---- */

static String typeTab_MP4VENC_KV_IMP4VENC[] = {"kv.ce.video1.IVIDENC1", NULL};
// Each type table ends with NULL so it can be walked without a count; jpegenc is listed under the
// image interface, and both video encoders share the video interface.
static String typeTab_JPEGENC_KV_IJPEGENC[] = {"kv.ce.image1.IIMGENC1", NULL};
static String typeTab_H264VENC_KV_IH264VENC[] = {"kv.ce.video1.IVIDENC1", NULL};

enum { CODEC_CLASS_CONFIG_FLAGS = 32 };
typedef struct CodecClassConfig {
    Bool flags[CODEC_CLASS_CONFIG_FLAGS];
} CodecClassConfig;

// The initializer spells out 32 ones; if CODEC_CLASS_CONFIG_FLAGS changes, this list must change
// with it, since fewer values leave the rest 0 and more fail to compile.
#define ALL_32_SET {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}
extern "C" {
// C linkage keeps these names unmangled; each codec entry in engineAlgs0 points at its own object
// here.
CodecClassConfig kv_codecs_mpeg4enc_ce_MPEG4ENC_codecClassConfig = ALL_32_SET;
CodecClassConfig kv_codecs_jpegenc_ce_JPEGENC_codecClassConfig = ALL_32_SET;
CodecClassConfig kv_codecs_h264enc_ce_H264ENC_codecClassConfig = ALL_32_SET;
}
#undef ALL_32_SET

// Codecs of the "encode" engine, ended by an all-null entry; each entry ties a codec name to its
// interface functions, its type table, its resource functions and its class config.
static Engine_AlgDesc engineAlgs0[] = {
    {"mpeg4enc", 0xD3488540u, &MP4VENC_KV_IMP4VENC.ialg, NULL, typeTab_MP4VENC_KV_IMP4VENC, 1, 1, 0,
     &MP4VENC_KV_IRES, &kv_codecs_mpeg4enc_ce_MPEG4ENC_codecClassConfig},
    {"jpegenc", 0xDE7B4DC0u, &JPEGENC_KV_IJPEGENC.ialg, NULL, typeTab_JPEGENC_KV_IJPEGENC, 1, 1, 1,
     &JPEGENC_KV_IRES, &kv_codecs_jpegenc_ce_JPEGENC_codecClassConfig},
    {"h264enc", 0x39FB0BB8u, &H264VENC_KV_IH264VENC.ialg, NULL, typeTab_H264VENC_KV_IH264VENC, 1, 1, 0,
     &H264VENC_KV_IRES, &kv_codecs_h264enc_ce_H264ENC_codecClassConfig},
    {NULL, 0, NULL, NULL, NULL, 0, 0, 0, NULL, NULL},
};

// The "local" engine holds only the terminator, matching the 0 given with it in engineTab.
static Engine_AlgDesc engineAlgs1[] = {
    {NULL, 0, NULL, NULL, NULL, 0, 0, 0, NULL, NULL},
};

// Engines by name, ended by an all-null entry; the last field of each is the number of codec
// entries in its table, not counting the terminator, so 3 for engineAlgs0 and 0 for engineAlgs1.
static Engine_Desc engineTab[] = {
    {"encode", engineAlgs0, NULL, NULL, 3},
    {"local", engineAlgs1, NULL, NULL, 0},
    {NULL, NULL, NULL, NULL, 0},
};

// The second value names the codec-less "local" engine.
Engine_Config Engine_config = {engineTab, "local"};

/* ---- Resource manager ---- */

enum { REGISTRY_SLOTS = 11, LISTED_MANAGERS = 6 };

// REGISTRY_SLOTS sizes the registry; the allocation and free functions given here are also copied
// into each listed manager's default parameters by RMAN_autoRegister.
RMAN_Params RMAN_PARAMS = {REGISTRY_SLOTS, _ALG_allocMemory, _ALG_freeMemory, NULL, 0};

// Zero-initialised arrays of REGISTRY_SLOTS entries each, more than the LISTED_MANAGERS that
// RMAN_autoRegister registers.
IRESMAN_Fxns *RMAN_TABLE[REGISTRY_SLOTS];
Int16 RMAN_FREE_ENTRIES[REGISTRY_SLOTS];

// Empty until RMAN_autoRegister runs: count 0 and both pointers null.
Int16 RMAN_numRegistryEntries = 0;
IRESMAN_Fxns **RMAN_registryEntries = NULL;
IRESMAN_Params **RMAN_registryResmanArgs = NULL;

// One resource manager as a pair of getters, so that RMAN_autoRegister handles every manager with
// the same loop.
typedef struct ListedManager {
    IRESMAN_Fxns *(*getIresmanFxns)(void);
    IRESMAN_Params *(*getDefaultParams)(void);
} ListedManager;

// Registration order: a manager's index here is its index in registryEntryTable and in
// registryArgsTable.
static const ListedManager listedManagers[LISTED_MANAGERS] = {
    {HDVICP_getIresmanFxns, HDVICP_getDefaultParams},
    {VICP2_getIresmanFxns, VICP2_getDefaultParams},
    {ADDRSPACE_getIresmanFxns, ADDRSPACE_getDefaultParams},
    {MEMTCM_getIresmanFxns, MEMTCM_getDefaultParams},
    {EDMA3CHAN_getIresmanFxns, EDMA3CHAN_getDefaultParams},
    {GROUPUTILS_getIresmanFxns, GROUPUTILS_getDefaultParams},
};

// Static storage, so the pointers published through RMAN_registryEntries and
// RMAN_registryResmanArgs stay valid after RMAN_autoRegister returns.
static IRESMAN_Fxns *registryEntryTable[LISTED_MANAGERS];
static IRESMAN_Params *registryArgsTable[LISTED_MANAGERS];

// Always returns IRES_OK; calling it again rewrites the same two tables from the getters.
IRES_Status RMAN_autoRegister(void)
{
    RMAN_numRegistryEntries = LISTED_MANAGERS;
    for (int i = 0; i < LISTED_MANAGERS; i++) {
        registryEntryTable[i] = listedManagers[i].getIresmanFxns();
        IRESMAN_Params *args = listedManagers[i].getDefaultParams();
        // The parameters are written through the returned pointer, so each manager's own defaults
        // now carry RMAN_PARAMS' allocation and free functions.
        args->allocFxn = RMAN_PARAMS.allocFxn;
        args->freeFxn = RMAN_PARAMS.freeFxn;
        registryArgsTable[i] = args;
    }
    // The tables are published only after every entry has been set.
    RMAN_registryEntries = registryEntryTable;
    RMAN_registryResmanArgs = registryArgsTable;
    return IRES_OK;
}

/* ---- Platform module values ---- */

Int32 kv_ce_osal_alg_ALG_useHeap = 1;
Int32 kv_ce_osal_alg_ALG_useCache = 0;
UInt32 kv_ce_alg_ipcKey = 0x4F474C41u;
// Only the first two groups are given; any further entries up to ALG_MAXGROUPS start at 0.
Int32 _ALG_groupUsed[ALG_MAXGROUPS] = {0, 1};
UInt32 kv_ce_osal_linux_SemMP_ipcKey = 0x4C41534Fu;
Int32 Memory_maxCbListSize = 100;
// Build value 0; CERuntime_init changes it only when CE_CHECK starts with '1' or '0'.
Bool VISA_checked = 0;

UInt32 _HDVICP_NUMRESOURCES = 1;
UInt32 _HDVICP_REGBASEADDR = 0x01E00000u;
UInt32 _HDVICP_MEMBASEADDR = 0x01F00000u;
UInt32 _HDVICP_ipcKeyBase = 0x49564448u;

UInt32 _VICP2_imcopConfigBase = 0x01CA0000u;
Int32 _VICP2_ipcKeyBase = 0x50434956;
Bool _VICP2_kv3 = 1;
Bool _VICP2_kv2 = 0;
Bool _VICPSYNC_kv3 = 1;

UInt32 MEMTCM_blockId = 1;
UInt32 MEMTCM_size = 0x7000u;
UInt32 MEMTCM_ipcKeyBase = 0x4D43544Du;

Bool ADDRSPACE_noTranslation = 0;

UInt32 _EDMA3_ipcKeyBase = 0x33414D44u;
Int kv_fc_edma3_EDMA3_MAXEDMAREQUESTS = 128;
Uns kv_fc_edma3_EDMA3_physicalId = 0;

UInt32 _GROUPUTILS_ipcKeyBase = 0x534C4954u;
// The group utilities get their semaphores from the Sem functions; the lock and unlock hooks are
// left null.
GROUPUTILS_SemCreateFxn kv_fc_ires_grouputils_GROUPUTILS_semCreateFxn = Sem_create;
GROUPUTILS_SemDeleteFxn kv_fc_ires_grouputils_GROUPUTILS_semDeleteFxn = Sem_delete;
GROUPUTILS_SemPendFxn kv_fc_ires_grouputils_GROUPUTILS_semPendFxn = Sem_pend;
GROUPUTILS_SemPostFxn kv_fc_ires_grouputils_GROUPUTILS_semPostFxn = Sem_post;
GROUPUTILS_GroupLockFxn kv_fc_ires_grouputils_lockGroup = NULL;
GROUPUTILS_GroupLockFxn kv_fc_ires_grouputils_unlockGroup = NULL;

Bool Global_useLinkArbiter = 0;
void *kv_ce_dvtLog = NULL;
Bool Memory_skipVirtualAddressTranslation = 0;

/* ---- Trace ---- */

GT_Config _kv_utils_trace_GT_params = {
    GTConfig_tracePrintf, NULL, GTConfig_threadId, GTConfig_error, GTConfig_libcMalloc,
    GTConfig_libcFree, GTConfig_gettimeofday, GTConfig_pthreadLock, GTConfig_pthreadUnlock,
    GTConfig_posixInit,
};
// Points at the record above from static initialisation, so trace has its functions before GT_init
// runs.
GT_Config *GT = &_kv_utils_trace_GT_params;

/* ---- Build information: the packages and libraries this build is made of ---- */

String Global_buildInfo[] = {
    "    package kv.dmi (platform/include/) [1, 0, 0]",
    "    package kv.dmi.xdm (platform/include/) [1, 0, 0]",
    "    package kv.dmi.video1 (platform/include/) [1, 0, 0]",
    "    package kv.dmi.image1 (platform/include/) [1, 0, 0]",
    "    package kv.dmi.ires (platform/include/) [1, 0, 0]",
    "    package kv.board (platform/board/) [1, 0, 0]",
    "    package kv.board.layout (platform/board/) [1, 0, 0]",
    "    package kv.board.registers (platform/board/) [1, 0, 0]",
    "    package kv.board.copydevice (platform/board/) [1, 0, 0]",
    "    package kv.utils.trace (platform/gt/) [1, 0, 0]",
    "    package kv.utils.trace.masks (platform/gt/) [1, 0, 0]",
    "    package kv.utils.trace.stream (platform/gt/) [1, 0, 0]",
    "    package kv.utils.cmem (platform/cmem/) [1, 0, 0]",
    "    package kv.utils.cmem.heap (platform/cmem/) [1, 0, 0]",
    "    package kv.utils.cmem.pools (platform/cmem/) [1, 0, 0]",
    "    package kv.ce.global (platform/osal/) [1, 0, 0]",
    "    package kv.ce.osal (platform/osal/) [1, 0, 0]",
    "    package kv.ce.osal.linux (platform/osal/) [1, 0, 0]",
    "    package kv.ce.osal.linux.Sem (platform/osal/) [1, 0, 0]",
    "    package kv.ce.osal.linux.SemMP (platform/osal/) [1, 0, 0]",
    "    package kv.ce.osal.linux.SharedState (platform/osal/) [1, 0, 0]",
    "    package kv.ce.osal.linux.Memory (platform/osal/) [1, 0, 0]",
    "    package kv.ce.ipc (platform/osal/) [1, 0, 0]",
    "    package kv.ce.alg (platform/ce/) [1, 0, 0]",
    "    package kv.ce (platform/ce/) [1, 0, 0]",
    "    package kv.ce.visa (platform/ce/) [1, 0, 0]",
    "    package kv.ce.utils.xdm (platform/ce/) [1, 0, 0]",
    "    package kv.ce.video1 (platform/ce/) [1, 0, 0]",
    "    package kv.ce.image1 (platform/ce/) [1, 0, 0]",
    "    package kv.fc.rman (platform/rman/) [1, 0, 0]",
    "    package kv.fc.ires (platform/rman/) [1, 0, 0]",
    "    package kv.fc.ires.nullresource (platform/rman/nullres/) [1, 0, 0]",
    "    package kv.fc.ires.hdvicp (platform/rman/hdvicp/) [1, 0, 0]",
    "    package kv.fc.ires.vicp (platform/rman/vicp2/) [1, 0, 0]",
    "    package kv.fc.ires.addrspace (platform/rman/addrspace/) [1, 0, 0]",
    "    package kv.fc.ires.memtcm (platform/rman/memtcm/) [1, 0, 0]",
    "    package kv.fc.ires.edma3chan (platform/rman/edma3chan/) [1, 0, 0]",
    "    package kv.fc.ires.grouputils (platform/rman/grouputils/) [1, 0, 0]",
    "    package kv.fc.edma3 (platform/rman/edma3chan/) [1, 0, 0]",
    "    package kv.codecs.h264enc (platform/codecs/h264enc/) [1, 0, 0]",
    "    package kv.codecs.h264enc.ce (platform/codecs/h264enc/) [1, 0, 0]",
    "    package kv.codecs.jpegenc (platform/codecs/jpegenc/) [1, 0, 0]",
    "    package kv.codecs.jpegenc.ce (platform/codecs/jpegenc/) [1, 0, 0]",
    "    package kv.codecs.mpeg4enc (platform/codecs/mpeg4enc/) [1, 0, 0]",
    "    package kv.codecs.mpeg4enc.ce (platform/codecs/mpeg4enc/) [1, 0, 0]",
    "    package x264 (" KV_X264_LIBDIR ") [" KV_X264_VERSION "]",
    "    package tarnwick_config (tarnwick/tarnwick_config/) []",
    NULL,
};

/* ---- DMA manager hooks: no DMA manager is configured ---- */

void DMAN3_CE_init(void) {}
void DMAN3_CE_exit(void) {}

// No DMA manager is configured, so no channels are granted: every argument is ignored and 0 is
// returned.
Int32 DMAN3_grantDmaChannels(Int groupId, IALG_Handle algHandles[], void *dmaFxns[], Int numAlgs)
{
    (void)groupId;
    (void)algHandles;
    (void)dmaFxns;
    (void)numAlgs;
    return 0;
}

// Nothing was granted, so nothing is released; 0 for any input.
Int32 DMAN3_releaseDmaChannels(IALG_Handle algHandles[], void *dmaFxns[], Int numAlgs)
{
    (void)algHandles;
    (void)dmaFxns;
    (void)numAlgs;
    return 0;
}

/* ---- Runtime start-up ---- */

typedef struct DebugMasks {
    // The mask that is passed to _GT_set in this process.
    String applied;
    // The mask that is stored in Engine_ceDebugDspTraceMask.
    String server;
} DebugMasks;

// Picks the pair by the first character of CE_DEBUG: '1' and '2' have their own pairs, and any
// other character, such as '3', falls to the default.
static DebugMasks debugMasks(char first)
{
    switch (first) {
    case '1':
        return {"*+67,CE-3,GT_time=0,GT_prefix=1235", "*+67,GT_prefix=1235,GT_time=3"};
    case '2':
        return {"*+01234567,CE-3,kv.ce.osal.SemMP=67,OG=467,OM=4567,OC=67,GT_time=0,GT_prefix=1235",
                "*+01234567,CR=67,kv.fc.dman3-2,kv.fc.dskt2-2,GT_prefix=1235,GT_time=3"};
    default:
        return {"*+01234567,CE-3,GT_time=0,GT_prefix=12345", "*+01234567,GT_prefix=12345,GT_time=3"};
    }
}

// GT_init must come first so that the _GT_set calls below act on an initialised trace; the
// environment is read before any module starts.
void CERuntime_init(void)
{
    GT_init();

    // Any value at all turns on trace collection; only its first character chooses the masks.
    const char *debug = getenv("CE_DEBUG");
    if (debug != NULL) {
        DebugMasks masks = debugMasks(debug[0]);
        Engine_alwaysCollectDspTrace = 1;
        _GT_set(masks.applied);
        Engine_ceDebugDspTraceMask = masks.server;
    }

    const char *check = getenv("CE_CHECK");
    if (check != NULL) {
        // Any other first character leaves VISA_checked at its build value, 0.
        if (check[0] == '1') {
            VISA_checked = 1;
        } else if (check[0] == '0') {
            VISA_checked = 0;
        }
    }

    // Applied after the CE_DEBUG mask, so with both variables set, CE_TRACE is the last mask given
    // to _GT_set.
    const char *trace = getenv("CE_TRACE");
    if (trace != NULL) {
        _GT_set(trace);
    }

    // Modules start in this fixed order, from Global_init to Server_init.
    Global_init();
    Sem_init();
    SemMP_init();
    Memory_init();
    Comm_init();
    Thread_init();
    Processor_init();
    LockMP_init();
    Algorithm_init();
    XdmUtils_init();
    Lock_init();
    Engine_init();
    Server_init();
}

// Only Global_exit is called here; the other modules started by CERuntime_init have no exit call
// in this function.
void CERuntime_exit(void)
{
    Global_exit();
}
