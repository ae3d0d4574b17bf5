#!/usr/bin/env python3
"""Code-page tables of the handset, made from the host's own encoding tables.

Every table comes from one named source: the Python codec listed in CODE_PAGES below (CPython's
codecs are built from the published mappings of each standard). For each code page it writes

  <root>/usr/share/graphics/<name>.enc   one 4-byte cell per character, in the order the
                                         converter indexes them: the character's UTF-8 form
                                         followed by NULs; a code the source does not map is an
                                         all-NUL cell;
  <root>/usr/share/graphics/<name>hash.tbl (double-byte code pages) 32,768 entries of
                                         {uint16 code-page value, uint16 Unicode character},
                                         little-endian, filled along the same probe sequence
                                         the encoder searches;

and, for the single-byte code pages the program carries compiled in, a C++ source with their
256-entry tables of the same form.

Output is deterministic: the same codecs give the same bytes, and files are only rewritten when
their contents change.
"""
import argparse
import os
import struct
import sys

# The rows the converter indexes, per code page: (lead byte range, trail byte ranges).
SJIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xEB))
BIG5_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))


def sjis_codes():
    return [(lead << 8) | trail for lead in SJIS_LEADS for trail in range(0x40, 0xFE)]


def gb2312_codes():
    return [(lead << 8) | trail for lead in range(0xA1, 0xF8) for trail in range(0xA1, 0xFF)]


def big5_codes():
    return [(lead << 8) | trail for lead in range(0xA1, 0xFF) for trail in BIG5_TRAILS]


def ksc5601_codes():
    return [(lead << 8) | trail for lead in range(0xA1, 0xFE) for trail in range(0xA1, 0xFF)]


def high_half_codes():
    return list(range(0x80, 0x100))


# name, Python codec, cell order, table size in bytes, hash-table file (None: compiled in).
CODE_PAGES = [
    ("shiftjis", "shift_jis", sjis_codes, 31920, "shiftJIShash.tbl"),
    ("8859-2", "iso8859_2", high_half_codes, 512, None),
    ("win1251", "cp1251", high_half_codes, 512, None),
    ("win1253", "cp1253", high_half_codes, 512, None),
    ("gb2312", "gb2312", gb2312_codes, 32712, "gb2312hash.tbl"),
    ("big5", "big5", big5_codes, 59032, "big5hash.tbl"),
    ("ksc5601", "euc_kr", ksc5601_codes, 34968, "ksc5601hash.tbl"),
]

# Hash tables: (entries, first probe step, later probe step), as the encoder searches them.
LOADED_HASH = (32768, 6144, 1023)
BUILTIN_HASH = (256, 64, 1)


def code_bytes(code):
    return bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])


def decode(codec, code):
    """The one character a code stands for in the codec, or None when it maps none (or a
    character whose UTF-8 form does not fit a cell)."""
    try:
        text = code_bytes(code).decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1 or len(text.encode("utf-8")) > 3:
        return None
    return text


def enc_table(codec, codes, size):
    cells = bytearray(len(codes) * 4)
    for k, code in enumerate(codes):
        ch = decode(codec, code)
        if ch is not None:
            utf8 = ch.encode("utf-8")
            cells[4 * k:4 * k + len(utf8)] = utf8
    if len(cells) != size:
        sys.exit("table of %s is %d bytes, expected %d" % (codec, len(cells), size))
    return bytes(cells)


def reverse_pairs(codec, codes, extra=()):
    """(Unicode character, code-page value) for every character of 0x80 and above that the code
    page can write. Where several codes stand for one character, the one the codec itself encodes
    it to wins, else the lowest."""
    by_char = {}
    for code in list(extra) + list(codes):
        ch = decode(codec, code)
        if ch is None or ord(ch) < 0x80:
            continue
        by_char.setdefault(ord(ch), []).append(code)
    pairs = []
    for uc in sorted(by_char):
        candidates = by_char[uc]
        try:
            preferred = int.from_bytes(chr(uc).encode(codec), "big")
        except UnicodeEncodeError:
            preferred = None
        value = preferred if preferred in candidates else min(candidates)
        pairs.append((uc, value))
    return pairs


def probe_slots(uc, entries, first, later):
    """The slots the encoder looks at for a character, in order."""
    index = uc % (entries - 3)
    yield index
    for k in range(entries):
        index = (index + (first if k < 3 else later)) % entries
        yield index


def hash_table(pairs, shape):
    entries, first, later = shape
    table = [(0, 0)] * entries
    for uc, value in pairs:
        for slot in probe_slots(uc, entries, first, later):
            if table[slot][1] == 0:
                table[slot] = (value, uc)
                break
        else:
            sys.exit("hash table full at U+%04X" % uc)
    return table


def pack_table(table):
    return b"".join(struct.pack("<HH", value, uc) for value, uc in table)


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


BUILTIN_HEADER = """// Made by resources/gen_codepages.py from the Python codecs %s; do not edit.
// The compiled-in encoder tables of the single-byte code pages: {code-page value, Unicode
// character}, filled along the encoder's probe sequence (256 entries, steps 64 then 1).
#include "gui/render/lang_tables.h"

"""


def builtin_source(tables):
    names = ", ".join(codec for _, codec, _ in tables)
    out = [BUILTIN_HEADER % names]
    out.append("const LangHashEntry LANG_builtinTables[LANG_BUILTIN_TABLES][LANG_BUILTIN_ENTRIES] = {\n")
    for name, codec, table in tables:
        out.append("    { // %s (%s)\n" % (name, codec))
        for i in range(0, len(table), 8):
            row = ", ".join("{0x%02X, 0x%04X}" % entry for entry in table[i:i + 8])
            out.append("        %s,\n" % row)
        out.append("    },\n")
    out.append("};\n")
    return "".join(out).encode("ascii")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="handset root to write usr/share/graphics into")
    parser.add_argument("--builtin-source", required=True, help="C++ file of the compiled-in tables")
    args = parser.parse_args()

    graphics = os.path.join(args.root, "usr", "share", "graphics")
    builtin = []
    for name, codec, order, size, hash_file in CODE_PAGES:
        codes = order()
        write_if_changed(os.path.join(graphics, name + ".enc"), enc_table(codec, codes, size))
        if hash_file:
            # Shift-JIS writes its half-width katakana as single bytes.
            extra = range(0xA1, 0xE0) if codec == "shift_jis" else ()
            table = hash_table(reverse_pairs(codec, codes, extra), LOADED_HASH)
            write_if_changed(os.path.join(graphics, hash_file), pack_table(table))
        else:
            builtin.append((name, codec, hash_table(reverse_pairs(codec, codes), BUILTIN_HASH)))
    write_if_changed(args.builtin_source, builtin_source(builtin))


if __name__ == "__main__":
    main()
