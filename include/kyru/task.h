/*
 * Process utilities: tasks over POSIX threads, sleeping in 10-ms ticks, memory and logging shims,
 * the utility block, the clocks, the time snapshot, boot-loader cookies and the OS mode.
 */
#ifndef KYRU_TASK_H
#define KYRU_TASK_H

#include <stddef.h>
#include <sys/time.h>
#include <time.h>

#include "kyru/build_config.h"
#include "kyru/export.h"

KYRU_BEGIN_DECLS

typedef void *(*KyruTaskEntry)(void *);

/* Returns the native thread id (pthread_t), 0 when the thread could not be started. */
KYRU_API unsigned long SpawnTask(const char *name, KyruTaskEntry entry, int stackSize, int priority, int options);
KYRU_API unsigned long SpawnTaskEx(const char *name, KyruTaskEntry entry, int stackSize, int priority, int options,
                                   int extra, void *argument);
KYRU_API int NU_Sleep(int ticks);
KYRU_API int NU_Sleep_Usec(long long microseconds);
KYRU_API void NU_Relinquish(void);
KYRU_API void WatchdogStop(void);

KYRU_API void *NuMalloc(size_t size);
KYRU_API void *NuCalloc(size_t size);
KYRU_API void NuFree(void *p);
KYRU_API void DMC_Deallocate_Memory(void *p);
KYRU_API void nprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
KYRU_API unsigned int cksum_n(const void *data, int length);
KYRU_API const int *userValueGetPtr(void);

KYRU_API int initGUtilVarStruct(void);
KYRU_API int rmGUtilVarStruct(void);

KYRU_API long lib_getSystemClock(struct timeval *time);
KYRU_API long lib_getCurrTimeAndDate(struct timeval *time);
KYRU_API int lib_setCurrentTime(const time_t *seconds);
KYRU_API int save_RTC_snapshot(void);
KYRU_API int lib_userSetTimeAndDate(const time_t *seconds);
KYRU_API int write_time_file(const char *path, const char *data, int length);

KYRU_API int SetCookie(const char *name, int value);
KYRU_API int GetCurrentOsMode(void);
KYRU_API int ProtectMtd(unsigned long argument, int protect);

KYRU_API void LD_reInit(void);
KYRU_API void LD_ringSplash(void);
KYRU_API void LD_logStatusMsg(void);
KYRU_API void dcNeedColdStart(void);
KYRU_API void LED_on(void);
KYRU_API void LED_off(void);

KYRU_END_DECLS

#endif
