#!/usr/bin/env python3
"""Draws the pictures of Daskor's main window and About box and writes them
as Windows resource files, with the resource script that names them.

    gen_pictures.py OUTPUT_FOLDER

Writes:
  terminal.bmp        bitmap 500: the terminal, 260 x 638, 24 bits; the colour
                      at (0, 0) is the background that the window shape leaves out
  key_01..25.bmp      bitmaps 501..525: keys 1 to 25 as drawn on the terminal
  pressed_01..26.bmp  bitmaps 526..551: keys 1 to 26 pressed, drawn at the
                      key's picture origin
  about.bmp           bitmap 1043: the About box banner
  daskor.ico          icon 1061: the program icon (16 and 32 pixels)
  hand.cur            cursor 1042: the hand over the About box links
  DaskorPictures.rc   the resource lines of all of them

The key geometry below is the click table of the main window
(core/TerminalKeys.cpp); a test checks that the two agree.
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 260, 638
BACKGROUND = (255, 0, 255)

# key: (left, right, top, bottom, origin x, origin y), as the main window tests clicks.
KEYS = {
    1: (60, 95, 329, 369, 58, 327),
    2: (157, 192, 329, 369, 155, 327),
    3: (68, 96, 402, 421, 66, 400),
    4: (152, 184, 402, 421, 154, 400),
    5: (110, 143, 402, 427, 109, 405),
    6: (110, 143, 443, 468, 109, 442),
    7: (73, 105, 423, 451, 71, 425),
    8: (148, 180, 423, 451, 146, 425),
    9: (68, 96, 457, 475, 66, 455),
    10: (156, 184, 457, 475, 154, 455),
}
for row, (top, bottom, oy) in enumerate([(484, 504, 482), (514, 534, 512), (542, 566, 542), (573, 594, 571)]):
    for column, (left, ox) in enumerate([(70, 68), (100, 98), (130, 128), (160, 158)]):
        KEYS[11 + row * 4 + column] = (left, left + 22, top, bottom, ox, oy)

# 5 x 7 glyphs.
GLYPHS = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'B': ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'F': ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'H': ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'W': ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    'X': ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    'Y': ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    '0': ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '3': ["11111", "00010", "00100", "00010", "00001", "10001", "01110"],
    '4': ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    '5': ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    '6': ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    '7': ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    '8': ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    '9': ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    '.': ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    '-': ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    '*': ["00000", "10101", "01110", "11111", "01110", "10101", "00000"],
    '#': ["01010", "01010", "11111", "01010", "11111", "01010", "01010"],
    ':': ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    ' ': ["00000"] * 7,
}


class Canvas:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.rows = [[colour] * width for _ in range(height)]

    def copy(self):
        other = Canvas.__new__(Canvas)
        other.width, other.height = self.width, self.height
        other.rows = [list(r) for r in self.rows]
        return other

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(y0, 0), min(y1, self.height - 1) + 1):
            row = self.rows[y]
            for x in range(max(x0, 0), min(x1, self.width - 1) + 1):
                row[x] = colour

    def rounded(self, x0, y0, x1, y1, radius, colour):
        """A filled rectangle with rounded corners (inclusive bounds)."""
        for y in range(y0, y1 + 1):
            inset = 0
            dy = None
            if y < y0 + radius:
                dy = y0 + radius - y - 0.5
            elif y > y1 - radius:
                dy = y - (y1 - radius) - 0.5
            if dy is not None:
                inset = radius - math.sqrt(max(radius * radius - dy * dy, 0))
            self.rect(x0 + int(round(inset)), y, x1 - int(round(inset)), y, colour)

    def crop(self, x0, y0, x1, y1):
        part = Canvas(x1 - x0 + 1, y1 - y0 + 1, (0, 0, 0))
        for y in range(y0, y1 + 1):
            part.rows[y - y0] = list(self.rows[y][x0:x1 + 1])
        return part

    def text(self, x, y, text, colour, scale=1):
        for ch in text:
            glyph = GLYPHS[ch]
            for gy, line in enumerate(glyph):
                for gx, bit in enumerate(line):
                    if bit == '1':
                        self.rect(x + gx * scale, y + gy * scale, x + gx * scale + scale - 1,
                                  y + gy * scale + scale - 1, colour)
            x += 6 * scale

    def text_centred(self, cx, cy, text, colour, scale=1):
        width = len(text) * 6 * scale - scale
        self.text(cx - width // 2, cy - (7 * scale) // 2, text, colour, scale)

    def triangle(self, cx, cy, size, direction, colour):
        """A filled arrow head pointing up, down, left or right."""
        for i in range(size):
            half = i
            if direction == 'up':
                self.rect(cx - half, cy - size // 2 + i, cx + half, cy - size // 2 + i, colour)
            elif direction == 'down':
                self.rect(cx - half, cy + size // 2 - i, cx + half, cy + size // 2 - i, colour)
            elif direction == 'left':
                self.rect(cx - size // 2 + i, cy - half, cx - size // 2 + i, cy + half, colour)
            else:
                self.rect(cx + size // 2 - i, cy - half, cx + size // 2 - i, cy + half, colour)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def darker(c, f=0.75):
    return tuple(int(v * f) for v in c)


def lighter(c, f=0.35):
    return mix(c, (255, 255, 255), f)


# ---------------------------------------------------------------- the terminal

def body_edges(y):
    """Left and right edge of the terminal's body on row y, or None."""
    top, bottom = 2, HEIGHT - 3
    if y < top or y > bottom:
        return None
    if y < 300:
        left, radius, corner_y = 6.0, 36, top + 36
        if y < corner_y:
            dy = corner_y - y - 0.5
            left += radius - math.sqrt(max(radius * radius - dy * dy, 0))
    elif y < 360:
        t = (y - 300) / 60.0
        left = 6.0 + 24.0 * (1 - math.cos(math.pi * t)) / 2
    else:
        left, radius, corner_y = 30.0, 30, bottom - 30
        if y > corner_y:
            dy = y - corner_y - 0.5
            left += radius - math.sqrt(max(radius * radius - dy * dy, 0))
    left = int(round(left))
    return left, WIDTH - 1 - left


KEY_STYLES = {}
for k in (1, 2):
    KEY_STYLES[k] = ((58, 110, 190), (255, 255, 255), 'F%d' % k, 2, 8)
for k, label in ((3, 'ESC'), (4, 'BS'), (9, 'SH'), (10, 'FN')):
    KEY_STYLES[k] = ((84, 90, 100), (225, 228, 232), label, 1, 5)
for k, arrow in ((5, 'up'), (6, 'down'), (7, 'left'), (8, 'right')):
    KEY_STYLES[k] = ((92, 98, 108), (230, 232, 236), arrow, 0, 6)
for i, label in enumerate(['1', '2', '3', 'C', '4', '5', '6', '.', '7', '8', '9', '-', '*', '0', '#', 'OK']):
    face, ink = (222, 224, 228), (36, 40, 46)
    if label == 'C':
        face, ink = (206, 72, 62), (255, 255, 255)
    elif label == 'OK':
        face, ink = (66, 168, 92), (255, 255, 255)
    KEY_STYLES[11 + i] = (face, ink, label, 2 if len(label) == 1 else 1, 4)


def key_face(k):
    left, right, top, bottom, ox, oy = KEYS[k]
    return max(left, ox), max(top, oy), right, bottom


def draw_key(canvas, k, pressed):
    x0, y0, x1, y1 = key_face(k)
    face, ink, label, scale, radius = KEY_STYLES[k]
    shade = (30, 32, 36)
    if pressed:
        # Sunk into the body: no drop shadow, a darker face moved down and right.
        canvas.rounded(x0, y0, x1 + 1, y1 + 1, radius, shade)
        canvas.rounded(x0 + 1, y0 + 1, x1 + 1, y1 + 1, radius, darker(face, 0.72))
        dx = dy = 1
    else:
        canvas.rounded(x0 + 1, y0 + 2, x1 + 1, y1 + 2, radius, shade)
        canvas.rounded(x0, y0, x1, y1, radius, lighter(face, 0.3))
        canvas.rounded(x0, y0 + 1, x1, y1, radius, face)
        dx = dy = 0
    cx, cy = (x0 + x1) // 2 + dx, (y0 + y1) // 2 + dy
    if scale == 0:
        canvas.triangle(cx, cy, 9, label, ink if not pressed else darker(ink, 0.85))
    else:
        canvas.text_centred(cx + 1, cy + 1, label, ink if not pressed else darker(ink, 0.85), scale)


def draw_body():
    """The terminal without its keys."""
    c = Canvas(WIDTH, HEIGHT, BACKGROUND)
    rim, edge = (104, 110, 120), (34, 36, 42)
    for y in range(HEIGHT):
        edges = body_edges(y)
        if not edges:
            continue
        left, right = edges
        shade_y = 0.12 * (1 - y / HEIGHT)
        for x in range(left, right + 1):
            t = (x - left) / max(right - left, 1)
            colour = mix((74, 80, 90), (44, 47, 54), t)
            colour = mix(colour, (255, 255, 255), shade_y)
            if x - left < 2 or right - x < 2:
                colour = edge
            elif x - left < 4:
                colour = rim
            c.rows[y][x] = colour
    for y in (2, 3, HEIGHT - 3, HEIGHT - 4):
        edges = body_edges(y)
        if edges:
            c.rect(edges[0], y, edges[1], y, edge)

    # Scanner window and maker's mark.
    c.rounded(92, 8, 167, 19, 5, (96, 14, 20))
    c.rect(100, 11, 159, 12, (210, 70, 70))
    c.text_centred(130, 33, 'DASKOR', (206, 210, 216), 2)

    # Screen.
    c.rounded(20, 46, 239, 294, 14, (22, 24, 28))
    lcd = (178, 198, 168)
    ink = (38, 50, 38)
    c.rect(32, 58, 227, 282, lcd)
    c.rect(32, 58, 227, 59, darker(lcd, 0.8))
    c.rect(32, 58, 33, 282, darker(lcd, 0.8))
    c.rect(32, 58, 227, 78, ink)
    c.text(38, 61, 'DASKOR', lcd, 2)
    c.rect(196, 63, 218, 73, lcd)          # battery
    c.rect(219, 66, 221, 70, lcd)
    c.rect(198, 65, 212, 71, ink)
    c.rect(198, 65, 209, 71, lcd)
    for i, line in enumerate(['1 RECEIPT', '2 SHIPMENT', '3 INVENTORY', '4 PRICE CHECK', '5 EXCHANGE']):
        y = 92 + i * 30
        if i == 0:
            c.rect(34, y - 5, 225, y + 18, darker(lcd, 0.82))
        c.text(42, y, line, ink, 2)
    c.rect(32, 256, 227, 256, darker(lcd, 0.7))
    c.text(40, 266, 'F1 MENU', ink, 1)
    c.text(176, 266, 'F2 EXIT', ink, 1)

    # Status lights.
    for cx, colour in ((112, (72, 210, 100)), (148, (236, 168, 48))):
        c.rounded(cx - 4, 304, cx + 4, 312, 4, (24, 26, 30))
        c.rounded(cx - 3, 305, cx + 3, 311, 3, colour)

    # Speaker slots below the keys.
    for i in range(5):
        c.rounded(100, 606 + i * 5, 159, 607 + i * 5, 1, (30, 32, 37))

    # The centre of the arrow keys.
    c.rounded(119, 431, 134, 440, 4, (36, 38, 44))
    return c


def draw_terminal(body, pressed=None):
    """The terminal with its keys, key `pressed` pressed."""
    c = body.copy()
    for k in KEYS:
        draw_key(c, k, k == pressed)
    return c


def key_area(k):
    left, right, top, bottom, ox, oy = KEYS[k]
    return ox, oy, right + 2, bottom + 2


# ---------------------------------------------------------------- the About banner

def draw_about():
    c = Canvas(200, 52, (255, 255, 255))
    for y in range(52):
        for x in range(200):
            c.rows[y][x] = mix((58, 110, 190), (24, 40, 80), x / 199)
    c.rounded(10, 6, 33, 45, 5, (34, 36, 42))
    c.rect(14, 10, 29, 24, (178, 198, 168))
    for row in range(3):
        for column in range(3):
            c.rect(14 + column * 6, 29 + row * 5, 17 + column * 6, 31 + row * 5, (222, 224, 228))
    c.text(46, 10, 'DASKOR', (255, 255, 255), 3)
    c.text(48, 36, 'TASKS FOR TERMINALS', (200, 214, 240), 1)
    return c


# ---------------------------------------------------------------- icon and cursor

def draw_icon32():
    """(colour, alpha) rows of the program icon, 32 x 32."""
    c = Canvas(32, 32, (0, 0, 0))
    mask = Canvas(32, 32, (0, 0, 0))

    def block(x0, y0, x1, y1, colour, radius=0):
        for canvas, value in ((c, colour), (mask, (255, 255, 255))):
            if radius:
                canvas.rounded(x0, y0, x1, y1, radius, value)
            else:
                canvas.rect(x0, y0, x1, y1, value)

    block(7, 1, 24, 30, (34, 36, 42), 5)
    block(8, 2, 23, 29, (70, 76, 86), 4)
    block(10, 5, 21, 14, (178, 198, 168))
    block(10, 5, 21, 7, (38, 50, 38))
    for row in range(3):
        for column in range(3):
            colour = (66, 168, 92) if (row, column) == (2, 2) else (222, 224, 228)
            block(10 + column * 4, 17 + row * 4, 12 + column * 4, 19 + row * 4, colour)
    return [[(c.rows[y][x], mask.rows[y][x][0]) for x in range(32)] for y in range(32)]


def half_size(rows):
    """2 x 2 pixels into one, colours weighted by their alpha."""
    size = len(rows) // 2
    out = []
    for y in range(size):
        line = []
        for x in range(size):
            px = [rows[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
            alpha = sum(a for _, a in px)
            if alpha == 0:
                line.append(((0, 0, 0), 0))
                continue
            colour = tuple(sum(c[i] * a for c, a in px) // alpha for i in range(3))
            line.append((colour, alpha // 4))
        out.append(line)
    return out


HAND = [
    "     ##         ",
    "    #..#        ",
    "    #..#        ",
    "    #..#        ",
    "    #..#        ",
    "    #..###      ",
    "    #..#..##    ",
    "    #..#..#.##  ",
    " ## #..#..#.#.# ",
    "#..##........#.#",
    "#...#..........#",
    " #.............#",
    "  #............#",
    "  #...........# ",
    "   #..........# ",
    "   #.........#  ",
    "    #........#  ",
    "    #........#  ",
    "    ##########  ",
]
HAND_HOTSPOT = (5, 0)


# ---------------------------------------------------------------- file formats

def bmp_bytes(canvas):
    """A 24-bit bottom-up Windows bitmap file."""
    stride = (canvas.width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray()
        for r, g, b in canvas.rows[y]:
            row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        pixels += row
    header = struct.pack('<IiiHHIIiiII', 40, canvas.width, canvas.height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(pixels), 0, 0, 14 + len(header))
    return file_header + header + pixels


def dib_32(rows):
    """The image of an icon or cursor entry: a 32-bit colour bitmap with alpha
    and its 1-bit AND mask, both bottom-up, with the doubled height."""
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in range(size - 1, -1, -1):
        for (r, g, b), a in rows[y]:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        bits = bytearray(mask_stride)
        for x in range(size):
            if rows[y][x][1] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + mask


def icon_file(images, kind=1, hotspots=None):
    """An .ico (kind 1) or .cur (kind 2) file of square images."""
    out = struct.pack('<HHH', 0, kind, len(images))
    offset = 6 + 16 * len(images)
    data = b''
    for i, rows in enumerate(images):
        size = len(rows)
        image = dib_32(rows)
        if kind == 1:
            planes, bits = 1, 32
        else:
            planes, bits = hotspots[i]
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, planes, bits, len(image), offset + len(data))
        data += image
    return out + data


def hand_cursor():
    size = 32
    black, white = ((0, 0, 0), 255), ((255, 255, 255), 255)
    rows = [[((0, 0, 0), 0)] * size for _ in range(size)]
    for y, line in enumerate(HAND):
        for x, ch in enumerate(line):
            if ch == '#':
                rows[y][x] = black
            elif ch == '.':
                rows[y][x] = white
    return icon_file([rows], kind=2, hotspots=[HAND_HOTSPOT])


def write_if_changed(path, data):
    try:
        with open(path, 'rb') as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, 'wb') as f:
        f.write(data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = []  # (resource id, type, file name)

    body = draw_body()
    terminal = draw_terminal(body)
    assert terminal.rows[0][0] == BACKGROUND
    write_if_changed(os.path.join(out, 'terminal.bmp'), bmp_bytes(terminal))
    files.append((500, 'BITMAP', 'terminal.bmp'))
    for k in range(1, 26):
        name = 'key_%02d.bmp' % k
        write_if_changed(os.path.join(out, name), bmp_bytes(terminal.crop(*key_area(k))))
        files.append((500 + k, 'BITMAP', name))
    for k in range(1, 27):
        pressed = draw_terminal(body, pressed=k)
        name = 'pressed_%02d.bmp' % k
        write_if_changed(os.path.join(out, name), bmp_bytes(pressed.crop(*key_area(k))))
        files.append((525 + k, 'BITMAP', name))
    write_if_changed(os.path.join(out, 'about.bmp'), bmp_bytes(draw_about()))
    files.append((1043, 'BITMAP', 'about.bmp'))
    write_if_changed(os.path.join(out, 'daskor.ico'), icon_file([draw_icon32(), half_size(draw_icon32())]))
    files.append((1061, 'ICON', 'daskor.ico'))
    write_if_changed(os.path.join(out, 'hand.cur'), hand_cursor())
    files.append((1042, 'CURSOR', 'hand.cur'))

    rc = '// Generated by gen_pictures.py; do not edit.\n'
    for rid, kind, name in files:
        path = os.path.join(os.path.abspath(out), name).replace('\\', '/')
        rc += '%d %s "%s"\n' % (rid, kind, path)
    write_if_changed(os.path.join(out, 'DaskorPictures.rc'), rc.encode('ascii'))


if __name__ == '__main__':
    main()
