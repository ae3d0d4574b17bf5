/*
 * The encoder tables: {code-page value, Unicode character} entries, searched by the character
 * along a fixed probe sequence; an entry whose character is 0 is empty. The tables of the
 * single-byte code pages are compiled in (made at build time from the host's encoding tables);
 * the double-byte ones are read from the graphics directory.
 */
#pragma once
#include <cstdint>

struct LangHashEntry {
    uint16_t value;   /* the code page's byte, or lead << 8 | trail */
    uint16_t unicode; /* 0: empty */
};
static_assert(sizeof(LangHashEntry) == 4, "a table entry is two 16-bit words");

/* Compiled-in tables of ISO-8859-2, Windows-1251 and Windows-1253, in that order. */
#define LANG_BUILTIN_TABLES 3
#define LANG_BUILTIN_ENTRIES 256
extern const LangHashEntry LANG_builtinTables[LANG_BUILTIN_TABLES][LANG_BUILTIN_ENTRIES];

/* The table files of the double-byte code pages. */
#define LANG_HASH_ENTRIES 32768
#define LANG_HASH_FILE_SIZE (LANG_HASH_ENTRIES * 4)
