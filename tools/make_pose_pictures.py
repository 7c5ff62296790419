#!/usr/bin/env python3
"""Draws the pose room's pictures procedurally and writes them as PNG files.

    tools/make_pose_pictures.py ART-DIR

ART-DIR is the sample disc's art folder (disc-src/pods/WIIART.POD/art).
The pictures are sources: they are committed under disc-src/ and converted
by the disc builder. Written, under ui/ unless said otherwise:

- the board pictures: foot/left_foot, foot/right_foot, hand/left_hand,
  hand/right_hand, Lung_base and foot_double_bg;
- the quadrant images of both feet, foot/double/right/tr_01 to _32 and br_,
  foot/double/left/tl_ and bl_: the quadrant of the foot picture filled
  with the colour of its image number, from blue (no weight) through green
  (the weight recorded at step-on, image 17) to red (twice it);
- the breathing pictures lungs/Breathe_0000 to _0029 (breathing in) and
  _0031 to _0060 (breathing out);
- the icons: icons/icon_border and the board, battery and notice icons, and
  the pose "Tree" with its board and remote forms (Tree_BB, Tree_WR);
- the remote pictures wiimote/Back, Hand_Mark, Hand_Glow and Hand_on_Mark;
- nohome (outside ui/): the notice that the HOME button is off.

Only the standard library is used (zlib for the PNG data).
"""

import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) gives (r, g, b, a), 0..255."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


CLEAR = (0, 0, 0, 0)
# Each board picture is a canvas of both feet (or hands), drawn one over the
# other at the same place: the left one fills the left half, the right one
# (mirrored) the right half.
PANEL = 128
FOOT_W, FOOT_H = 64, 128


def in_foot(x, y, mirror):
    """A sole seen from above: toes at the top, heel at the bottom; the right
    foot is the left one mirrored into the right half of the canvas."""
    if mirror:
        x = PANEL - 1 - x
    if x < 0 or x >= FOOT_W:
        return False
    u = x / FOOT_W
    v = y / FOOT_H
    # A wide ball, a narrow arch (on the inner side), a round heel.
    if v < 0.45:
        cx, cy, rx, ry = 0.52, 0.27, 0.44, 0.25
    elif v < 0.7:
        cx, cy, rx, ry = 0.45 + 0.1 * (v - 0.45), 0.55, 0.3, 0.3
    else:
        cx, cy, rx, ry = 0.48, 0.8, 0.34, 0.18
    return ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1.0


def foot_picture(mirror):
    def pixel(x, y):
        if not in_foot(x, y, mirror):
            return CLEAR
        edge = not (in_foot(x - 2, y, mirror) and in_foot(x + 2, y, mirror) and in_foot(x, y - 2, mirror)
                    and in_foot(x, y + 2, mirror))
        return (240, 240, 240, 255) if edge else (70, 80, 90, 150)
    return pixel


def ramp_colour(k):
    """Image k of 32: blue at 0, green at 16, red at 31."""
    t = k / 31.0
    if t < 0.5:
        s = t / 0.5
        return (int(40 * (1 - s)), int(90 + 130 * s), int(230 * (1 - s) + 40 * s))
    s = (t - 0.5) / 0.5
    return (int(40 + 215 * s), int(220 * (1 - s) + 40 * s), 40)


def quadrant_picture(mirror, top, k):
    r, g, b = ramp_colour(k)

    def pixel(x, y):
        if not in_foot(x, y, mirror):
            return CLEAR
        if (y < FOOT_H // 2) != top:
            return CLEAR
        return (r, g, b, 200)
    return pixel


def hand_picture(mirror):
    def pixel(x, y):
        if mirror:
            x = PANEL - 1 - x
        if x >= FOOT_W:
            return CLEAR
        u = x / FOOT_W
        v = y / FOOT_H
        palm = ((u - 0.5) / 0.42) ** 2 + ((v - 0.68) / 0.3) ** 2 <= 1.0
        fingers = v < 0.5 and v > 0.08 and any(abs(u - c) < 0.07 for c in (0.2, 0.38, 0.56, 0.74))
        thumb = 0.45 < v < 0.7 and abs(u - (0.06 + (0.7 - v) * 0.3)) < 0.07
        return (210, 210, 200, 200) if palm or fingers or thumb else CLEAR
    return pixel


def disc(size, colour, ring=None, radius=0.46):
    def pixel(x, y):
        d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / size
        if ring and radius - 0.06 <= d <= radius:
            return ring
        return colour if d <= radius else CLEAR
    return pixel


def icon(symbol, colour):
    """A round badge with a simple symbol in white."""
    size = 64
    r, g, b = colour

    def pixel(x, y):
        u, v = (x + 0.5) / size - 0.5, (y + 0.5) / size - 0.5
        d = math.hypot(u, v)
        if d > 0.44:
            return CLEAR
        if symbol(u, v):
            return (255, 255, 255, 255)
        return (r, g, b, 230)
    return pixel


def bar(u, v):
    return abs(u) < 0.05 and abs(v) < 0.25


def cross(u, v):
    return abs(abs(u) - abs(v)) < 0.05 and abs(u) < 0.25


def arrow_up(u, v):
    return (abs(u) < 0.05 and -0.1 < v < 0.28) or (v < 0 and abs(abs(u) + v + 0.1) < 0.06 and v > -0.3)


def arrow_down(u, v):
    return arrow_up(u, -v)


def battery(u, v):
    return (abs(u) < 0.28 and abs(v) < 0.14 and not (abs(u) < 0.22 and abs(v) < 0.08)) or (
        0.28 <= u < 0.34 and abs(v) < 0.06) or (-0.22 < u < -0.12 and abs(v) < 0.08)


def dot_i(u, v):
    return (abs(u) < 0.05 and -0.05 < v < 0.25) or math.hypot(u, v + 0.17) < 0.06


def bang(u, v):
    return (abs(u) < 0.05 and -0.27 < v < 0.08) or math.hypot(u, v - 0.2) < 0.06


def power(u, v):
    d = math.hypot(u, v)
    return (abs(d - 0.22) < 0.045 and v > -0.12) or (abs(u) < 0.045 and -0.3 < v < 0.0)


def feet(n, hands=False):
    def symbol(u, v):
        spots = [(-0.12, 0.0), (0.12, 0.0)] if n == 2 else [(-0.12 if n == -1 else 0.12, 0.0)]
        for cx, cy in spots:
            if hands:
                if ((u - cx) / 0.08) ** 2 + ((v - cy - 0.05) / 0.12) ** 2 <= 1.0:
                    return True
            elif ((u - cx) / 0.07) ** 2 + ((v - cy) / 0.2) ** 2 <= 1.0:
                return True
        return False
    return symbol


def tree(u, v):
    trunk = abs(u) < 0.04 and 0.05 < v < 0.3
    crown = v < 0.1 and abs(u) < 0.28 * (v + 0.32) / 0.42 and v > -0.32
    return trunk or crown


def weight(u, v):
    return abs(v - 0.05) < 0.2 and abs(u) < 0.25 - 0.2 * (0.25 - v) and not (abs(u) < 0.05 and abs(v + 0.2) < 0.06)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    art = sys.argv[1]

    def out(name, width, height, pixel):
        write_png(os.path.join(art, name + ".png"), width, height, pixel)

    out("ui/foot/left_foot", PANEL, PANEL, foot_picture(False))
    out("ui/foot/right_foot", PANEL, PANEL, foot_picture(True))
    out("ui/hand/left_hand", PANEL, PANEL, hand_picture(False))
    out("ui/hand/right_hand", PANEL, PANEL, hand_picture(True))
    out("ui/Lung_base", 64, 64, disc(64, (60, 60, 80, 120)))
    out("ui/foot_double_bg", 128, 128, lambda x, y: (30, 40, 60, 140))

    for k in range(32):
        number = "%02d" % (k + 1)
        out("ui/foot/double/right/tr_" + number, PANEL, PANEL, quadrant_picture(True, True, k))
        out("ui/foot/double/right/br_" + number, PANEL, PANEL, quadrant_picture(True, False, k))
        out("ui/foot/double/left/tl_" + number, PANEL, PANEL, quadrant_picture(False, True, k))
        out("ui/foot/double/left/bl_" + number, PANEL, PANEL, quadrant_picture(False, False, k))

    # 30 pictures in (the lungs fill), then 30 out; number 30 is not used.
    for i in range(30):
        radius = 0.2 + 0.26 * (i / 29.0)
        out("ui/lungs/Breathe_%04d" % i, 64, 64, disc(64, (120, 180, 230, 220), (255, 255, 255, 255), radius))
    for i in range(31, 61):
        radius = 0.46 - 0.26 * ((i - 31) / 29.0)
        out("ui/lungs/Breathe_%04d" % i, 64, 64, disc(64, (230, 180, 120, 220), (255, 255, 255, 255), radius))

    out("ui/icons/icon_border", 64, 64, disc(64, CLEAR, (250, 250, 250, 255), 0.49))
    icons = {
        "Step_OFF_Board": (arrow_up, (200, 120, 40)),
        "Step_ON_Board": (arrow_down, (60, 160, 80)),
        "Switch_On_Board": (power, (60, 100, 200)),
        "Information_Notice": (dot_i, (60, 120, 200)),
        "System_Notice": (bang, (200, 160, 40)),
        "Battery_Low": (battery, (200, 50, 50)),
        "BOTH_Hands_on_Board": (feet(2, True), (90, 90, 170)),
        "LEFT_hand_on_Board": (feet(-1, True), (90, 90, 170)),
        "RIGHT_hand_on_Board": (feet(1, True), (90, 90, 170)),
        "LEFT_foot_on_Board": (feet(-1), (60, 140, 140)),
        "RIGHT_foot_on_Board": (feet(1), (60, 140, 140)),
        "both_feet_on_board": (feet(2), (60, 140, 140)),
        "Load_Exceed": (weight, (200, 50, 50)),
        "Tree": (tree, (50, 130, 60)),
        "Tree_BB": (lambda u, v: tree(u, v) or (abs(v - 0.33) < 0.03 and abs(u) < 0.3), (50, 110, 130)),
        "Tree_WR": (lambda u, v: tree(u, v) or (abs(u - 0.3) < 0.04 and abs(v) < 0.15), (110, 80, 140)),
    }
    for name, (symbol, colour) in icons.items():
        out("ui/icons/" + name, 64, 64, icon(symbol, colour))

    out("ui/wiimote/Back", 64, 64, disc(64, (40, 40, 40, 160)))
    out("ui/wiimote/Hand_Mark", 64, 64, disc(64, CLEAR, (200, 200, 200, 200), 0.3))
    out("ui/wiimote/Hand_Glow", 64, 64, disc(64, (255, 240, 150, 230), None, 0.22))
    out("ui/wiimote/Hand_on_Mark", 64, 64, disc(64, (220, 220, 220, 230), None, 0.22))
    out("nohome", 64, 64, icon(cross, (60, 60, 60)))


if __name__ == "__main__":
    main()
