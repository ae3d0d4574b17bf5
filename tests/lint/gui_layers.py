#!/usr/bin/env python3
"""The gui's includes go one way.

    gui_layers.py SOURCE-ROOT

Reads every #include of gui/ and fails on one that goes up a layer, into lib's private headers
(anything but include/kyru/ and platform/), or into another folder's *_private.h. The layers, top
to bottom (README.md, "Layout"):

    runtime/ ; apps/ services/ secd_*/ netclients/ ; engine/ ; markup/ ; render/ ; device/ ; base/

A file may include its own layer and the layers below it. The upward includes that remain are
listed in KNOWN_UPWARD: the list may only shrink and must reach empty. An include that goes up and
is not listed fails, and so does a listed one that is gone (take it off the list).
"""
import pathlib
import re
import sys

LAYERS = [
    ['runtime'],
    ['apps', 'services', 'secd_reqApi', 'secd_common', 'netclients'],
    ['engine'],
    ['markup'],
    ['render'],
    ['device'],
    ['base'],
]
LAYER_OF = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}

# Headers a gui file may include besides the gui's own: lib's public headers, our platform layer.
PUBLIC_PREFIXES = ('kyru/', 'platform/')

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_SUFFIXES = {'.h', '.cpp', '.hpp', '.cc', '.c', '.inc'}

# Upward includes still to be removed: "including file -> included header". This list may only
# shrink; it must reach empty.
KNOWN_UPWARD = set('''
'''.split('\n')) - {''}


def folder_of(path):
    """The layer folder of a gui path ("gui/engine/x.h" -> "engine"), or None for gui/ itself."""
    parts = pathlib.PurePosixPath(path).parts
    return parts[1] if len(parts) > 2 and parts[0] == 'gui' else None


def faults_of(source, header):
    """Why source may not include header (a list, empty when it may)."""
    faults = []
    if header.startswith('lib/'):
        return ['a private header of lib (only include/kyru/ is public)']
    if not header.startswith('gui/'):
        if not header.startswith(PUBLIC_PREFIXES):
            faults.append('a header outside the gui, include/kyru/ and platform/')
        return faults
    own, other = folder_of(source), folder_of(header)
    if other is None or other not in LAYER_OF:
        return ['a gui header outside the layer folders']
    if own is None:
        return faults
    if own not in LAYER_OF:
        return ['a file outside the layer folders']
    if other != own and pathlib.PurePosixPath(header).stem.endswith('_private'):
        faults.append('another folder\'s private header')
    if LAYER_OF[other] < LAYER_OF[own]:
        faults.append(f'up a layer ({own}/ includes {other}/)')
    return faults


# The rule itself, on cases whose answer is known: a checker that lets everything through passes
# every tree, so it is checked before it reads one.
RULE_CASES = [
    ('gui/base/strutil.cpp', 'gui/engine/regions.h', False),
    ('gui/render/painters.cpp', 'gui/apps/home.h', False),
    ('gui/markup/parser.cpp', 'lib/ipc/frame.h', False),
    ('gui/apps/home.cpp', 'gui/services/http_private.h', False),
    ('gui/services/http_client.cpp', 'gui/services/http_private.h', True),
    ('gui/apps/home.cpp', 'gui/services/http.h', True),
    ('gui/runtime/startup.cpp', 'gui/apps/home.h', True),
    ('gui/engine/regions.cpp', 'gui/base/reqlist.h', True),
    ('gui/device/display_power.cpp', 'gui/render/layers.h', False),
    ('gui/engine/regions.cpp', 'kyru/status.h', True),
    ('gui/engine/regions.cpp', 'platform/log.h', True),
]


def rule_holds():
    wrong = [(s, h) for s, h, allowed in RULE_CASES if (not faults_of(s, h)) != allowed]
    for source, header in wrong:
        print(f'the rule answers wrongly for {source} -> {header}')
    return not wrong


def includes(root):
    for path in sorted((root / 'gui').rglob('*')):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        source = path.relative_to(root).as_posix()
        for header in INCLUDE.findall(path.read_text(errors='replace')):
            yield source, header


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.').resolve()
    if not rule_holds():
        return 1
    failures, met = [], set()
    for source, header in includes(root):
        faults = faults_of(source, header)
        if not faults:
            continue
        entry = f'{source} -> {header}'
        if entry in KNOWN_UPWARD and faults == [f for f in faults if f.startswith('up a layer')]:
            met.add(entry)
            continue
        failures.append(f'{entry}: {"; ".join(faults)}')
    for entry in sorted(KNOWN_UPWARD - met):
        failures.append(f'{entry}: listed as a known upward include but not met; take it off the list')
    for line in failures:
        print(line)
    if failures:
        print(f'{len(failures)} include(s) break the gui\'s layers')
        return 1
    print(f'gui includes go down ({len(met)} known upward includes left)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
