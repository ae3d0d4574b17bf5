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

/* The same, with the stamp the text is true under: while kyru_watched_stamp() gives that stamp
 * the file's text is the same, so what a caller made of it still holds. 0 when the text is not
 * kept true by a watch (it must be read on every call). */
bool kyru_watched_read_stamped(const std::string &realFolder, const char *name, std::string &text,
                               unsigned long *stamp);
/* The stamp of the folders' state now, their changes taken as a read here would take them (once in
 * a device call); never 0. */
unsigned long kyru_watched_stamp();

/* One device call: the folders' changes are taken at its first read, and its later reads go by
 * what that read found (one read of the inotify instance where a call asks for the fail rules and
 * a field). A change made during the call is seen by the next call, as if it had come just after;
 * a file this thread writes itself, and anything that came while a call waited, is seen at once
 * (kyru_watched_look_again). Calls nest; the GUI thread handles a one-second tick as one call. */
struct KyruWatchedCall {
    KyruWatchedCall();
    ~KyruWatchedCall();
    KyruWatchedCall(const KyruWatchedCall &) = delete;
    KyruWatchedCall &operator=(const KyruWatchedCall &) = delete;
};

/* The shared library and the program each hold a copy of this module. A program that exports
 * KYRU_PROCESS_WATCHED_FILES has every copy go by its own: one inotify instance for the process,
 * and a device call scope that the library's device calls inside it see too. */
struct KyruWatchedOps {
    bool (*read)(const std::string &realFolder, const char *name, std::string &text, unsigned long *stamp);
    unsigned long (*stamp)();
    void (*enterCall)();
    void (*leaveCall)();
    void (*lookAgain)();
    unsigned long (*looks)();
};
/* This copy's own, whatever the process exports (what the program's export returns). */
const KyruWatchedOps *kyru_watched_here();
/* The name a program exports (extern "C", default visibility): const KyruWatchedOps *NAME(void). */
#define KYRU_PROCESS_WATCHED_FILES "kyru_process_watched_files"

/* How many times the process has looked at the folders' changes (one non-blocking read of the
 * inotify instance, more when events wait); for tests and benchmarks. */
unsigned long kyru_watched_looks();

/* This thread's next read takes the changes again, inside a device call too: after the thread wrote
 * a file of a watched folder, or after a stand-in waited within the call. */
void kyru_watched_look_again();
