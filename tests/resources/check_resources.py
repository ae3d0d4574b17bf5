#!/usr/bin/env python3
"""The generated resources against their sources.

- Both generators, run again into a scratch folder, give the build's files byte for byte (the
  output is deterministic and up to date).
- Every cell of every code-page table is its code's character in the table's named source (the
  Python codec), the cells in the order the converter indexes them; the indexes are worked out here
  from the converter's rules, not taken from the generator.
- Every hash-table entry names a code of its character, and every character the code page can
  write is found along the encoder's probe sequence.
- The English phrases file holds the built-in English table; every built-in phrase has a German
  translation with the same printf conversions; every phrase a deck card names is translated.
- The keypad-chart files have their fixed size and known chart names.
"""
import argparse
import filecmp
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile

failures = []


def fail(message):
    failures.append(message)
    if len(failures) < 50:
        print("FAIL:", message)


def converter_cells(page):
    """cell k -> code, from the converter's rules."""
    cells = {}
    if page == "shiftjis":
        for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xEB)):
            row = lead - 0x81 if lead <= 0x9F else lead - 0xE0 + 31
            for trail in range(0x40, 0xFE):
                cells[row * 190 + trail - 0x40] = lead << 8 | trail
    elif page == "gb2312":
        for lead in range(0xA1, 0xF8):
            for trail in range(0xA1, 0xFF):
                cells[(lead - 0xA1) * 94 + trail - 0xA1] = lead << 8 | trail
    elif page == "big5":
        for lead in range(0xA1, 0xFF):
            for trail in range(0x40, 0x7F):
                cells[(lead - 0xA1) * 157 + trail - 0x40] = lead << 8 | trail
            for trail in range(0xA1, 0xFF):
                cells[(lead - 0xA1) * 157 + 63 + trail - 0xA1] = lead << 8 | trail
    elif page == "ksc5601":
        for lead in range(0xA1, 0xFE):
            for trail in range(0xA1, 0xFF):
                cells[(lead - 0xA1) * 94 + trail - 0xA1] = lead << 8 | trail
    else:
        for code in range(0x80, 0x100):
            cells[code - 0x80] = code
    return cells


# The tables, their named source and the sizes the converter allocates.
PAGES = {
    "shiftjis": ("shift_jis", 31920, "shiftJIShash.tbl"),
    "8859-2": ("iso8859_2", 512, None),
    "win1251": ("cp1251", 512, None),
    "win1253": ("cp1253", 512, None),
    "gb2312": ("gb2312", 32712, "gb2312hash.tbl"),
    "big5": ("big5", 59032, "big5hash.tbl"),
    "ksc5601": ("euc_kr", 34968, "ksc5601hash.tbl"),
}


def char_of(codec, code):
    data = bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return text if len(text) == 1 and len(text.encode("utf-8")) <= 3 else None


def check_enc(graphics):
    for page, (codec, size, _) in PAGES.items():
        data = open(os.path.join(graphics, page + ".enc"), "rb").read()
        if len(data) != size:
            fail("%s.enc is %d bytes, not %d" % (page, len(data), size))
            continue
        cells = converter_cells(page)
        if len(cells) * 4 != size:
            fail("%s: %d cells for %d bytes" % (page, len(cells), size))
        for k, code in cells.items():
            cell = data[4 * k:4 * k + 4]
            ch = char_of(codec, code)
            want = (ch.encode("utf-8") if ch else b"").ljust(4, b"\0")
            if cell != want:
                fail("%s cell %d (code %04X): %s, %s says %r" % (page, k, code, cell.hex(), codec, ch))


def probe(table, uc, first, later):
    """The value of uc along the encoder's probe sequence, or None."""
    size = len(table)
    index = uc % (size - 3)
    if table[index][1] == uc:
        return table[index][0]
    for k in range(size):
        index = (index + (first if k < 3 else later)) % size
        if table[index][1] == uc:
            return table[index][0]
        if table[index][1] == 0:
            return None
    return None


def check_hash(graphics):
    for page, (codec, _, hash_file) in PAGES.items():
        if not hash_file:
            continue
        data = open(os.path.join(graphics, hash_file), "rb").read()
        if len(data) != 32768 * 4:
            fail("%s is %d bytes" % (hash_file, len(data)))
            continue
        table = [struct.unpack_from("<HH", data, 4 * i) for i in range(32768)]
        for i, (value, uc) in enumerate(table):
            if uc and char_of(codec, value) != chr(uc):
                fail("%s entry %d: %04X is not U+%04X in %s" % (hash_file, i, value, uc, codec))
        codes = list(converter_cells(page).values())
        if page == "shiftjis":
            codes += list(range(0xA1, 0xE0))
        writable = {ord(ch) for ch in (char_of(codec, c) for c in codes) if ch and ord(ch) >= 0x80}
        for uc in sorted(writable):
            value = probe(table, uc, 6144, 1023)
            if value is None or char_of(codec, value) != chr(uc):
                fail("%s: U+%04X not found along its probes" % (hash_file, uc))


def unescape_c(text):
    return re.sub(r"\\x([0-9a-fA-F]{1,2})", lambda m: chr(int(m.group(1), 16)), text).replace('\\"', '"').replace(
        "\\\\", "\\")


def english_table(source):
    text = open(os.path.join(source, "lib", "text", "phrase_table.cpp"), encoding="utf-8").read()
    rows = {}
    for m in re.finditer(r'\{((?:\s*"(?:[^"\\]|\\.)*")+)\s*,\s*(\d+)\}', text):
        if int(m.group(2)):
            rows[int(m.group(2))] = unescape_c("".join(re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(1))))
    return rows


def phrase_records(path, codec):
    data = open(path, "rb").read()
    rows = {}
    for at in range(0, len(data), 72):
        record = data[at:at + 72]
        if len(record) != 72:
            fail("%s: truncated record at %d" % (path, at))
            break
        index = struct.unpack_from("<i", record)[0]
        if index == 0:
            return rows
        text = record[4:]
        if b"\0" not in text:
            fail("%s: record %d has no NUL" % (path, index))
        rows[index] = text.split(b"\0")[0].decode(codec)
    fail("%s: no end record" % path)
    return rows


def conversions(text):
    """The printf conversions of a text, as (length modifier, conversion) pairs; %% skipped."""
    return re.findall(r"%[-+ #0'I]*(?:\*|\d+)?(?:\.(?:\*|\d+))?([hlLqjzZt]{0,2})([diuoxXcspeEfFgGaAn%])", text)


def signature(text):
    return [c for c in conversions(text) if c[1] != "%"]


def check_phrases(source, root, locales):
    english = english_table(source)
    if len(english) != 1450:
        fail("the English table has %d rows" % len(english))
    written = phrase_records(os.path.join(root, "etc", "Kyru-phrases.bin"), "latin-1")
    if written != english:
        fail("Kyru-phrases.bin does not hold the built-in English table")
    german = phrase_records(os.path.join(locales, "de", "Kyru-dictionary.bin"), "latin-1")
    missing = sorted(set(english) - set(german))
    if missing:
        fail("%d phrases have no German translation, first %s" % (len(missing), missing[:10]))
    for index, text in german.items():
        if index not in english:
            fail("German phrase %d has no English base" % index)
        elif signature(text) != signature(english[index]):
            fail("German phrase %d %r reads other printf arguments than %r" % (index, text, english[index]))
    by_text = {}
    for index, text in sorted(english.items()):
        by_text.setdefault(text, index)
    for deck in sorted(glob.glob(os.path.join(source, "gui", "engine", "deck", "*.xml"))):
        for m in re.finditer(r"__([^;<>\n]{1,47});", open(deck, encoding="utf-8").read()):
            text = m.group(1)
            index = by_text.get(text)
            if index is None:
                fail("%s names %r, which is no phrase: it cannot be translated" % (os.path.basename(deck), text))
            elif index not in german:
                fail("%s names %r (phrase %d), which has no German translation" % (os.path.basename(deck), text,
                                                                                   index))


def check_charts(root, locales):
    names = {b"Alpha", b"Upper", b"Lower", b"Equation", b"Native", b""}
    for path in [os.path.join(root, "etc", "Kyru-plov.bin")] + glob.glob(os.path.join(locales, "*", "Kyru-plov.bin")):
        data = open(path, "rb").read()
        if len(data) != 2700:
            fail("%s is %d bytes" % (path, len(data)))
            continue
        for c in range(5):
            chart = data[540 * c:540 * (c + 1)]
            if chart[:12].split(b"\0")[0] not in names:
                fail("%s chart %d has an unknown name" % (path, c))
            for k in range(12):
                text = chart[12 + 44 * k:12 + 44 * (k + 1)]
                if b"\0" not in text:
                    fail("%s chart %d key %d has no NUL" % (path, c, k))
                text.split(b"\0")[0].decode("utf-8")


def check_fresh(source, root, locales):
    with tempfile.TemporaryDirectory() as scratch:
        again_root = os.path.join(scratch, "root")
        again_locales = os.path.join(scratch, "locale")
        resources = os.path.join(source, "resources")
        subprocess.run([sys.executable, os.path.join(resources, "gen_codepages.py"), "--root", again_root,
                        "--builtin-source", os.path.join(scratch, "tables.cpp")], check=True)
        subprocess.run([sys.executable, os.path.join(resources, "gen_phrases.py"), "--phrase-table",
                        os.path.join(source, "lib", "text", "phrase_table.cpp"), "--sources",
                        os.path.join(resources, "phrases"), "--root", again_root, "--locales", again_locales],
                       check=True)
        for base, built in ((again_root, root), (again_locales, locales)):
            for folder, _, files in os.walk(base):
                for name in files:
                    fresh = os.path.join(folder, name)
                    old = os.path.join(built, os.path.relpath(fresh, base))
                    if not os.path.exists(old) or not filecmp.cmp(fresh, old, shallow=False):
                        fail("%s differs from a fresh run of its generator" % old)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--locales", required=True)
    args = parser.parse_args()
    graphics = os.path.join(args.root, "usr", "share", "graphics")
    check_fresh(args.source, args.root, args.locales)
    check_enc(graphics)
    check_hash(graphics)
    check_phrases(args.source, args.root, args.locales)
    check_charts(args.root, args.locales)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("resources ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
