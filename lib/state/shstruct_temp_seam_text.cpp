/*
 * TEMPORARY stand-in for the shared-structure store, so that the text modules and their tests link
 * before the store lands on main. Only the calls the text modules and their tests make. Delete this
 * file when the real store is merged.
 */
#include "kyru/shstruct.h"
#include "platform/io.h"

#include <cstring>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

// Makes and removes shared blocks, and moves single values in and out of the GUI block under its
// semaphore. A value call goes through valueAccess, which opens the block with getGGuiVarPoint,
// copies at a byte offset and closes it with releaseGGuiVarPoint. The block must have been created
// first, because opening it does not create it.
union SemArg {
    int val;
};

int semStep(int semId, int index, int delta)
{
    sembuf op{static_cast<unsigned short>(index), static_cast<short>(delta), SEM_UNDO};
    return kyru_semop(semId, &op, 1);
}

// Finds and maps the block but leaves the semaphore alone; the caller takes it. The outputs are
// written only on success.
int attach(int key, int size, int semKey, int semCount, void **address, int *semId)
{
    int shmId = shmget(key, size, 0600);
    if (shmId < 0)
        return -1;
    int sid = semget(semKey, semCount, 0666);
    if (sid < 0)
        return -1;
    void *p = shmat(shmId, nullptr, 0);
    if (p == reinterpret_cast<void *>(-1))
        return -1;
    *address = p;
    *semId = sid;
    return 0;
}

int copyValue(int kind, void *dst, const void *src)
{
    switch (kind) {
    case KYRU_VAL_BYTE: memcpy(dst, src, 1); break;
    case KYRU_VAL_HALF: memcpy(dst, src, 2); break;
    case KYRU_VAL_WORD: memcpy(dst, src, 4); break;
    // Other kinds are text, copied up to and including the terminator, so the destination needs
    // room for both.
    default: strcpy(static_cast<char *>(dst), static_cast<const char *>(src)); break;
    }
    return 0;
}

int valueAccess(int kind, int offset, void *value, bool write)
{
    void *p;
    int semId;
    if (getGGuiVarPoint(&p, &semId) != 0)
        return -1;
    char *field = static_cast<char *>(p) + offset;
    if (write)
        copyValue(kind, field, value);
    else
        copyValue(kind, value, field);
    // The result is that of the release, so -1 can also follow a copy that was made.
    return releaseGGuiVarPoint(p, &semId);
}

} // namespace

extern "C" {

KYRU_API int init_shstruct(int key, int size, int semKey, int semCount, int semIndex)
{
    int shmId = shmget(key, size, IPC_CREAT | IPC_EXCL | 0666);
    if (shmId < 0)
        return 0;
    void *p = shmat(shmId, nullptr, 0);
    if (p == reinterpret_cast<void *>(-1))
        return 0;
    int semId = semget(semKey, semCount, IPC_CREAT | 0666);
    // The semaphore starts at 1, meaning free. At 0 the first getGGuiVarPoint would wait for a
    // release that nobody owes.
    SemArg arg{1};
    if (semId < 0 || semctl(semId, semIndex, SETVAL, arg) < 0) {
        shmdt(p);
        return 0;
    }
    memset(p, 0, size_t(size));
    shmdt(p);
    return 1;
}

KYRU_API int rm_shstruct(int key, int size, int semKey, int semCount, int)
{
    int semId = semget(semKey, semCount, 0666);
    if (semId >= 0)
        semctl(semId, 0, IPC_RMID);
    // Removal only marks the memory; processes still attached keep it until they detach.
    int shmId = shmget(key, size, 0600);
    if (shmId >= 0)
        shmctl(shmId, IPC_RMID, nullptr);
    return 1;
}

KYRU_API int getGGuiVarPoint(void **address, int *semId)
{
    void *p;
    int sid;
    if (attach(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, &p, &sid) != 0)
        return -1;
    // The semaphore is taken last, so a failed attach has nothing to give back.
    if (semStep(sid, 0, -1) != 0) {
        shmdt(p);
        return -1;
    }
    *address = p;
    *semId = sid;
    return 0;
}

KYRU_API int releaseGGuiVarPoint(void *address, int *semId)
{
    if (semStep(*semId, 0, 1) != 0)
        return -1;
    return shmdt(address) == 0 ? 0 : -1;
}

KYRU_API int getGGuiVarVal(int kind, int offset, void *dest) { return valueAccess(kind, offset, dest, false); }
KYRU_API int setGGuiVarVal(int kind, int offset, const void *src)
{
    // The cast is harmless because valueAccess only reads from value when write is true.
    return valueAccess(kind, offset, const_cast<void *>(src), true);
}

} // extern "C"
