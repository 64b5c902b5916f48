/* Base types shared by every platform interface. */
#ifndef KV_STD_H
#define KV_STD_H

#include <stdint.h>

typedef uint16_t Bool;     /* 16-bit boolean of the platform records */
typedef int Int;
typedef unsigned int Uns;
typedef int16_t Int16;
typedef uint16_t UInt16;
typedef int32_t Int32;
typedef uint32_t UInt32;
typedef void *Ptr;
typedef const char *String; /* text owned by its provider, never written through */

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#ifdef __cplusplus
#define KV_EXTERN_C_BEGIN extern "C" {
#define KV_EXTERN_C_END }
#else
#define KV_EXTERN_C_BEGIN
#define KV_EXTERN_C_END
#endif

/* Checks a record size on the 32-bit target, where the records have their board layout. */
#if defined(__cplusplus)
#define KV_TARGET_SIZE(type, bytes) static_assert(sizeof(void *) != 4 || sizeof(type) == (bytes), #type " has its board size")
#else
#define KV_TARGET_SIZE(type, bytes) _Static_assert(sizeof(void *) != 4 || sizeof(type) == (bytes), #type " has its board size")
#endif

#endif
