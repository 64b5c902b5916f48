/* State that every process of the board shares: a System V shared-memory segment holding one
   fixed-width record, guarded by a System V semaphore, both under one key and owner-only. */
#ifndef KV_OSAL_SHARED_H
#define KV_OSAL_SHARED_H

#include <sys/types.h>
#include "kv_std.h"

KV_EXTERN_C_BEGIN

typedef struct SharedState_Obj *SharedState_Handle;

/* Attaches to the record under key, creating it with initFxn when no process has it. tag names the
   record's layout and version; a segment of another size, or whose header names another tag or size,
   is replaced when no process is attached and refused otherwise. Another user's record is never used:
   replaced when no process is attached and the caller may remove it, refused otherwise. Null on
   refusal (another user's object, a foreign layout in use), after a trace error line naming the
   refused key. */
SharedState_Handle SharedState_attach(UInt32 key, UInt32 tag, UInt32 size, void (*initFxn)(void *state));

/* A record's layout with the functions that make and check its content; both get arg. */
typedef struct SharedState_Layout {
    UInt32 tag;
    UInt32 size;
    /* Makes a new record, under the record's lock. */
    void (*initFxn)(void *state, void *arg);
    /* Sees a record found under the key, whose header and size match, when no other process is
       attached to it, before this process uses it; it may drop what only attached processes can hold.
       FALSE, having changed nothing, for content this process cannot use: the record is then replaced.
       A record that other processes use is not seen here; its users check it on every use. Null: the
       content of a matching record is not checked. */
    Bool (*adoptFxn)(void *state, void *arg);
    void *arg;
} SharedState_Layout;

/* SharedState_attach with the record's content checked as adoptFxn says. */
SharedState_Handle SharedState_attachLayout(UInt32 key, const SharedState_Layout *layout);

/* Detaches; the last process attached removes the segment and its semaphore. Records still attached
   when a process ends are detached then. A child forked while its parent is attached counts as
   attached until it ends; a record left behind that way is used again by the next attach of the same
   layout. */
void SharedState_detach(SharedState_Handle state);
void *SharedState_data(SharedState_Handle state);
/* The lock is taken with SEM_UNDO: a process that dies holding it releases it. A lock left taken by
   a process that is gone, or above 1, is set back to 1 by the next waiter, as SemMP_pend does. */
void SharedState_lock(SharedState_Handle state);
void SharedState_unlock(SharedState_Handle state);

/* Holders are recorded by process id; a holder whose process is gone can be reclaimed. */
Int32 SharedState_selfPid(void);
Bool SharedState_pidAlive(Int32 pid);

KV_EXTERN_C_END

#endif
