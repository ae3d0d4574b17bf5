#!/usr/bin/env python3
"""Seams stay honest.

A seam stands in for a module that is not built yet. Two things go wrong with them unnoticed:
- a seam that answers silently hides from `handset log` that the behaviour behind it is missing,
  and a seam variable cannot say when it is used at all;
- once the module lands, a leftover weak seam either lingers beside the real definition in the
  gui's static module library or, for a name that libkyru exports, wins over the library's
  definition in the program (a definition in the executable comes first).

    seam_check.py SOURCE-ROOT ARCHIVE...

The first check reads every *_seam.cpp under the source root's gui/ and lib/; the second reads the
symbols of the archives the gui links (its module library, the platform libraries and libkyru's
static twin): a name defined weak in a seam object and strong anywhere else fails.
"""
import pathlib
import re
import subprocess
import sys

SEAM_DEFINITION = re.compile(r'KYRU_SEAM\s+([^;{]*?)([{;])')
STRONG_TYPES = set('TDBR')
WEAK_TYPES = set('WV')


def body_at(text, brace):
    depth = 0
    for at in range(brace, len(text)):
        if text[at] == '{':
            depth += 1
        elif text[at] == '}':
            depth -= 1
            if depth == 0:
                return text[brace:at + 1]
    return text[brace:]


def silent_seams(root):
    faults = []
    for area in ('gui', 'lib'):
        for path in sorted((root / area).rglob('*_seam.cpp')):
            text = path.read_text()
            for match in SEAM_DEFINITION.finditer(text):
                head, end = match.group(1).strip(), match.group(2)
                where = f'{path.relative_to(root)}:{text.count(chr(10), 0, match.start()) + 1}'
                if end == ';' or '(' not in head:
                    faults.append(f'{where}: seam variable "{head}" cannot log its use; make it a function')
                    continue
                if 'KYRU_SEAM_ONCE' not in body_at(text, match.end() - 1):
                    name = re.search(r'(\w+)\s*\(', head).group(1)
                    faults.append(f'{where}: seam {name} answers without its log line')
    return faults


def symbols(archive):
    out = subprocess.run(['nm', '-A', '--defined-only', archive], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 3:
            continue
        where, kind, name = fields[0], fields[1], fields[2]
        member = where.rsplit(':', 2)[-2] if where.count(':') >= 2 else where
        yield member, kind, name


def shadowed_seams(archives):
    weak, strong = {}, {}
    for archive in archives:
        for member, kind, name in symbols(archive):
            if '_seam' in member and kind in WEAK_TYPES:
                weak.setdefault(name, member)
            elif kind in STRONG_TYPES:
                strong.setdefault(name, member)
    return [f'{name}: a seam in {weak[name]} and built in {strong[name]}; delete the seam'
            for name in sorted(set(weak) & set(strong))]


def main():
    root = pathlib.Path(sys.argv[1])
    faults = silent_seams(root) + shadowed_seams(sys.argv[2:])
    for fault in faults:
        print(fault)
    if not faults:
        print('seams ok')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
