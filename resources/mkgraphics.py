#!/usr/bin/env python3
"""Makes the handset's pictures from the graphics manifest.

Every picture is a plain, clear shape of the size the layout needs: bands and panels for the
screen's chrome, rounded rows for highlights, letter badges for icons, batteries and signal bars
whose family members differ visibly. Frame strips hold their frames side by side. The PNG files
are written with zlib alone (IHDR, IDAT, IEND; nothing a decoder could warn about).

    mkgraphics.py MANIFEST OUTDIR [STAMP]
"""
import os
import struct
import sys
import zlib

# A 5 x 7 font for the letters on badges and big pictures.
FONT = {
    'A': ".###.#...##...#######...##...##...#", 'B': "####.#...#####.#...##...##...#####.",
    'C': ".###.#...##....#....#....#...#.###.", 'D': "####.#...##...##...##...##...#####.",
    'E': "######....####.#....#....#....#####", 'F': "######....####.#....#....#....#....",
    'G': ".###.#...##....#.####...##...#.###.", 'H': "#...##...#######...##...##...##...#",
    'I': ".###...#....#....#....#....#...###.", 'K': "#...##..#.###..#..#.#...##...##...#",
    'L': "#....#....#....#....#....#....#####", 'M': "#...###.###.#.##...##...##...##...#",
    'N': "#...###..##.#.##..###...##...##...#", 'O': ".###.#...##...##...##...##...#.###.",
    'P': "####.#...##...#####.#....#....#....", 'R': "####.#...##...#####.#.#..#..#.#...#",
    'S': ".#####....#.....###.....#....#####.", 'T': "#####..#....#....#....#....#....#..",
    'U': "#...##...##...##...##...##...#.###.", 'V': "#...##...##...##...#.#.#..#.#...#..",
    'W': "#...##...##...##.#.##.#.##.#.#.#.#.", 'X': "#...##...#.#.#...#...#.#.#...##...#",
    'Y': "#...##...#.#.#...#....#....#....#..", '0': ".###.#...##..###.#.###..##...#.###.",
    '1': "..#...##....#....#....#....#...###.", '2': ".###.#...#....#..##..#...#....#####",
    '!': "..#....#....#....#....#.........#..", '?': ".###.#...#....#...#...#.........#..",
    ' ': "." * 35,
}


class Canvas:
    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.px = [list(background) for _ in range(width * height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            c = list(colour) + [255] * (4 - len(colour))
            self.px[y * self.width + x] = c

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0 + 1, colour)
        self.rect(x0, y1 - 1, x1, y1, colour)
        self.rect(x0, y0, x0 + 1, y1, colour)
        self.rect(x1 - 1, y0, x1, y1, colour)

    def gradient(self, x0, y0, x1, y1, top, bottom):
        span = max(1, y1 - y0 - 1)
        for y in range(y0, y1):
            t = (y - y0) / span
            c = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
            self.rect(x0, y, x1, y + 1, c)

    def rounded(self, x0, y0, x1, y1, colour, radius=3, top=True, bottom=True):
        for y in range(y0, y1):
            for x in range(x0, x1):
                dx = max(x0 + radius - 1 - x, x - (x1 - radius), 0)
                dy = 0
                if top and y < y0 + radius:
                    dy = y0 + radius - 1 - y
                if bottom and y >= y1 - radius:
                    dy = y - (y1 - radius)
                if dx and dy and dx * dx + dy * dy > (radius - 0.5) ** 2:
                    continue
                self.put(x, y, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def triangle(self, points, colour):
        (ax, ay), (bx, by), (cx, cy) = points
        def side(px, py, qx, qy, rx, ry):
            return (px - rx) * (qy - ry) - (qx - rx) * (py - ry)
        for y in range(self.height):
            for x in range(self.width):
                p = (x + 0.5, y + 0.5)
                d1 = side(p[0], p[1], ax, ay, bx, by)
                d2 = side(p[0], p[1], bx, by, cx, cy)
                d3 = side(p[0], p[1], cx, cy, ax, ay)
                if not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0)):
                    self.put(x, y, colour)

    def text(self, x, y, text, colour, scale=1):
        for ch in text:
            pattern = FONT.get(ch.upper(), FONT['?'])
            for i, bit in enumerate(pattern):
                if bit == '#':
                    self.rect(x + (i % 5) * scale, y + (i // 5) * scale,
                              x + (i % 5 + 1) * scale, y + (i // 5 + 1) * scale, colour)
            x += 6 * scale

    def blit(self, other, x0, y0):
        for y in range(other.height):
            for x in range(other.width):
                c = other.px[y * other.width + x]
                if c[3]:
                    self.put(x0 + x, y0 + y, c)

    def png(self):
        opaque = all(p[3] == 255 for p in self.px)
        channels = 3 if opaque else 4
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for p in self.px[y * self.width:(y + 1) * self.width]:
                raw.extend(p[:channels])
        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
        header = struct.pack('>IIBBBBB', self.width, self.height, 8, 2 if opaque else 6, 0, 0, 0)
        return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


WHITE = (255, 255, 255)
DARK = (33, 76, 96)


def rgb(args, i=0):
    return tuple(int(v) for v in args[i:i + 3])


def draw_band(c, f, args):
    c.gradient(0, 0, c.width, c.height, rgb(args), rgb(args, 3))
    c.rect(0, c.height - 1, c.width, c.height, (10, 20, 30))


def draw_panel(c, f, args):
    c.gradient(0, 0, c.width, c.height, rgb(args), rgb(args, 3))
    for y in range(10, c.height, 20):
        c.rect(8, y, c.width - 8, y + 1, (236, 240, 246))


def draw_button(c, f, args):
    base = rgb(args)
    light = tuple(min(255, v + 60) for v in base)
    c.rounded(0, 0, c.width, c.height, (10, 14, 20), 4)
    c.rounded(1, 1, c.width - 1, c.height - 1, base, 3)
    c.rect(3, 2, c.width - 3, 3, light)


def draw_menu(c, f, args):
    part = args[0]
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    top = 4 if part == 'top' else 0
    c.rect(6, top, c.width, c.height, WHITE)
    c.rect(6, top, 7, c.height, (120, 130, 140))
    c.rect(c.width - 1, top, c.width, c.height, (120, 130, 140))
    if part == 'top':
        c.rect(6, top, c.width, top + 1, (120, 130, 140))
    if part == 'bottom':
        c.rect(6, c.height - 1, c.width, c.height, (120, 130, 140))
    else:
        c.rect(10, c.height - 1, c.width - 4, c.height, (220, 224, 230))


def draw_arrow(c, f, args):
    w, h = c.width, c.height
    colour = (255, 255, 255)
    shapes = {'left': [(w, 0), (w, h), (0, h / 2)], 'right': [(0, 0), (0, h), (w, h / 2)],
              'up': [(0, h), (w, h), (w / 2, 0)], 'down': [(0, 0), (w, 0), (w / 2, h)]}
    c.triangle(shapes[args[0]], colour)


def draw_row(c, f, args):
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    colour = rgb(args)
    part = args[3]
    top = part in ('1line', 'upper')
    bottom = part in ('1line', 'lower')
    c.rounded(1, 1 if top else 0, c.width - 1, c.height - 1 if bottom else c.height, colour, 4, top, bottom)
    light = tuple(min(255, v + 40) for v in colour)
    if top:
        c.rect(4, 2, c.width - 4, 3, light)


def draw_tall(c, f, args):
    part, colour = args[0], rgb(args, 1)
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    c.rect(2, 0, 3, c.height, colour)
    c.rect(c.width - 3, 0, c.width - 2, c.height, colour)
    if part == 'top':
        c.rect(2, 1, c.width - 2, 2, colour)
        c.rect(3, 2, c.width - 3, c.height, (250, 250, 250))
    elif part == 'bot':
        c.rect(2, c.height - 2, c.width - 2, c.height - 1, colour)
        c.rect(3, 0, c.width - 3, c.height - 2, (250, 250, 250))
    else:
        c.rect(3, 0, c.width - 3, c.height, (250, 250, 250))


def draw_field(c, f, args):
    part = args[0]
    c.rect(0, 0, c.width, c.height, WHITE)
    c.rect(0, 0, c.width, 1, (48, 116, 168))
    c.rect(0, c.height - 1, c.width, c.height, (48, 116, 168))
    if part == 'left':
        c.rect(0, 0, 1, c.height, (48, 116, 168))
    if part == 'right':
        c.rect(c.width - 1, 0, c.width, c.height, (48, 116, 168))


def draw_scale(c, f, args):
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    c.rect(c.width // 2 - 2, 0, c.width // 2 + 2, c.height, (120, 130, 140))
    for y in range(0, c.height, 10):
        c.rect(0, y, c.width, y + 1, (33, 76, 96))


def draw_home(c, f, args):
    registered = args[0] == 'registered'
    highlight = int(args[1]) if len(args) > 1 else -1
    c.gradient(0, 0, c.width, c.height, (240, 246, 252), (200, 214, 230) if registered else (214, 214, 214))
    labels = ['D', 'S', 'G', 'P', 'L', '?']
    colours = [(160, 120, 20), (90, 90, 90), (30, 80, 200), (40, 140, 80), (40, 140, 80), (30, 80, 200)]
    for i in range(6):
        x, y = 12 + (i % 3) * 54, 14 + (i // 3) * 62
        if i == highlight:
            c.rounded(x - 4, y - 4, x + 48, y + 48, (48, 116, 168), 6)
        c.rounded(x, y, x + 44, y + 44, colours[i] if registered else (150, 150, 150), 6)
        c.text(x + 12, y + 8, labels[i], WHITE, 4)


def draw_volume(c, f, args):
    c.gradient(0, 0, c.width, c.height, (250, 252, 255), (220, 228, 238))
    label = ' '.join(args)
    c.text((c.width - len(label) * 12) // 2, 10, label, DARK, 2)
    for i in range(8):
        x = 16 + i * 18
        c.rect(x, 110 - i * 8, x + 12, 120, (48, 116, 168))


def draw_screen(c, f, args):
    label, colour = args[0], rgb(args, 1)
    c.gradient(0, 0, c.width, c.height, colour, (10, 10, 20))
    c.disc(c.width / 2, 80, 40, WHITE)
    c.disc(c.width / 2, 80, 30, colour)
    c.text((c.width - len(label) * 18) // 2, 150, label, WHITE, 3)


def battery_shape(c, x0, y0, w, h, cells, total, fill):
    tip = max(2, w // 12)
    c.rect(x0, y0, x0 + w - tip, y0 + h, (230, 230, 230))
    c.rect(x0 + 1, y0 + 1, x0 + w - tip - 1, y0 + h - 1, (30, 30, 30))
    c.rect(x0 + w - tip, y0 + h // 3, x0 + w, y0 + h - h // 3, (230, 230, 230))
    inner = w - tip - 4
    for i in range(cells):
        cx = x0 + 2 + i * inner // total
        c.rect(cx, y0 + 2, x0 + 2 + (i + 1) * inner // total - 1, y0 + h - 2, fill)


def draw_battery(c, f, args):
    frames, frame = f
    fw = c.width // frames
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    for k in range(frames):
        x0 = k * fw
        if args[0] == 'plug':
            cells = 4 if args[1] == '4' else 0
            battery_shape(c, x0 + 6, 1, fw - 6, c.height - 2, cells, 4, (60, 200, 60))
            c.rect(x0, c.height // 2 - 1, x0 + 5, c.height // 2 + 1, (255, 220, 0))
            c.rect(x0 + 1, 3, x0 + 2, c.height - 3, (255, 220, 0))
            if args[1] == 'none':
                c.rect(x0 + 10, c.height // 2, x0 + fw - 6, c.height // 2 + 1, (220, 40, 40))
        elif args[0] == 'charge':
            level = int(args[1])
            cells = min(4, level + k)
            battery_shape(c, x0, 1, fw, c.height - 2, cells, 4, (255, 200, 0))
        else:
            level = int(args[0])
            fill = (220, 40, 40) if level == 0 else (60, 200, 60)
            battery_shape(c, x0, 1, fw, c.height - 2, level, 4, fill)
            if level == 0:
                c.rect(x0 + 3, 3, x0 + 6, c.height - 3, fill)


def draw_bigbattery(c, f, args):
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    w, h = c.width, c.height
    c.rect(w // 3, 0, w - w // 3, 6, (230, 230, 230))
    c.rect(0, 6, w, h, (230, 230, 230))
    c.rect(3, 9, w - 3, h - 3, (20, 20, 30))
    if args[0] == 'bad':
        c.text((w - 30) // 2, h // 2 - 14, 'X', (220, 40, 40), 6)
        return
    level = int(args[0])
    cell = (h - 16) // 4
    for i in range(level):
        y1 = h - 6 - i * cell
        c.rect(6, y1 - cell + 3, w - 6, y1, (60, 200, 60) if level == 4 else (255, 200, 0))


def draw_signal(c, f, args):
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    if args[0] == 'none':
        c.text(1, 3, 'X', (220, 40, 40))
        for i in range(4):
            c.rect(8 + i * 2, c.height - 2, 9 + i * 2, c.height, (120, 120, 120))
        return
    bars = int(args[0])
    on = {'white': (255, 255, 255), 'yellow': (255, 220, 0), 'grey': (150, 150, 150)}[args[1]]
    off = (70, 70, 70)
    for i in range(4):
        x = 1 + i * 4
        top = c.height - 4 - i * 3
        c.rect(x, top, x + 3, c.height, on if i < bars else off)


def draw_badge(c, f, args):
    frames, _ = f
    letter, colour = args[0], rgb(args, 1)
    fw = c.width // frames
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    for k in range(frames):
        shade = tuple(min(255, v + k * 20) for v in colour)
        x0 = k * fw
        c.rounded(x0, 0, x0 + fw, c.height, shade, 3)
        c.text(x0 + (fw - 5) // 2, (c.height - 7) // 2, letter, WHITE)


def draw_spinner(c, f, args):
    frames, _ = f
    colour = rgb(args)
    fw = c.width // frames
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    import math
    for k in range(frames):
        for i in range(8):
            angle = 2 * math.pi * i / 8
            r = 2 if i == k % 8 else 1.2
            shade = colour if i == k % 8 else (170, 180, 190)
            c.disc(k * fw + fw / 2 + 5 * math.cos(angle), c.height / 2 + 5 * math.sin(angle), r, shade)


def draw_stream(c, f, args):
    frames, _ = f
    fw = c.width // frames
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    for k in range(frames):
        x0 = k * fw
        c.rounded(x0, 0, x0 + fw, c.height, (40, 60, 90), 3)
        if 'rx' in args[0]:
            for d in range(min(k + 1, 3)):
                c.rect(x0 + 2 + d * 4, 4, x0 + 4 + d * 4, 8, (60, 200, 60))
        if 'tx' in args[0]:
            for d in range(min(k + 1, 3)):
                c.rect(x0 + fw - 4 - d * 4, 9, x0 + fw - 2 - d * 4, 13, (255, 160, 40))


def draw_check(c, f, args):
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    c.rect(0, 0, c.width, c.height, DARK)
    c.rect(1, 1, c.width - 1, c.height - 1, WHITE)
    if args[0] == 'on':
        for i in range(5):
            c.rect(3 + i, 6 + i // 2, 5 + i, 8 + i // 2, (40, 140, 80))
            c.rect(7 + i, 9 - i, 9 + i, 11 - i, (40, 140, 80))


def draw_radio(c, f, args):
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    c.disc(c.width / 2, c.height / 2, c.width / 2, DARK)
    c.disc(c.width / 2, c.height / 2, c.width / 2 - 1.2, WHITE)
    if args[0] == 'on':
        c.disc(c.width / 2, c.height / 2, c.width / 4, (48, 116, 168))


def draw_lock(c, f, args):
    c.rect(0, 0, c.width, c.height, (0, 0, 0, 0))
    colour = (160, 120, 20)
    c.rect(1, 6, c.width - 1, c.height, colour)
    shift = 0 if args[0] == 'closed' else 4
    c.frame(3 + shift, 1, c.width - 3 + shift, 8, colour)
    c.rect(c.width // 2 - 1, 9, c.width // 2 + 1, 12, (30, 30, 30))


def draw_logo(c, f, args):
    c.rect(0, 0, c.width, c.height, (33, 76, 96))
    c.text(8, 9, 'KYRU', WHITE, 2)


KINDS = {name[5:]: fn for name, fn in globals().items() if name.startswith('draw_')}


def make(width, height, frames, kind, args):
    canvas = Canvas(width, height)
    KINDS[kind](canvas, (frames, 0), args)
    if all(p == canvas.px[0] for p in canvas.px):
        raise SystemExit('%s would be blank' % kind)
    return canvas


def read_manifest(path):
    entries = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith('#'):
                continue
            name, width, height, frames, kind = words[:5]
            entries.append((name, int(width), int(height), int(frames), kind, words[5:]))
    return entries


def main():
    manifest, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    for name, width, height, frames, kind, args in read_manifest(manifest):
        data = make(width, height, frames, kind, args).png()
        path = os.path.join(outdir, name)
        with open(path + '.tmp', 'wb') as f:
            f.write(data)
        os.replace(path + '.tmp', path)
    if len(sys.argv) > 3:
        open(sys.argv[3], 'w').close()


if __name__ == '__main__':
    main()
