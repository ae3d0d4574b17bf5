#!/usr/bin/env python3
"""The handset's pictures: every picture of the manifest is made with its size and is not blank,
and every picture name the code and the decks use is in the manifest.

    check_graphics.py MANIFEST GRAPHICS_DIR SOURCE_DIR...
"""
import os
import re
import struct
import sys
import zlib

# Pieces the painters put row-picture names together from, not names of their own.
FRAGMENTS = {'.png', '1line.png', 'upper.png', 'lower.png', '_upper.png', '_lower.png', '_middle.png'}
# The user's own background and its icon: their presence switches the custom background on.
USER_FILES = {'customback.png', 'custombackicon.png'}
NAME = re.compile(r'"([A-Za-z0-9_%./]*\.png)"|\b(?:id|icon|href|backgnd)="([A-Za-z0-9_%]+\.png)"')


def read_manifest(path):
    entries = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if words and not words[0].startswith('#'):
                entries[words[0]] = (int(words[1]), int(words[2]))
    return entries


def png_pixels(path):
    """Width, height and the unfiltered scan lines of a PNG written without filters."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat, width, height = 8, b'', 0, 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height = struct.unpack('>II', body[:8])
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    return width, height, zlib.decompress(idat)


def used_names(roots):
    names = {}
    for root in roots:
        for folder, _, files in os.walk(root):
            for file in files:
                if not file.endswith(('.cpp', '.h', '.xml')):
                    continue
                path = os.path.join(folder, file)
                with open(path, errors='replace') as f:
                    for match in NAME.finditer(f.read()):
                        name = match.group(1) or match.group(2)
                        names.setdefault(name, path)
    return names


def main():
    manifest, graphics, roots = sys.argv[1], sys.argv[2], sys.argv[3:]
    entries = read_manifest(manifest)
    problems = []
    for name, (width, height) in sorted(entries.items()):
        path = os.path.join(graphics, name)
        if not os.path.exists(path):
            problems.append('%s: not made' % name)
            continue
        w, h, rows = png_pixels(path)
        if (w, h) != (width, height):
            problems.append('%s: %dx%d, the manifest says %dx%d' % (name, w, h, width, height))
        stride = len(rows) // h
        pixels = set(rows[y * stride + 1:(y + 1) * stride] for y in range(h))
        if len(pixels) == 1 and len(set(next(iter(pixels)))) <= 1:
            problems.append('%s: blank' % name)
    families = {}
    for name in entries:
        families.setdefault(re.sub(r'\d+', '#', name), []).append(name)
    for members in families.values():
        seen = {}
        for name in sorted(members):
            path = os.path.join(graphics, name)
            if os.path.exists(path):
                pixels = png_pixels(path)[2]
                if pixels in seen:
                    problems.append('%s looks the same as %s' % (name, seen[pixels]))
                seen[pixels] = name
    for name, where in sorted(used_names(roots).items()):
        if name.startswith('/var/tmp/') or name in FRAGMENTS or os.path.basename(name) in USER_FILES:
            continue
        if name.startswith('/usr/share/graphics/'):
            name = name[len('/usr/share/graphics/'):]
        if '%' in name:
            pattern = re.compile('^' + re.escape(name).replace('%d', r'\d+').replace('%s', r'[A-Za-z0-9_]*') + '$')
            if not any(pattern.match(e) for e in entries):
                problems.append('%s (%s): no picture of this family' % (name, where))
        elif name not in entries:
            problems.append('%s (%s): used but not in the manifest' % (name, where))
    for p in problems:
        print(p)
    print('%d pictures checked, %d problems' % (len(entries), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
