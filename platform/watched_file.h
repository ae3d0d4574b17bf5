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
