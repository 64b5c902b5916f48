/* Operating-system layer: semaphores of one process (Sem) and of every process of the board (SemMP). */
#ifndef KV_OSAL_SEM_H
#define KV_OSAL_SEM_H

#include "kv_std.h"

KV_EXTERN_C_BEGIN

enum { Sem_EOK = 0, Sem_EFAIL = 1, Sem_ETIMEOUT = 2 };
#define Sem_FOREVER ((UInt32)-1)

typedef struct Sem_Obj *Sem_Handle;

/* key is not used: the semaphore belongs to the calling process. Null for a negative count.
   Timeouts are in microseconds: Sem_pend gives Sem_EOK once it took one count, Sem_ETIMEOUT when
   the time passed first (0: at once), and waits without limit for Sem_FOREVER. */
Sem_Handle Sem_create(Int key, Int count);
void Sem_delete(Sem_Handle sem);
Int Sem_pend(Sem_Handle sem, UInt32 timeout);
void Sem_post(Sem_Handle sem);
void Sem_init(void);
void Sem_exit(void);

/* A System V semaphore under the given key, created owner-only with the count (0 to 32767) when no
   process has it yet; a count of 1 makes it a lock, never above 1. Creation and deletion run inside
   the critical section under kv_ce_osal_linux_SemMP_ipcKey; the last handle deleted, of any process,
   removes it, and handles still open when a process ends are deleted then. Another user's semaphore
   is never used: when no process uses it and the caller may remove it, it is made anew; otherwise the
   result is null, after an error line naming the refused key (the semaphore's or the critical
   section's). */
typedef struct SemMP_Obj *SemMP_Handle;
SemMP_Handle SemMP_create(Int key, Int count);
void SemMP_delete(SemMP_Handle sem);
/* Taken with SEM_UNDO, so a process that dies holding it gives it back. A wait is never held up by a
   process that is gone: a count left at 0 by a process that no longer exists, or a lock above 1, is
   set back to 1 (a warning in the trace) and the wait goes on; a live holder, even a stopped one, is
   waited for. */
Int SemMP_pend(SemMP_Handle sem, UInt32 timeout);
void SemMP_post(SemMP_Handle sem);
void SemMP_init(void);
void SemMP_exit(void);

/* Supplied by the configuration. */
extern UInt32 kv_ce_osal_linux_SemMP_ipcKey;

KV_EXTERN_C_END

#endif
