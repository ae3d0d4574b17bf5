/*
 * Shared-structure store: creates, removes, locks and copies the System V shared-memory blocks that
 * the handset's processes share, each guarded by one System V semaphore. The store knows nothing of
 * the blocks' contents; every block's owner gives the layout and its accessors pass the block's
 * fixed address (key, size, semaphore key, count, index).
 *
 * Every access is: look up, attach, take the semaphore, copy, give it back, detach. The store reports
 * failures on standard output (peers read these lines there), not through syslog.
 *
 * Blocks are written by other processes, so nothing read from a block is trusted to be terminated:
 * every copy is bounded by the block's size, and a copy that cannot be placed inside the block is
 * refused rather than allowed to run into a neighbouring mapping.
 */
#include "kyru/shstruct.h"
#include "lib/state/shstruct_internal.h"
#include "platform/field.h"
#include "platform/io.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

/* semctl's fourth argument; glibc leaves the definition to the caller. */
union SemArg {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

/* A block attached and locked by this call. */
struct HeldBlock {
    void *base = nullptr;
    int semId = -1;
};

void *const kNotAttached = reinterpret_cast<void *>(-1);

__attribute__((format(printf, 1, 2))) void storeMessage(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    // Peers and log collectors read these lines as they happen; a process that dies right after
    // must not take them with it.
    fflush(stdout);
}

/* Bytes a value of `kind` takes in the block; 0 for the string kinds, whose length varies. */
size_t fixedLength(int kind)
{
    switch (kind) {
    case KYRU_VAL_BYTE:
        return 1;
    case KYRU_VAL_HALF:
        return 2;
    case KYRU_VAL_WORD:
        return 4;
    default:
        return 0;
    }
}

/* True when `length` bytes from `offset` lie inside a block of `size` bytes. */
bool insideBlock(int size, int offset, size_t length)
{
    if (size <= 0 || offset < 0 || offset >= size)
        return false;
    return length <= size_t(size - offset);
}

/* Detaches what an earlier step attached; detaching is never skipped on a failure path. */
int detachBlock(int key, int shmId, void *base)
{
    if (shmdt(base) < 0) {
        int err = errno;
        storeMessage("failed to detach shm %d: %d err %x\n", key, shmId, err);
        return -1;
    }
    return 0;
}

/*
 * Looks the block up, attaches it and takes its semaphore. On any failure nothing stays attached
 * and the result is -1; an absent block prints nothing.
 */
int attachLocked(int key, int size, int semKey, int semCount, int semIndex, HeldBlock *held, int *shmIdOut)
{
    int shmId = shmget(key, size, 0600);
    *shmIdOut = shmId;
    if (shmId < 0)
        return -1;
    void *base = shmat(shmId, nullptr, 0);
    if (base == kNotAttached)
        return -1;
    int semId = semget(semKey, semCount, 0666);
    if (semId < 0 || sem_p(semId, semIndex) < 0) {
        detachBlock(key, shmId, base);
        return -1;
    }
    held->base = base;
    held->semId = semId;
    return 0;
}

/* Gives the semaphore back and detaches; both are always attempted. */
int releaseLocked(int key, int shmId, int semIndex, HeldBlock *held)
{
    int rc = sem_v(held->semId, semIndex);
    if (detachBlock(key, shmId, held->base) < 0)
        rc = -1;
    return rc;
}

/* A kind-4 read: up to the terminator or the block's end, always terminated within that bound. */
void copyStringOut(char *dest, const char *from, size_t available)
{
    size_t n = strnlen(from, available);
    if (n == available)
        n = available - 1; // unterminated up to the block's end: the last byte becomes the terminator
    memcpy(dest, from, n);
    dest[n] = '\0';
}

} // namespace

int init_shstruct(int key, int size, int semKey, int semCount, int semIndex)
{
    int shmId = shmget(key, size, IPC_CREAT | IPC_EXCL | 0666);
    if (shmId < 0) {
        int err = errno;
        storeMessage("failed to create shm %d: %d err %x\n", key, -1, err);
        return 0;
    }
    void *base = shmat(shmId, nullptr, 0);
    if (base == kNotAttached) {
        int err = errno;
        storeMessage("failed to attach shm %d: %d err %x\n", key, shmId, err);
        return 0;
    }
    // Zero the block before its semaphore is set free, so that nobody who gets in first has his
    // writes wiped.
    memset(base, 0, size_t(size));
    int semId = semget(semKey, semCount, IPC_CREAT | 0666);
    if (semId < 0) {
        int err = errno;
        storeMessage("failed to create sem %d: %d err %x\n", semKey, -1, err);
        detachBlock(key, shmId, base);
        return 0;
    }
    SemArg arg;
    arg.val = 1;
    if (semctl(semId, semIndex, SETVAL, arg) < 0) {
        int err = errno;
        storeMessage("failed to init sem %d: %d err %x\n", semKey, semId, err);
        detachBlock(key, shmId, base);
        return 0;
    }
    detachBlock(key, shmId, base);
    return 1;
}

int rm_shstruct(int key, int size, int semKey, int semCount, int semIndex)
{
    (void)size;
    (void)semCount;
    // Looked up without a size or count: a stale block of an older, smaller layout must be found so
    // that the owner's "remove, then create again" recovery works.
    int shmId = shmget(key, 0, 0600);
    void *base = shmId >= 0 ? shmat(shmId, nullptr, 0) : kNotAttached;
    int semId = semget(semKey, 0, 0666);
    if (semId >= 0 && sem_p(semId, semIndex) == 0) // whoever is inside finishes first
        sem_v(semId, semIndex);
    if (semctl(semId, 0, IPC_RMID) < 0) {
        int err = errno;
        storeMessage("failed to remove sem %d: %d err %x\n", semKey, semId, err);
    }
    detachBlock(key, shmId, base);
    if (shmctl(shmId, IPC_RMID, nullptr) < 0) {
        int err = errno;
        storeMessage("failed to delete shm %d: %d err %x\n", key, shmId, err);
    }
    return 1;
}

int getStructVal(int key, int size, int semKey, int semCount, int semIndex, int kind, int offset, void *dest)
{
    if (!dest)
        return -1;
    size_t length = fixedLength(kind);
    if (!insideBlock(size, offset, length ? length : 1))
        return -1;
    HeldBlock held;
    int shmId;
    if (attachLocked(key, size, semKey, semCount, semIndex, &held, &shmId) < 0)
        return -1;
    const char *from = static_cast<const char *>(held.base) + offset;
    if (length)
        memcpy(dest, from, length);
    else
        copyStringOut(static_cast<char *>(dest), from, size_t(size - offset));
    return releaseLocked(key, shmId, semIndex, &held);
}

int setStructVal(int key, int size, int semKey, int semCount, int semIndex, int kind, int offset,
                 const void *src)
{
    if (!src)
        return -1;
    size_t length = fixedLength(kind);
    if (!length)
        length = strlen(static_cast<const char *>(src)) + 1;
    if (!insideBlock(size, offset, length))
        return -1;
    HeldBlock held;
    int shmId;
    if (attachLocked(key, size, semKey, semCount, semIndex, &held, &shmId) < 0)
        return -1;
    memcpy(static_cast<char *>(held.base) + offset, src, length);
    return releaseLocked(key, shmId, semIndex, &held);
}

int getStructPointer(int key, int size, int semKey, int semCount, int semIndex, void **address, int *semId)
{
    if (!address || !semId)
        return -1;
    *address = nullptr;
    *semId = -1;
    HeldBlock held;
    int shmId;
    if (attachLocked(key, size, semKey, semCount, semIndex, &held, &shmId) < 0)
        return -1;
    *address = held.base;
    *semId = held.semId;
    return 0;
}

int releaseStructPointer(int semIndex, void *address, int *semId)
{
    if (!semId)
        return -1;
    if (sem_v(*semId, semIndex) < 0)
        return -1;
    if (shmdt(address) < 0) {
        int err = errno;
        storeMessage("failed to detach shm %x err %x\n", unsigned(uintptr_t(address)), err);
        return -1;
    }
    return 0;
}

namespace {
int semStep(int semId, int index, short step)
{
    if (index < 0 || index > 0xFFFF) { // would wrap onto another semaphore of the set
        errno = EINVAL;
        return -1;
    }
    sembuf op;
    op.sem_num = static_cast<unsigned short>(index);
    op.sem_op = step;
    op.sem_flg = SEM_UNDO; // a holder that dies gives the block back
    return kyru_semop(semId, &op, 1);
}
} // namespace

int sem_p(int semId, int index)
{
    if (semStep(semId, index, -1) < 0) {
        int err = errno;
        storeMessage("sem_p failed %x %x errno %x \n", semId, index, err);
        return -1;
    }
    return 0;
}

int sem_v(int semId, int index)
{
    if (semStep(semId, index, 1) < 0) {
        int err = errno;
        storeMessage("sem_v failed %x %x errno %x \n", semId, index, err);
        return -1;
    }
    return 0;
}

void feRead(void) {}
void feWrite(void) {}

int kyru_getStructText(int key, int size, int semKey, int semCount, int semIndex, int offset, char *dest,
                       size_t destSize)
{
    if (!dest || destSize == 0)
        return -1;
    dest[0] = '\0';
    if (!insideBlock(size, offset, 1))
        return -1;
    HeldBlock held;
    int shmId;
    if (attachLocked(key, size, semKey, semCount, semIndex, &held, &shmId) < 0)
        return -1;
    size_t available = size_t(size - offset);
    kyru_field_get(dest, destSize, static_cast<const char *>(held.base) + offset, available);
    return releaseLocked(key, shmId, semIndex, &held);
}

int kyru_setStructText(int key, int size, int semKey, int semCount, int semIndex, int offset, const char *src,
                       size_t fieldWidth)
{
    if (!src || fieldWidth == 0 || !insideBlock(size, offset, fieldWidth))
        return -1;
    HeldBlock held;
    int shmId;
    if (attachLocked(key, size, semKey, semCount, semIndex, &held, &shmId) < 0)
        return -1;
    kyru_field_put(static_cast<char *>(held.base) + offset, fieldWidth, src, true);
    return releaseLocked(key, shmId, semIndex, &held);
}
