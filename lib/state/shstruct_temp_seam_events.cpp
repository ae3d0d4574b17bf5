/*
 * TEMPORARY stand-in for the shared-structure store's value copies, only so that the event
 * manager's block can be written and read before the store module lands (creation and removal come
 * from the other temporary store file); it is removed when that module is merged. Same calls and
 * results as the store: attach, take the semaphore, copy, give it back.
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

int getStructVal(int key, int size, int semKey, int semCount, int semIndex, int kind, int offset, void *dest)
{
    return copyValue(key, size, semKey, semCount, semIndex, kind, offset, dest, nullptr, false);
}

int setStructVal(int key, int size, int semKey, int semCount, int semIndex, int kind, int offset, const void *src)
{
    return copyValue(key, size, semKey, semCount, semIndex, kind, offset, nullptr, src, true);
}
