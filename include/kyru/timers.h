/*
 * Timers for the handset's processes: application timers (caller-owned blocks on one delta list
 * per process, sharing one interval timer) and kernel timers kept by the DSP timer driver.
 * Times of application timers are in milliseconds.
 */
#ifndef KYRU_TIMERS_H
#define KYRU_TIMERS_H

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* ---- Application timers. */

/* Results besides 0. */
#define TM_NOT_A_TIMER (-26)
#define TM_NO_ROUTINE (-7)
#define TM_BAD_ENABLE (-5)
#define TM_ZERO_TIME (-52)
#define TM_STILL_ENABLED (-35)

/* A created block carries this marker. */
#define TM_TIMER_MARKER 0xDEADBEEFu

typedef void (*TmExpirationRoutine)(unsigned int id);

/* Links of a circular doubly linked list (the created list). */
typedef struct TmListLinks {
    struct TmListLinks *next;
    struct TmListLinks *previous;
} TmListLinks;

struct AppTimer;

/* A node of the delta list: the delta counts from the node before it (the head's from the arming
 * of the interval timer). */
typedef struct TimerNode {
    unsigned int delta;
    struct AppTimer *owner;
    struct TimerNode *next;
    struct TimerNode *previous;
} TimerNode;

/* A timer control block, owned by the caller and kept alive while the timer is created. */
typedef struct AppTimer {
    TmListLinks links; /* first, so the block is its own created-list element */
    unsigned int marker;
    char name[8]; /* up to 6 characters, NUL-padded */
    TmExpirationRoutine routine;
    unsigned int id;
    int enabled;
    unsigned int count;          /* expirations since created or reset */
    unsigned int initialTime;    /* ms, not 0 */
    unsigned int rescheduleTime; /* ms; 0 = one-shot */
    TimerNode node;
} AppTimer;

KYRU_API long TM_Initialize(void);
KYRU_API int TM_Create_Timer(AppTimer *timer, const char *name, TmExpirationRoutine routine, unsigned int id,
                             unsigned int initialTime, unsigned int rescheduleTime, int enable);
KYRU_API int TM_Control_Timer(AppTimer *timer, int enable);
KYRU_API int TM_Reset_Timer(AppTimer *timer, TmExpirationRoutine routine, unsigned int initialTime,
                            unsigned int rescheduleTime, int enable);
KYRU_API int TM_Delete_Timer(AppTimer *timer);
/* The delta-list operations; callers hold TM_System_Protect. */
KYRU_API void TM_Start_Timer(TimerNode *node, unsigned int time);
KYRU_API void TM_Stop_Timer(TimerNode *node);
KYRU_API unsigned int TM_Read_Timer(void);
KYRU_API unsigned int getRemainingTime(void);
KYRU_API void TM_Enable_Timer(unsigned int time);
KYRU_API void TM_Adjust_Timer(unsigned int time);
KYRU_API void setGSetITimer(void);
KYRU_API void *TM_MSQ_Read(void *unused);
KYRU_API void TM_Timer_Expiration(int signal);
KYRU_API void TM_Remove(void);
KYRU_API void TM_System_Protect(void);
KYRU_API void TM_System_Unprotect(void);
KYRU_API void CSC_Place_On_List(TmListLinks **list, TmListLinks *element);
KYRU_API void CSC_Remove_From_List(TmListLinks **list, TmListLinks *element);

/* ---- Kernel timers. */

typedef int (*KtmCallback)(unsigned int argument);

/* A kernel timer, owned by the caller and kept alive while the timer exists. */
typedef struct KtmTimer {
    int timerId;   /* from the driver's answer to the add request */
    char name[80]; /* NUL-terminated, up to 79 characters */
    unsigned char verbose;
} KtmTimer;

KYRU_API int KTM_Init(void);
KYRU_API int KTM_exit(void);
KYRU_API int KTM_AddTimer(KtmTimer *timer, const char *name, int value1, int value2, KtmCallback callback,
                          int value3, int verbose);
KYRU_API int KTM_SetTimer(KtmTimer *timer, int oneShotTime, int secondTime, int flags);
KYRU_API int KTM_DelTimer(KtmTimer *timer);
KYRU_API int KTM_WaitTimer(void *ignored);
KYRU_API int KTM_AddTimerQue(void);
KYRU_API int KTM_DelTimerQue(void);
KYRU_API void *KTMTimerThread(void *unused);

KYRU_END_DECLS

#endif
