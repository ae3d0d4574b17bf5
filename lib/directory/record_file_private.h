/*
 * The directory's record file as the sync task and the flush see it: the handle, the line format
 * and the one-tick step of the task. Everything here runs with the block's semaphore held.
 */
#pragma once
#include "lib/directory/directory_private.h"

#include <cstddef>
#include <string>

constexpr int kRecordVersionMajor = 0;
constexpr int kRecordVersionMinor = 3;
constexpr size_t kRecordVersionLength = 11;
constexpr size_t kRecordLineLength = 1622;
constexpr int kRecordLineBufferSize = 2048;
/* A larger file is not ours: what lies past this is never read. */
constexpr size_t kRecordFileReadLimit = 1 << 20;

/* Sleeps of the task in 10-ms ticks. */
constexpr int kSyncSleepIdle = 1000;
constexpr int kSyncSleepLoad = 50;
constexpr int kSyncSleepWrite = 10;
constexpr int kSyncLinesPerTick = 11;

/*
 * One process's open record file. Reading works on the snapshot taken at open; writes patch a
 * copy of the file as it stands on disk and replace the file whole when committed, so the file is
 * only ever the old one or the new one.
 */
struct PerdirRecordFile {
    std::string path;      /* real path */
    std::string snapshot;  /* the bytes read at open ("rt+"); empty after "wt+" */
    size_t readAt = 0;     /* next line to read in snapshot */
    bool truncate = false; /* opened "wt+": the next commit starts from an empty file */
    bool patching = false; /* work holds the file being patched */
    bool damaged = false;  /* a line read was refused or not of the current width */
    std::string work;
};

extern "C" {
/* Handle of this process's record file (the one open file per process). */
PerdirRecordFile *gDir_openRecordFile(const char *mode);
PerdirRecordFile *gDir_currentRecordFile(void);
/* Replaces the file with the patched bytes: 0, or -1 with the file left as it was. */
int gDir_commitRecordFile(PerdirRecordFile *file);

int gDir_writeVersion(PerdirRecordFile *file, char *buffer);
int gDir_writePerdirRec(PerdirRecordFile *file, char *buffer, int size, int slot, const PerdirContact *record);
int gDir_readPerdirRec(PerdirRecordFile *file, char *buffer, int size, PerdirContact *record);
int gDir_write_to_flash(PerdirBlock *block, PerdirRecordFile *file, char *buffer, int first, int count);

char *gDir_formatStr(char *at, char *end, const char *text, int maximum);
char *gDir_formatInt(char *at, char *end, int value);
/* Field parsers: the value goes to out, the result points after the field's ','. */
const char *gDir_getNextInt(const char *text, int32_t *out);
const char *gDir_getNextShort(const char *text, uint16_t *out);
const char *gDir_getNextChar(const char *text, uint8_t *out);
const char *gDir_getNextStr(const char *text, char *out, int maximum);

/* Parses one line (terminated, without length limit beyond its terminator) into a zeroed record. */
void gDir_parsePerdirLine(const char *line, PerdirContact *record);
/* Parses a version line: 1 with major and minor, 0 when it is not one. */
int gDir_parseVersion(const char *line, int *major, int *minor);
/* Adds a contact read from line `fileLine` and binds its speed dials; the item id or 0. */
int gDir_loadPerdirRec(PerdirBlock *block, const PerdirContact *record, int fileLine, int fromApi);

/* One tick of the sync task on the held block; the next sleep in 10-ms ticks. */
int gDir_syncTick(PerdirBlock *block);
}

/* The bytes a record file holds, read from memory (for the loader and the fuzzer). */
PerdirRecordFile *gDir_openRecordImage(const char *data, size_t size);
