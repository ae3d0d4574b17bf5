/*
 * TEMPORARY stand-in for the shared-structure store, so that the utility block links and can be
 * tested before the store itself lands. Only the calls the utility block needs, over plain System V
 * shared memory and one semaphore. Delete this file when the store's module is merged.
 */
#include "kyru/shstruct.h"
#include "platform/io.h"

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

// Creates, removes, opens and closes a System V shared memory block guarded by a semaphore.
// init_shstruct must have made the block before getStructPointer can attach it, since the latter
// does not pass IPC_CREAT. A successful getStructPointer returns with the semaphore taken;
// releaseStructPointer gives it back and detaches, so the two calls form a pair around each use of
// the block.
union SemArg {
    int val;
    semid_ds *buf;
    unsigned short *array;
};

// SEM_UNDO makes the kernel reverse the step when the process ends, so a holder that dies does not
// leave the block locked.
int semStep(int semId, int index, short delta)
{
    sembuf op{};
    op.sem_num = static_cast<unsigned short>(index);
    op.sem_op = delta;
    op.sem_flg = SEM_UNDO;
    return kyru_semop(semId, &op, 1) == 0 ? 0 : -1;
}

} // namespace

int init_shstruct(int key, int size, int semKey, int semCount, int semIndex)
{
    // IPC_EXCL makes creation fail for a key already in use, so an existing block is not cleared
    // by the memset below.
    int shmId = shmget(key, size_t(size), IPC_CREAT | IPC_EXCL | 0666);
    if (shmId < 0)
        return 0;
    void *address = shmat(shmId, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1))
        return 0;
    int semId = semget(semKey, semCount, IPC_CREAT | 0666);
    SemArg arg{};
    arg.val = 1;
    if (semId < 0 || semctl(semId, semIndex, SETVAL, arg) < 0) {
        shmdt(address);
        return 0;
    }
    memset(address, 0, size_t(size));
    shmdt(address);
    return 1;
}

int rm_shstruct(int key, int size, int semKey, int semCount, int semIndex)
{
    (void)size;
    int shmId = shmget(key, 0, 0600);
    int semId = semget(semKey, semCount, 0666);
    if (semId >= 0) {
        // Taking the semaphore first waits for a current holder to finish before the set is
        // removed.
        if (semStep(semId, semIndex, -1) == 0)
            semStep(semId, semIndex, 1);
        semctl(semId, 0, IPC_RMID);
    }
    if (shmId >= 0)
        shmctl(shmId, IPC_RMID, nullptr);
    return 1;
}

int getStructPointer(int key, int size, int semKey, int semCount, int semIndex, void **address, int *semId)
{
    if (!address || !semId)
        return -1;
    int shmId = shmget(key, size_t(size), 0600);
    if (shmId < 0)
        return -1;
    void *a = shmat(shmId, nullptr, 0);
    if (a == reinterpret_cast<void *>(-1))
        return -1;
    int s = semget(semKey, semCount, 0666);
    // Success takes the semaphore from 1 to 0, so another taker waits until releaseStructPointer
    // adds 1 again.
    if (s < 0 || semStep(s, semIndex, -1) < 0) {
        shmdt(a);
        return -1;
    }
    *address = a;
    *semId = s;
    return 0;
}

int releaseStructPointer(int semIndex, void *address, int *semId)
{
    if (!semId || semStep(*semId, semIndex, 1) < 0)
        return -1;
    return shmdt(address) == 0 ? 0 : -1;
}

int getGUtilVarPoint(void **address, int *semId)
{
    return getStructPointer(KYRU_GUTILVAR_KEY, KYRU_GUTILVAR_SIZE, KYRU_GUTILVAR_KEY, 1, 0, address, semId);
}

int releaseGUtilVarPoint(void *address, int *semId) { return releaseStructPointer(0, address, semId); }
