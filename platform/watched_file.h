/*
 * Small files the stand-ins read on every device call (failure rules, clock offset), read again only
 * after something in their folder changed. One inotify instance per process tells of changes: a
 * call costs one non-blocking read of it in place of an open, a read and a close. Any change in a
 * watched folder (a file written, made, renamed into it or removed; the folder itself removed)
 * makes every cached text stale, so a change made before a call is always seen by that call.
 * Where no watch can be had, every call reads the file, as before.
 */
#pragma once
#include <string>

/* The text of realFolder/name into text; false when the file is not there (text left empty). */
bool kyru_watched_read(const std::string &realFolder, const char *name, std::string &text);

/* One device call: the folders' changes are taken at its first read, and its later reads go by
 * what that read found (one read of the inotify instance where a call asks for the fail rules and
 * a field). A change made during the call is seen by the next call, as if it had come just after;
 * a file this thread writes itself, and anything that came while a call waited, is seen at once
 * (kyru_watched_look_again). Calls nest. */
struct KyruWatchedCall {
    KyruWatchedCall();
    ~KyruWatchedCall();
    KyruWatchedCall(const KyruWatchedCall &) = delete;
    KyruWatchedCall &operator=(const KyruWatchedCall &) = delete;
};

/* This thread's next read takes the changes again, inside a device call too: after the thread wrote
 * a file of a watched folder, or after a stand-in waited within the call. */
void kyru_watched_look_again();
