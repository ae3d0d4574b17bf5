/*
 * Accessors of the handset's numbered shared blocks: each is one call of the store with the block's
 * fixed address filled in, so that callers name only the block, never its key or size. The owners of
 * the layouts are the modules that use the blocks; nothing here knows a field.
 */
#include "kyru/shstruct.h"
#include "lib/state/shstruct_internal.h"
#include "platform/log.h"

#include <cstring>

namespace {

int takePointer(const KyruShStruct &s, void **address, int *semId)
{
    return getStructPointer(s.key, s.size, s.semKey, s.semCount, s.semIndex, address, semId);
}

int readValue(const KyruShStruct &s, int kind, int offset, void *dest)
{
    return getStructVal(s.key, s.size, s.semKey, s.semCount, s.semIndex, kind, offset, dest);
}

int writeValue(const KyruShStruct &s, int kind, int offset, const void *src)
{
    return setStructVal(s.key, s.size, s.semKey, s.semCount, s.semIndex, kind, offset, src);
}

/* The caller still names the kind; the copy is terminated so that a string kind given a word by
 * mistake cannot read past it. */
int writeInt(const KyruShStruct &s, int kind, int offset, int value)
{
    unsigned char copy[sizeof value + 1] = {};
    memcpy(copy, &value, sizeof value);
    return writeValue(s, kind, offset, copy);
}

} // namespace

/* Every block's lock is semaphore 0 of its set. */
int getGGuiVarPoint(void **address, int *semId) { return takePointer(kKyruGGuiVar, address, semId); }
int releaseGGuiVarPoint(void *address, int *semId) { return releaseStructPointer(0, address, semId); }
int getGGuiVarVal(int kind, int offset, void *dest) { return readValue(kKyruGGuiVar, kind, offset, dest); }
int setGGuiVarVal(int kind, int offset, const void *src) { return writeValue(kKyruGGuiVar, kind, offset, src); }

int getGSCCPVarPointer(void **address, int *semId) { return takePointer(kKyruGSCCPVar, address, semId); }
int releaseGSCCPVarPointer(void *address, int *semId) { return releaseStructPointer(0, address, semId); }

/* The audio block's accessors say in the log who takes it: its holders are spread over processes. */
int getGAudioVarPoint(void **address, int *semId)
{
    kyru_syslog(LOG_ERR, "*** getGAudioVarPoint(semid=%d)\n", semId ? *semId : -1);
    return takePointer(kKyruGAudioVar, address, semId);
}
int releaseGAudioVarPoint(void *address, int *semId)
{
    kyru_syslog(LOG_ERR, "*** releaseGAudioVarPoint(semid=%d)\n", semId ? *semId : -1);
    return releaseStructPointer(0, address, semId);
}
int getGAudioVarVal(int kind, int offset, void *dest) { return readValue(kKyruGAudioVar, kind, offset, dest); }
int setGAudioVarVal(int kind, int offset, const void *src)
{
    return writeValue(kKyruGAudioVar, kind, offset, src);
}
int setGAudioVarIntVal(int kind, int offset, int value)
{
    kyru_syslog(LOG_ERR, "*** setGAudioVarIntVal(type=%d, offset=%d)\n", kind, offset);
    return writeInt(kKyruGAudioVar, kind, offset, value);
}

int getGUtilVarPoint(void **address, int *semId) { return takePointer(kKyruGUtilVar, address, semId); }
int releaseGUtilVarPoint(void *address, int *semId) { return releaseStructPointer(0, address, semId); }
int getGUtilVarVal(int kind, int offset, void *dest) { return readValue(kKyruGUtilVar, kind, offset, dest); }
int setGUtilVarVal(int kind, int offset, const void *src) { return writeValue(kKyruGUtilVar, kind, offset, src); }
int setGUtilVarIntVal(int kind, int offset, int value) { return writeInt(kKyruGUtilVar, kind, offset, value); }

int getGNetutilVarPoint(void **address, int *semId) { return takePointer(kKyruGNetutilVar, address, semId); }
int releaseGNetutilVarPoint(void *address, int *semId) { return releaseStructPointer(0, address, semId); }
int getGNetutilVarVal(int kind, int offset, void *dest)
{
    return readValue(kKyruGNetutilVar, kind, offset, dest);
}
int setGNetutilVarVal(int kind, int offset, const void *src)
{
    return writeValue(kKyruGNetutilVar, kind, offset, src);
}
int setGNetutilVarIntVal(int kind, int offset, int value)
{
    return writeInt(kKyruGNetutilVar, kind, offset, value);
}
