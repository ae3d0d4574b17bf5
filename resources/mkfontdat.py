#!/usr/bin/env python3
"""Wraps an sfnt font (TrueType) in the handset's font file format.

The file is a 28-byte header followed by the font: 20 bytes the driver does not read (a label
here), the payload's length (uint32, little-endian) and its checksum: the sum modulo 2^32 of the
payload read as little-endian uint32 words (length / 4 of them).

    mkfontdat.py FONT.ttf OUT [OUT...]
"""
import os
import struct
import sys


def wrap(payload):
    words = len(payload) // 4
    checksum = sum(struct.unpack('<%dI' % words, payload[:words * 4])) & 0xFFFFFFFF
    label = b'KYRU FONT 1'.ljust(20, b'\0')
    return label + struct.pack('<II', len(payload), checksum) + payload


def main():
    with open(sys.argv[1], 'rb') as f:
        data = wrap(f.read())
    for out in sys.argv[2:]:
        os.makedirs(os.path.dirname(out) or '.', exist_ok=True)
        with open(out + '.tmp', 'wb') as f:
            f.write(data)
        os.replace(out + '.tmp', out)


if __name__ == '__main__':
    main()
