/* Trace: per-module masks of eight levels and the trace stream they write to. */
#ifndef KV_GT_H
#define KV_GT_H

#include <stddef.h>
#include "kv_std.h"

KV_EXTERN_C_BEGIN

/* Levels: 0 enter and exit of functions, 1 to 5 detail classes, 6 warnings, 7 errors. */
enum { GT_ENTER = 0, GT_1CLASS = 1, GT_2CLASS = 2, GT_3CLASS = 3, GT_4CLASS = 4, GT_5CLASS = 5, GT_6CLASS = 6,
       GT_7CLASS = 7 };

typedef Int (*GT_PrintFxn)(const char *format, ...);
typedef Int (*GT_PidFxn)(void);
typedef UInt32 (*GT_TidFxn)(void);
typedef void (*GT_ErrorFxn)(const char *format, ...);
typedef void *(*GT_MallocFxn)(size_t size);
typedef void (*GT_FreeFxn)(void *ptr);
typedef UInt32 (*GT_TimeFxn)(void);
typedef void (*GT_LockFxn)(void);
typedef void (*GT_InitFxn)(void);

typedef struct GT_Config {
    GT_PrintFxn PRINTFXN;
    GT_PidFxn PIDFXN;
    GT_TidFxn TIDFXN;
    GT_ErrorFxn ERRORFXN;
    GT_MallocFxn MALLOCFXN;
    GT_FreeFxn FREEFXN;
    GT_TimeFxn TIMEFXN;
    GT_LockFxn LOCKFXN;
    GT_LockFxn UNLOCKFXN;
    GT_InitFxn INITFXN;
} GT_Config;

/* The functions the configuration's trace record names. The trace stream is standard output until
   GTConfig_posixInit opens the file CE_TRACEFILE names, with the fopen mode CE_TRACEFILEFLAGS ("a"
   when unset or empty); it stays standard output when that file does not open, and standard output
   is then made line-buffered. GTConfig_posixExit closes the trace file (the runtime's exit handling
   calls it after its last handler); trace written after that is dropped. The trace mutex is recursive.
   GTConfig_gettimeofday: microseconds since the start of the second in which it was first called
   (wraps after 71 minutes). */
Int GTConfig_tracePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
UInt32 GTConfig_threadId(void);
void GTConfig_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void *GTConfig_libcMalloc(size_t size);
void GTConfig_libcFree(void *ptr);
UInt32 GTConfig_gettimeofday(void);
void GTConfig_pthreadLock(void);
void GTConfig_pthreadUnlock(void);
void GTConfig_posixInit(void);
void GTConfig_posixExit(void);

/* A module's handle on its levels. */
typedef struct GT_Mask {
    const char *modName;
    UInt16 *flags;
} GT_Mask;

/* Starts the trace module once (thread-safe): calls the configuration's INITFXN. The other functions
   work before it too, writing to standard output. */
void GT_init(void);

/* Applies a mask: comma-separated items, blanks around an item ignored, malformed items skipped.
     MOD+LEVELS  turns the levels on      LEVELS: digits 0 to 7, possibly none ("CE=" clears CE)
     MOD-LEVELS  turns them off
     MOD=LEVELS  sets exactly these
   MOD is "*" (every module), or a name that selects the module of that name and every module whose
   name continues it after a "." ("CE" selects "CE" and "CE.x", not "CEX"). Items are kept: a module
   created later gets every item applied so far, in order.
     GT_prefix=DIGITS  what each trace line begins with, in this order whatever the digit order:
                       1 "@" and the time stamp (TIMEFXN, unit by GT_time) and a blank,
                       3, 4, 5 in one pair of brackets: 3 "+" and the level, 4 "P:0x" and the process
                       id (PIDFXN; omitted while it is null), 5 "T:0x" and the thread id (TIDFXN),
                       2 the module name and " - ".
                       0 adds nothing; "GT_prefix=0" gives bare lines.  Default: 1235.
     GT_time=DIGIT     unit of the time stamp: 0 microseconds ("@1234567us"), 1 milliseconds
                       ("@1234ms"), 2 seconds ("@1s"), 3 seconds with six decimals ("@1.234567s").
                       Default: 0.
   Example with 1235: "@1234567us [+4 T:0x1f2e] OG - Global_init> enter". */
void _GT_set(const char *mask);

/* Registers the module modName (thread-safe) and points mask at its levels; masks of one name share
   them. A mask never created has every level off. */
void GT_create(GT_Mask *mask, const char *modName);
Bool GT_query(const GT_Mask *mask, Int level);
/* Writes the prefix and the formatted message, serialised with LOCKFXN and UNLOCKFXN, when the
   module has the level on; a line feed is added unless the message ends in one. */
void GT_trace(GT_Mask *mask, Int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
/* Reports a broken invariant through ERRORFXN as "assertion violation: FILE, line N". */
void GT_assertFailed(const char *file, Int line);
#define GT_assert(mask, expr) ((expr) ? (void)0 : GT_assertFailed(__FILE__, __LINE__))

/* Supplied by the configuration. */
extern GT_Config *GT;
extern GT_Config _kv_utils_trace_GT_params;

KV_EXTERN_C_END

#endif
