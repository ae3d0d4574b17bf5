/*
 * TEMPORARY stand-in for the shared-structure store, only so that the event manager's block can
 * be created, written and removed before the store module lands; it is removed when that module
 * is merged. Same calls and results as the store: attach, take the semaphore, copy, give it back.
 */
#include "kyru/shstruct.h"
#include "platform/io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

int semStep(int semId, int index, int delta)
{
    sembuf op{static_cast<unsigned short>(index), static_cast<short>(delta), SEM_UNDO};
    return kyru_semop(semId, &op, 1);
}

int copyValue(int key, int size, int semKey, int semCount, int semIndex, int kind, int offset, void *to,
              const void *from, bool toBlock)
{
    int shmId = shmget(key, size_t(size), 0600);
    if (shmId < 0)
        return -1;
    void *base = shmat(shmId, nullptr, 0);
    if (base == reinterpret_cast<void *>(-1))
        return -1;
    int semId = semget(semKey, semCount, 0666);
    if (semId < 0 || semStep(semId, semIndex, -1) < 0) {
        shmdt(base);
        return -1;
    }
    char *field = static_cast<char *>(base) + offset;
    char *dst = toBlock ? field : static_cast<char *>(to);
    const char *src = toBlock ? static_cast<const char *>(from) : field;
    size_t n = kind == 1 ? 1 : kind == 2 ? 2 : kind == 3 ? 4 : strlen(src) + 1;
    memcpy(dst, src, n);
    int rc = semStep(semId, semIndex, 1) < 0 ? -1 : 0;
    if (shmdt(base) < 0) {
        printf("failed to detach shm %d: %d err %x\n", key, shmId, errno);
        rc = -1;
    }
    return rc;
}

} // namespace

int init_shstruct(int key, int size, int semKey, int semCount, int semIndex)
{
    int shmId = shmget(key, size_t(size), IPC_CREAT | IPC_EXCL | 0666);
    if (shmId < 0) {
        printf("failed to create shm %d: %d err %x\n", key, -1, errno);
        return 0;
    }
    void *base = shmat(shmId, nullptr, 0);
    if (base == reinterpret_cast<void *>(-1))
        return 0;
    int semId = semget(semKey, semCount, IPC_CREAT | 0666);
    if (semId < 0) {
        printf("failed to create sem %d: %d err %x\n", semKey, -1, errno);
        shmdt(base);
        return 0;
    }
    if (semctl(semId, semIndex, SETVAL, 1) < 0) {
        printf("failed to init sem %d: %d err %x\n", semKey, semId, errno);
        shmdt(base);
        return 0;
    }
    memset(base, 0, size_t(size));
    shmdt(base);
    return 1;
}

int rm_shstruct(int key, int size, int semKey, int semCount, int semIndex)
{
    int shmId = shmget(key, size_t(size), 0600);
    void *base = shmId >= 0 ? shmat(shmId, nullptr, 0) : reinterpret_cast<void *>(-1);
    int semId = semget(semKey, semCount, 0666);
    if (semId >= 0 && semStep(semId, semIndex, -1) == 0)
        semStep(semId, semIndex, 1);
    if (semctl(semId, 0, IPC_RMID) < 0)
        printf("failed to remove sem %d: %d err %x\n", semKey, semId, errno);
    if (shmdt(base) < 0)
        printf("failed to detach shm %d: %d err %x\n", key, shmId, errno);
    if (shmctl(shmId, IPC_RMID, nullptr) < 0)
        printf("failed to delete shm %d: %d err %x\n", key, shmId, errno);
    return 1;
}

int getStructVal(int key, int size, int semKey, int semCount, int semIndex, int kind, int offset, void *dest)
{
    return copyValue(key, size, semKey, semCount, semIndex, kind, offset, dest, nullptr, false);
}

int setStructVal(int key, int size, int semKey, int semCount, int semIndex, int kind, int offset, const void *src)
{
    return copyValue(key, size, semKey, semCount, semIndex, kind, offset, nullptr, src, true);
}
