#!/usr/bin/env python3
"""Builds the compiled deck: the deck files, in the order given, inside one "btxml" root, written
as the C++ constant CompiledDeck (NUL-terminated).

    embed_deck.py OUTPUT.cpp DECK.xml...

Each deck file holds one "deck" element whose id is the file's name."""
import os
import re
import sys


def literal_lines(text):
    for line in text.splitlines(keepends=True):
        out = []
        for ch in line.encode("latin-1"):
            c = chr(ch)
            if c == "\\":
                out.append("\\\\")
            elif c == '"':
                out.append('\\"')
            elif c == "\n":
                out.append("\\n")
            elif c == "\t":
                out.append("\\t")
            elif 32 <= ch < 127 and c != "?":
                out.append(c)
            else:
                out.append("\\%03o" % ch)
        yield '"' + "".join(out) + '"'


def main():
    output, decks = sys.argv[1], sys.argv[2:]
    parts = ['<?xml version="1.0" encoding="ISO-8859-1"?>\n<btxml>\n']
    for path in decks:
        with open(path, encoding="latin-1") as f:
            text = f.read()
        name = os.path.splitext(os.path.basename(path))[0]
        if not re.search(r'<deck\s+id="%s"\s*>' % re.escape(name), text):
            sys.exit("%s: no deck element with id \"%s\"" % (path, name))
        parts.append(text if text.endswith("\n") else text + "\n")
    parts.append("</btxml>\n")
    document = "".join(parts)
    body = "\n".join(literal_lines(document))
    code = (
        "// Generated from gui/engine/deck/*.xml by cmake/embed_deck.py: edit the deck files instead.\n"
        '#include "gui/engine/compiled_deck.h"\n\n'
        "const char CompiledDeck[] =\n" + body + ";\n"
        "const size_t CompiledDeckLength = sizeof CompiledDeck - 1;\n"
    )
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(code)
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
