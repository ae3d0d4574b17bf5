/*
 * What the library's own modules use of the shared-structure store beyond its exported calls: the
 * address record of a block, the fixed addresses of the handset's numbered blocks, and text copies
 * that are bounded by the field and the caller's buffer and always terminated.
 *
 * The exported kind-4 copies cannot know how large the caller's buffer is; modules of this library
 * read and write text fields through these variants instead.
 */
#pragma once
#include <cstddef>

#include "kyru/shstruct.h"

/* The address of a shared structure: the five values every store call takes first. */
struct KyruShStruct {
    int key;
    int size;
    int semKey;
    int semCount;
    int semIndex;
};

/* Keys 1 to 5 are plain System V keys (not ftok results); each block has a set of one semaphore. */
inline constexpr KyruShStruct kKyruGGuiVar{KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0};
inline constexpr KyruShStruct kKyruGSCCPVar{KYRU_GSCCPVAR_KEY, KYRU_GSCCPVAR_SIZE, KYRU_GSCCPVAR_KEY, 1, 0};
inline constexpr KyruShStruct kKyruGAudioVar{KYRU_GAUDIOVAR_KEY, KYRU_GAUDIOVAR_SIZE, KYRU_GAUDIOVAR_KEY, 1, 0};
inline constexpr KyruShStruct kKyruGUtilVar{KYRU_GUTILVAR_KEY, KYRU_GUTILVAR_SIZE, KYRU_GUTILVAR_KEY, 1, 0};
inline constexpr KyruShStruct kKyruGNetutilVar{KYRU_GNETUTILVAR_KEY, KYRU_GNETUTILVAR_SIZE, KYRU_GNETUTILVAR_KEY, 1,
                                               0};

/*
 * Reads the text at byte `offset` of the block into dest (capacity destSize), always terminated.
 * The copy stops at the text's terminator, at the end of the block, or after destSize - 1
 * characters, whichever comes first; to read a field of width W without running into the next
 * field, pass a buffer of W + 1 bytes. Result 0, or -1 (absent block, bad offset, null or empty
 * dest, lock failure); dest holds "" after a failure.
 */
int kyru_getStructText(int key, int size, int semKey, int semCount, int semIndex, int offset, char *dest,
                       size_t destSize);

/*
 * Writes src into the fixed-width field of fieldWidth bytes at byte `offset` of the block: at most
 * fieldWidth - 1 characters, the rest of the field zero, so the field is always terminated and
 * nothing past it is touched. Result 0, or -1 (absent block, field outside the block, null src,
 * zero width, lock failure).
 */
int kyru_setStructText(int key, int size, int semKey, int semCount, int semIndex, int offset, const char *src,
                       size_t fieldWidth);

inline int kyru_getStructText(const KyruShStruct &s, int offset, char *dest, size_t destSize)
{
    return kyru_getStructText(s.key, s.size, s.semKey, s.semCount, s.semIndex, offset, dest, destSize);
}
inline int kyru_setStructText(const KyruShStruct &s, int offset, const char *src, size_t fieldWidth)
{
    return kyru_setStructText(s.key, s.size, s.semKey, s.semCount, s.semIndex, offset, src, fieldWidth);
}
