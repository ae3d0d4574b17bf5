/*
 * The caller-ID texts of the call logs: the name or number of a call, alone or in the phrase of its
 * direction ("From %s", "To %s"), cut to a width in pixels. Each returns a buffer of its own that
 * the next call overwrites (GUI thread).
 */
#pragma once

const char *GUI_formatCallerId(int type, const char *first, const char *second, int width);
const char *GUI_formatCallerId2(int type, const char *first, const char *second, int width);
