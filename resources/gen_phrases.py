#!/usr/bin/env python3
"""Phrase, dictionary and keypad-chart files of the handset.

Sources, all in the repository:
  lib/text/phrase_table.cpp       the English base of every phrase, by phrase index;
  resources/phrases/<lang>.tsv    translations: phrase index, the English text it translates (so a
                                  changed English text makes its stale translation an error) and
                                  the translation; C escapes (\\xNN, \\t, \\\\) in both texts;
  resources/phrases/<lang>.charts the keypad charts of a language: a chart name and its twelve
                                  key texts (keys 0-9, '*', '#'), tab-separated, in UTF-8.

Outputs:
  <root>/etc/Kyru-phrases.bin           the English texts (72-byte records: int32 index, 68 bytes
                                        of NUL-terminated text; a record of index 0 ends the file);
  <root>/etc/Kyru-plov.bin              the default (English) keypad charts (5 x 540 bytes);
  <locales>/<lang>/Kyru-dictionary.bin  a language's translations in its code page;
  <locales>/<lang>/Kyru-plov.bin        its keypad charts.

A translation must read the same printf arguments as its English text, fit its record and be
writable in the language's code page; anything else stops the build with the row named.
"""
import argparse
import os
import re
import struct
import sys

from resfiles import write_if_changed

# Language: the code page its dictionary is written in (the Python codec of the character set the
# user-interface settings name for it).
LANGUAGES = {
    "de": {"codec": "latin-1"},  # ISO-8859-1, language 0: no conversion table
}

RECORD_TEXT = 68          # bytes of text per record, NUL included
ENGLISH_MAX = 47          # the phrase records keep at most this many English characters
CHART_NAMES = ("Alpha", "Upper", "Lower", "Equation", "Native")
CHART_SLOTS = 5
CHART_NAME_BYTES = 12
CHART_KEY_BYTES = 44
KEYS = 12


def fail(message):
    sys.exit("gen_phrases: " + message)


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = text[i + 1:i + 2]
        if nxt == "x":
            m = re.match(r"[0-9a-fA-F]{1,2}", text[i + 2:])
            if not m:
                fail("%s: bad \\x escape" % where)
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif nxt in ("\\", '"', "'"):
            out.append(nxt)
            i += 2
        elif nxt == "t":
            out.append("\t")
            i += 2
        elif nxt == "n":
            out.append("\n")
            i += 2
        else:
            fail("%s: unknown escape \\%s" % (where, nxt))
    return "".join(out)


def english_rows(path):
    """{index: text} of the built-in English table."""
    source = open(path, encoding="utf-8").read()
    rows = {}
    for m in re.finditer(r'\{((?:\s*"(?:[^"\\]|\\.)*")+)\s*,\s*(\d+)\}', source):
        index = int(m.group(2))
        if index == 0:
            continue
        parts = re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(1))
        rows[index] = unescape("".join(parts), "%s index %d" % (path, index))
    if not rows:
        fail("no phrases found in " + path)
    return rows


# The conversions a printf format reads, as the program checks them when it loads a dictionary.
FLAGS = "-+ #0'I"
LENGTHS = "hlLqjzZt"
CLASSES = {"d": "i", "i": "i", "u": "u", "o": "u", "x": "u", "X": "u", "c": "c", "s": "s", "p": "p"}
CLASSES.update({c: "f" for c in "eEfFgGaA"})


def signature(fmt):
    """The arguments a format reads, or None for a format the program refuses."""
    sig = []
    i = 0
    n = len(fmt)
    while i < n:
        if fmt[i] != "%":
            i += 1
            continue
        i += 1
        if i < n and fmt[i] == "%":
            i += 1
            continue
        while i < n and fmt[i] in FLAGS:
            i += 1
        if i < n and fmt[i] == "*":
            sig.append("w")
            i += 1
        while i < n and fmt[i].isdigit():
            i += 1
        if i < n and fmt[i] == "$":
            return None
        if i < n and fmt[i] == ".":
            i += 1
            if i < n and fmt[i] == "*":
                sig.append("w")
                i += 1
            while i < n and fmt[i].isdigit():
                i += 1
        length = ""
        while i < n and fmt[i] in LENGTHS:
            length += fmt[i]
            i += 1
            if len(length) > 2:
                return None
        if i >= n or fmt[i] not in CLASSES:
            return None
        sig.append(length + CLASSES[fmt[i]])
        i += 1
    return sig


def read_translations(path, english):
    rows = {}
    for lineno, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        where = "%s:%d" % (path, lineno)
        if len(fields) != 3:
            fail("%s: want index, English and translation separated by tabs" % where)
        index = int(fields[0])
        base = unescape(fields[1], where)
        text = unescape(fields[2], where)
        if index not in english:
            fail("%s: phrase %d is not in the English table" % (where, index))
        if english[index] != base:
            fail("%s: phrase %d now reads %r in English, the row translates %r" % (where, index, english[index], base))
        if index in rows:
            fail("%s: phrase %d translated twice" % (where, index))
        if text and signature(text) != signature(base):
            fail("%s: phrase %d: the translation's printf conversions differ from %r" % (where, index, base))
        rows[index] = text
    return rows


def record(index, data, where):
    if len(data) >= RECORD_TEXT:
        fail("%s: %d bytes do not fit a record" % (where, len(data)))
    return struct.pack("<i", index) + data + b"\0" * (RECORD_TEXT - len(data))


def phrase_file(rows, codec, limit, name):
    out = []
    for index in sorted(rows):
        text = rows[index]
        if not text:
            continue
        try:
            data = text.encode(codec)
        except UnicodeEncodeError as e:
            fail("%s phrase %d: %s" % (name, index, e))
        if limit and len(data) > limit:
            fail("%s phrase %d is longer than %d bytes" % (name, index, limit))
        out.append(record(index, data, "%s phrase %d" % (name, index)))
    out.append(record(0, b"", name))
    return b"".join(out)


def chart_file(path):
    charts = []
    for lineno, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        where = "%s:%d" % (path, lineno)
        if len(fields) != 1 + KEYS:
            fail("%s: want a chart name and %d key texts" % (where, KEYS))
        if fields[0] not in CHART_NAMES:
            fail("%s: unknown chart %r" % (where, fields[0]))
        keys = []
        for k, text in enumerate(fields[1:]):
            data = unescape(text, where).encode("utf-8")
            if len(data) >= CHART_KEY_BYTES:
                fail("%s: key %d text too long" % (where, k))
            keys.append(data + b"\0" * (CHART_KEY_BYTES - len(data)))
        name = fields[0].encode("ascii")
        charts.append(name + b"\0" * (CHART_NAME_BYTES - len(name)) + b"".join(keys))
    if len(charts) > CHART_SLOTS:
        fail("%s: more than %d charts" % (path, CHART_SLOTS))
    empty = b"\0" * (CHART_NAME_BYTES + KEYS * CHART_KEY_BYTES)
    return b"".join(charts) + empty * (CHART_SLOTS - len(charts))




def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--phrase-table", required=True)
    parser.add_argument("--sources", required=True, help="folder of the <lang>.tsv and <lang>.charts files")
    parser.add_argument("--root", required=True, help="handset root (etc/ is written)")
    parser.add_argument("--locales", required=True, help="folder of the per-language files")
    args = parser.parse_args()

    english = english_rows(args.phrase_table)
    for index, text in english.items():
        if signature(text) is None:
            fail("English phrase %d %r is not a format the program accepts" % (index, text))
    write_if_changed(os.path.join(args.root, "etc", "Kyru-phrases.bin"),
                     phrase_file(english, "latin-1", ENGLISH_MAX, "English"))
    write_if_changed(os.path.join(args.root, "etc", "Kyru-plov.bin"),
                     chart_file(os.path.join(args.sources, "en.charts")))
    for lang, language in sorted(LANGUAGES.items()):
        translations = read_translations(os.path.join(args.sources, lang + ".tsv"), english)
        folder = os.path.join(args.locales, lang)
        write_if_changed(os.path.join(folder, "Kyru-dictionary.bin"),
                         phrase_file(translations, language["codec"], 0, lang))
        write_if_changed(os.path.join(folder, "Kyru-plov.bin"),
                         chart_file(os.path.join(args.sources, lang + ".charts")))


if __name__ == "__main__":
    main()
