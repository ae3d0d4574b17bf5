/*
 * Shared-structure store: System V shared-memory blocks guarded by one System V semaphore each,
 * and the accessors of every block of the handset.
 */
#ifndef KYRU_SHSTRUCT_H
#define KYRU_SHSTRUCT_H

#include "kyru/export.h"

/* Gives processes shared access to fixed memory blocks through two layers. The general calls name
   a block by its key, size and semaphore numbers; the per-block accessors below need only a kind
   and offset, or an address and semaphore id. A single value is copied in or out, while work on
   several fields goes through a get and release pair. */
KYRU_BEGIN_DECLS

/* StructValKind: how a value is copied in or out of a block. */
enum { KYRU_VAL_BYTE = 1, KYRU_VAL_HALF = 2, KYRU_VAL_WORD = 3, KYRU_VAL_STRING = 4 };

/* System V refuses an existing segment when asked for more bytes than it was created with, so
   processes must agree on size. semIndex counts from 0: with semCount 1, only 0 is valid. */
KYRU_API int init_shstruct(int key, int size, int semKey, int semCount, int semIndex);
KYRU_API int rm_shstruct(int key, int size, int semKey, int semCount, int semIndex);
/* kind is a code, not a byte width: KYRU_VAL_WORD is 3. dest must have room for the kind asked
   for. */
KYRU_API int getStructVal(int key, int size, int semKey, int semCount, int semIndex, int kind, int offset,
                          void *dest);
KYRU_API int setStructVal(int key, int size, int semKey, int semCount, int semIndex, int kind, int offset,
                          const void *src);
KYRU_API int getStructPointer(int key, int size, int semKey, int semCount, int semIndex, void **address,
                              int *semId);
/* Takes no key, so keep the address and semId that getStructPointer filled in, and pass the same
   semIndex. */
KYRU_API int releaseStructPointer(int semIndex, void *address, int *semId);
/* Pair with sem_v on the same semId and index, on error paths too, or later takers stay blocked. */
KYRU_API int sem_p(int semId, int index);
KYRU_API int sem_v(int semId, int index);
KYRU_API void feRead(void);
KYRU_API void feWrite(void);

/* Block accessors. Pointer pairs: the caller holds the block's lock until it releases. */
KYRU_API int getGGuiVarPoint(void **address, int *semId);
KYRU_API int releaseGGuiVarPoint(void *address, int *semId);
KYRU_API int getGGuiVarVal(int kind, int offset, void *dest);
KYRU_API int setGGuiVarVal(int kind, int offset, const void *src);

/* This block has no value accessors, so even one field needs the pair. */
KYRU_API int getGSCCPVarPointer(void **address, int *semId);
KYRU_API int releaseGSCCPVarPointer(void *address, int *semId);

KYRU_API int getGAudioVarPoint(void **address, int *semId);
KYRU_API int releaseGAudioVarPoint(void *address, int *semId);
KYRU_API int getGAudioVarVal(int kind, int offset, void *dest);
KYRU_API int setGAudioVarVal(int kind, int offset, const void *src);
/* Takes the value itself, so a constant needs no variable to point at. */
KYRU_API int setGAudioVarIntVal(int kind, int offset, int value);

KYRU_API int getGUtilVarPoint(void **address, int *semId);
KYRU_API int releaseGUtilVarPoint(void *address, int *semId);
KYRU_API int getGUtilVarVal(int kind, int offset, void *dest);
KYRU_API int setGUtilVarVal(int kind, int offset, const void *src);
KYRU_API int setGUtilVarIntVal(int kind, int offset, int value);

KYRU_API int getGNetutilVarPoint(void **address, int *semId);
KYRU_API int releaseGNetutilVarPoint(void *address, int *semId);
KYRU_API int getGNetutilVarVal(int kind, int offset, void *dest);
KYRU_API int setGNetutilVarVal(int kind, int offset, const void *src);
KYRU_API int setGNetutilVarIntVal(int kind, int offset, int value);

KYRU_END_DECLS

/* The fixed addresses of the blocks (ShStruct). */
#define KYRU_GGUIVAR_KEY 1
#define KYRU_GGUIVAR_SIZE 271292
#define KYRU_GSCCPVAR_KEY 2
#define KYRU_GSCCPVAR_SIZE 167132
#define KYRU_GAUDIOVAR_KEY 3
#define KYRU_GAUDIOVAR_SIZE 2112
#define KYRU_GUTILVAR_KEY 4
#define KYRU_GUTILVAR_SIZE 84
#define KYRU_GNETUTILVAR_KEY 5
#define KYRU_GNETUTILVAR_SIZE 28
#define KYRU_PERDIR_KEY 6
#define KYRU_PERDIR_SIZE 212472
#define KYRU_GEVMGRVAR_SIZE 20

#endif
